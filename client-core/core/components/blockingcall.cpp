#include "core/components/blockingcall.h"

#include "core/components/postfunc.h"
#include "core/utils/dcheckmessage.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

enum Decision : int { Pending, Started, Cancelled };

// Shared by the caller and the posted function; whichever lets go last frees
// it. The posted function captures only a pointer to it, so posting
// allocates nothing besides the state and the event.
struct BlockingCallState
{
    void (*run)(void*) = nullptr;
    void* callable = nullptr;
    std::atomic<int> decision{Pending};
    std::atomic<int> references{2};
    std::mutex mutex;
    std::condition_variable condition;
    bool finished = false;

    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        condition.notify_one();
    }

    void release()
    {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // On the object's thread.
    void start()
    {
        int expected = Pending;
        if (decision.compare_exchange_strong(expected, Started)) {
            run(callable);
            finish();
        }
        release();
    }

    // The posted function was discarded unrun (its object was destroyed
    // first): the caller is released at once instead of waiting out the
    // time-out.
    void drop()
    {
        int expected = Pending;
        if (decision.compare_exchange_strong(expected, Cancelled))
            finish();
        release();
    }
};

}  // namespace

namespace BlockingCall {

bool invoke(QObject* object, void (*run)(void*), void* callable, int timeoutMs, const char* typeName)
{
    QThread* thread = object ? object->thread() : nullptr;
    if (!thread || !thread->isRunning()) {
        DCHECK(false) << "thread is not running";
        return false;
    }
    if (thread == QThread::currentThread()) {
        // Queuing to our own thread and waiting could only time out.
        run(callable);
        return true;
    }

    auto* state = new BlockingCallState;
    state->run = run;
    state->callable = callable;
    postFuncWithDrop(object, [state] { state->start(); }, [state] { state->drop(); });

    bool started = true;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        if (!state->condition.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                       [state] { return state->finished; })) {
            int expected = Pending;
            if (state->decision.compare_exchange_strong(expected, Cancelled)) {
                started = false;
            } else {
                // The function decided first: it has started (its end is
                // awaited without a limit) or was discarded.
                state->condition.wait(lock, [state] { return state->finished; });
            }
        }
    }
    const bool ran = started && state->decision.load() == Started;
    state->release();
    if (!started) {
        DCHECK(false) << "Possible deadlock found for " << typeName;
    }
    return ran;
}

}  // namespace BlockingCall
