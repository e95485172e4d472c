#include "sfsdecryptpool.h"

#include "sfsreadahead.h"
#include "sfsworkerstart.h"

#include <chrono>

namespace {

// A block takes the pool, which reads it from the file as well, longer than
// the reader's copy of it: three threads, each on a few blocks of a window,
// keep ahead of the reader. Fewer where the cores are fewer (see
// SfsWorkerStart).
constexpr unsigned kSfsDecryptThreads = 3;
// How long an idle thread looks for work before it sleeps: a scan hands it
// a window every few hundred microseconds; scattered reads should not keep a
// core busy.
constexpr auto kSfsDecryptAwake = std::chrono::microseconds(500);

}  // namespace

SfsDecryptPool* SfsDecryptPool::started()
{
    static SfsDecryptPool* const pool = SfsWorkerStart<SfsDecryptPool>::start(kSfsDecryptThreads);
    return pool;
}

SfsDecryptPool* SfsDecryptPool::instance()
{
    SfsDecryptPool* const pool = started();
    return pool && !pool->forked_ && !pool->exiting_.load(std::memory_order_relaxed) ? pool : nullptr;
}

bool SfsDecryptPool::inForkedChild()
{
    const SfsDecryptPool* const pool = started();
    return pool && pool->forked_;
}

void SfsDecryptPool::quiesce()
{
    if (forked_)
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    exiting_.store(true, std::memory_order_relaxed);
    idle_.wait(lock, [this] { return running_ == 0; });
}

void SfsDecryptPool::post(SfsReadAhead* ahead, int from, int to)
{
    queue(ahead, from, to, 1, false);
}

void SfsDecryptPool::postReads(SfsReadAhead* ahead, int count)
{
    queue(ahead, 0, count, kSfsPoolReadBlocks, true);
}

void SfsDecryptPool::queue(SfsReadAhead* ahead, int from, int to, int step, bool read)
{
    if (from >= to)
        return;
    bool wake = false;
    int jobs = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int slot = from; slot < to; slot += step) {
            ahead->retain();
            jobs_.push_back(Job{ahead, slot, read});
            ++jobs;
        }
        queued_.fetch_add(jobs, std::memory_order_release);
        wake = sleeping_ > 0;
    }
    if (wake)
        wake_.notify_all();
}

bool SfsDecryptPool::nextJob(Job* job)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (jobs_.empty() || exiting_.load(std::memory_order_relaxed))
        return false;
    *job = jobs_.front();
    jobs_.pop_front();
    queued_.fetch_sub(1, std::memory_order_relaxed);
    ++running_;
    return true;
}

void SfsDecryptPool::jobDone()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (--running_ == 0 && exiting_.load(std::memory_order_relaxed))
        idle_.notify_all();
}

void SfsDecryptPool::run(SfsBlockCipher& decryptor)
{
    for (;;) {
        Job job{};
        if (nextJob(&job)) {
            if (job.read)
                job.ahead->readQueued(job.slot, decryptor);
            else
                job.ahead->decryptQueued(job.slot, decryptor);
            job.ahead->release();
            jobDone();
            continue;
        }
        if (sfsSpinFor(kSfsDecryptAwake, [this] {
                return queued_.load(std::memory_order_acquire) > 0 && !exiting_.load(std::memory_order_relaxed);
            }))
            continue;
        std::unique_lock<std::mutex> lock(mutex_);
        ++sleeping_;
        // Once the process exits the thread sleeps for good.
        wake_.wait(lock, [this] { return !jobs_.empty() && !exiting_.load(std::memory_order_relaxed); });
        --sleeping_;
    }
}
