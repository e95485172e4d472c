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

// A one-shot signal.
class Signal
{
public:
    void raise()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        raised_ = true;
        condition_.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return raised_; });
    }
    bool waitFor(int ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return condition_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool raised_ = false;
};

// Shared by the caller and the queued functor; either may let go first.
struct CallState
{
    std::atomic<int> decision{Pending};
    Signal started;
    Signal done;
};

// Lives inside the posted function. When the function is discarded unrun (its
// object was destroyed first) the caller is released at once instead of
// waiting out the time-out.
class QueuedCall
{
public:
    QueuedCall(std::shared_ptr<CallState> state, std::function<void()> call)
        : state_(std::move(state))
        , call_(std::move(call))
    {
    }
    QueuedCall(const QueuedCall&) = delete;
    QueuedCall(QueuedCall&& other) noexcept = default;
    ~QueuedCall()
    {
        if (!state_ || ran_)
            return;
        int expected = Pending;
        if (state_->decision.compare_exchange_strong(expected, Cancelled))
            state_->started.raise();
    }

    void run()
    {
        ran_ = true;
        int expected = Pending;
        if (!state_->decision.compare_exchange_strong(expected, Started))
            return;
        state_->started.raise();
        call_();
        state_->done.raise();
    }

private:
    std::shared_ptr<CallState> state_;
    std::function<void()> call_;
    bool ran_ = false;
};

}  // namespace

namespace BlockingCall {

bool invoke(QObject* object, std::function<void()> call, int timeoutMs, const char* typeName)
{
    QThread* thread = object ? object->thread() : nullptr;
    if (!thread || !thread->isRunning()) {
        DCHECK(false) << "thread is not running";
        return false;
    }
    if (thread == QThread::currentThread()) {
        // Queuing to our own thread and waiting could only time out.
        call();
        return true;
    }

    auto state = std::make_shared<CallState>();
    // The posted function owns the only reference to the queued call, so
    // discarding it unrun destroys the call (and releases the caller).
    auto queued = std::make_shared<QueuedCall>(state, std::move(call));
    postFunc(object, [queued = std::move(queued)] { queued->run(); });

    if (!state->started.waitFor(timeoutMs)) {
        int expected = Pending;
        if (state->decision.compare_exchange_strong(expected, Cancelled)) {
            DCHECK(false) << "Possible deadlock found for " << typeName;
            return false;
        }
        // The functor decided first: it has started or was discarded.
        state->started.wait();
    }
    if (state->decision.load() != Started)
        return false;
    state->done.wait();
    return true;
}

}  // namespace BlockingCall
