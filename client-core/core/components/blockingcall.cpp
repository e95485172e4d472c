#include "core/components/blockingcall.h"

#include "core/utils/dcheckmessage.h"

#include <QMetaObject>
#include <QSemaphore>
#include <QThread>

#include <atomic>

namespace {

enum Decision : int { Pending, Started, Cancelled };

// Shared by the caller and the queued functor; either may let go first.
struct CallState
{
    std::atomic<int> decision{Pending};
    QSemaphore started;
    QSemaphore done;
};

// Lives inside the queued functor. When Qt discards the functor unrun (its
// object was destroyed, or the event was swallowed) the caller is released at
// once instead of waiting out the time-out.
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
            state_->started.release();
    }

    void run()
    {
        ran_ = true;
        int expected = Pending;
        if (!state_->decision.compare_exchange_strong(expected, Started))
            return;
        state_->started.release();
        call_();
        state_->done.release();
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
    auto queued = std::make_shared<QueuedCall>(state, std::move(call));
    // The functor owns the only reference to the queued call, so discarding
    // the functor unrun destroys it (and releases the caller).
    QMetaObject::invokeMethod(
        object, [queued = std::move(queued)]() mutable { queued->run(); }, Qt::QueuedConnection);

    if (!state->started.tryAcquire(1, timeoutMs)) {
        int expected = Pending;
        if (state->decision.compare_exchange_strong(expected, Cancelled)) {
            DCHECK(false) << "Possible deadlock found for " << typeName;
            return false;
        }
        // The functor decided first: it has started or was discarded.
        state->started.acquire();
    }
    if (state->decision.load() != Started)
        return false;
    state->done.acquire();
    return true;
}

}  // namespace BlockingCall
