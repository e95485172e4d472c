/*
 * Moves the calling thread to SCHED_FIFO and back, keeping the old policy and priority in the
 * object between the two calls, so both must run on the same thread.
 */
#include "core/rtaudio/realtimethreadscheduling.h"

#include <pthread.h>
#include <sched.h>

namespace CoreApi {

namespace {
// Above ordinary real-time helpers, well below the kernel's own threads.
constexpr int kAudioFifoPriority = 10;
}  // namespace

bool RealtimeThreadScheduling::enter()
{
    sched_param saved{};
    if (pthread_getschedparam(pthread_self(), &savedPolicy_, &saved) != 0)
        return false;
    savedPriority_ = saved.sched_priority;
    sched_param wanted{};
    wanted.sched_priority = kAudioFifoPriority;
    // Commonly refused without real-time privileges; the thread's scheduling is then unchanged.
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &wanted) == 0;
}

void RealtimeThreadScheduling::leave()
{
    sched_param saved{};
    saved.sched_priority = savedPriority_;
    pthread_setschedparam(pthread_self(), savedPolicy_, &saved);
}

}  // namespace CoreApi
