#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

class SfsBlockCipher;
class SfsReadAhead;
template<typename Worker>
class SfsWorkerStart;

// A thread that decrypts blocks read ahead while the reading connection works
// on the blocks before them. One for the process, started at its first use;
// it waits for work for as long as the process runs. Waking a sleeping thread
// costs the poster more than decrypting a block, so the thread stays awake for
// a moment after its last block: a scan hands it a new window long before.
class SfsDecryptPool
{
public:
    // Null on a machine with a single core, where the reader decrypts every
    // block itself.
    static SfsDecryptPool* instance();

    // Queues blocks [from, to) of the window; each queued block holds a
    // reference to it.
    void post(SfsReadAhead* ahead, int from, int to);

private:
    friend class SfsWorkerStart<SfsDecryptPool>;

    struct Job
    {
        SfsReadAhead* ahead;
        int slot;
    };

    SfsDecryptPool() = default;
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
