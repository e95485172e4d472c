#pragma once

#include "sfsblockcipher.h"
#include "sfsspin.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

// Whether `ready` holds within `span`, looked at without sleeping: waking a
// sleeping thread costs more than the work the layer's threads hand over.
template<typename Ready>
bool sfsSpinFor(std::chrono::steady_clock::duration span, const Ready& ready)
{
    const auto until = std::chrono::steady_clock::now() + span;
    do {
        for (int i = 0; i < 64; ++i) {
            if (ready())
                return true;
            sfsSpinPause();
        }
    } while (std::chrono::steady_clock::now() < until);
    return ready();
}

// The cores this process may run on: a process held to a few of the machine's
// cores (a container's CPU set, taskset) that started a thread per core of
// the machine would have its threads spin beside each other on those few.
inline unsigned sfsUsableCores()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return unsigned(count);
    }
#endif
    return std::thread::hardware_concurrency();
}

// The start of one of the layer's background threads, shared by them: the
// `Worker` is made once and never destroyed (connections may still use it
// while the process exits); null where the process has a single core. It gets
// `threads`, but no more than the cores beside the one it serves: a thread
// spins a moment after its work. Each runs `run` with a cipher of its own, made here, so that a
// thread touches the crypto library only while it works. A child of fork()
// has none of the threads: `forked_` is set there, and `mutex_` is never
// copied while one of them holds it. At exit `quiesce` runs, before the
// crypto library's own exit handler (registered earlier) frees the cipher.
template<typename Worker>
class SfsWorkerStart
{
public:
    static Worker* start(unsigned threads)
    {
        const unsigned cores = sfsUsableCores();
        if (cores < 2)
            return nullptr;
        threads = std::min(threads, cores - 1);
        auto* made = new Worker;
        worker_ = made;
        pthread_atfork([] { worker_->mutex_.lock(); }, [] { worker_->mutex_.unlock(); },
                       [] {
                           worker_->forked_ = true;
                           worker_->mutex_.unlock();
                       });
        std::atexit([] { worker_->quiesce(); });
        for (unsigned i = 0; i < threads; ++i) {
            auto* cipher = new SfsBlockCipher;
            std::thread([made, cipher] { made->run(*cipher); }).detach();
        }
        return made;
    }

private:
    static inline Worker* worker_ = nullptr;
};
