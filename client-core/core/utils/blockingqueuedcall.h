#pragma once

#include "core/utils/threadsanitizer.h"

#include <QMetaObject>
#include <QObject>

// Qt's blocking queued call hands its functor to the other thread and the
// result back through code ThreadSanitizer cannot see. This functor announces
// both hand-overs: the release sits in its move, so it follows every write of
// the copy Qt keeps, and the other thread acquires before reading it.
template <typename Call>
class BlockingQueuedCall
{
public:
    explicit BlockingQueuedCall(Call* call)
        : call_(call)
    {
    }
    BlockingQueuedCall(BlockingQueuedCall&& other) noexcept
        : call_(other.call_)
    {
        tsanRelease(this);
    }
    BlockingQueuedCall(const BlockingQueuedCall&) = delete;
    BlockingQueuedCall& operator=(const BlockingQueuedCall&) = delete;
    BlockingQueuedCall& operator=(BlockingQueuedCall&&) = delete;

    void operator()()
    {
        tsanAcquire(this);
        Call* call = call_;
        (*call)();
        tsanRelease(call);
    }

private:
    Call* call_;
};

// Runs call on the object's thread through Qt's blocking queued call (never
// from that thread itself, as with Qt). Returns what QMetaObject::invokeMethod
// returns.
template <typename Call>
bool invokeBlockingQueued(QObject* object, Call call)
{
    const bool invoked =
        QMetaObject::invokeMethod(object, BlockingQueuedCall<Call>(&call), Qt::BlockingQueuedConnection);
    tsanAcquire(&call);
    return invoked;
}
