#pragma once

#include "sfsreadahead.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

class SfsBlockCipher;
template<typename Worker>
class SfsWorkerStart;

// Threads that decrypt blocks read ahead, and read them from the file first
// where the reader asks, while the reading connection works on the blocks
// before them. One pool for the process, started at its first use; its
// threads wait for work for as long as the process runs. Waking a sleeping
// thread costs the poster more than decrypting a block, so a thread stays
// awake for a moment after its last block: a scan hands it a new window long
// before.
class SfsDecryptPool : public SfsWindowJobs
{
public:
    // Null where the process may use a single core (the reader decrypts every
    // block itself there).
    static SfsDecryptPool* instance();
    // Whether this is a child of fork(), which has none of the threads: what
    // they had begun when it forked never ends here.
    static bool inForkedChild();

    void post(SfsReadAhead* ahead, int from, int to) override;
    void postReads(SfsReadAhead* ahead, int count) override;

private:
    friend class SfsWorkerStart<SfsDecryptPool>;

    struct Job
    {
        SfsReadAhead* ahead;
        int slot;
        // Read from the file as well, the job's blocks from `slot` on.
        bool read;
    };

    SfsDecryptPool() = default;
    static SfsDecryptPool* started();
    void queue(SfsReadAhead* ahead, int from, int to, int step, bool read);
    void run(SfsBlockCipher& decryptor);
    bool nextJob(Job* job);
    void jobDone();
    // Lets the running block finish and takes no more.
    void quiesce();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::atomic<int> queued_{0};
    int sleeping_ = 0;
    // Set in a child of fork(): it reads without the pool.
    bool forked_ = false;
    std::atomic<bool> exiting_{false};
    int running_ = 0;
    std::condition_variable idle_;
};
