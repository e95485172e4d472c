#pragma once

#include <cstdint>

// Whether the blocks a reader reads ahead go to the decryption pool. The pool
// pays only while the reader's core and the pool's share a cache: handing a
// block's bytes to a core that does not costs more than decrypting them where
// they are read, and on a virtual machine the host decides that anew whenever
// the two threads sleep. So the reader times the windows it goes through, with
// the pool and without, takes the cheaper way and tries the other one now and
// then. Zeroed memory is a choice that knows nothing yet.
struct SfsPoolChoice
{
    // Windows taken the preferred way between two trials of the other way,
    // and the windows of a trial.
    static constexpr int kBetweenTrials = 64;
    static constexpr int kTrialWindows = 4;

    // Whether the next window filled goes to the pool.
    bool nextPooled();
    // The reader went through a window of `blocks` blocks in `nanoseconds`,
    // filled as `pooled` says, as were the windows before and after it (the
    // way a window is filled also changes what the next fill costs).
    void record(bool pooled, int64_t nanoseconds, int blocks);

    // Nanoseconds a block took alone [0] and with the pool [1]; 0 while not
    // yet timed. The preferred way's follows its windows; the other way's is
    // the mean of its latest trial's windows.
    int64_t perBlock[2];
    int windowsSinceTrial;
    int trialWindowsLeft;
    bool trialPooled;
    // No window of the running trial has been timed yet.
    bool trialUntimed;
};
