#pragma once

#include "core/utils/singleshottimer.h"

#include <functional>
#include <memory>

class QNetworkReply;

namespace Messenger {
namespace smapi {
namespace client {

// Ends a reply that brings nothing for a whole interval: a timer from the
// factory, running from construction and started again by restart(). When it
// runs out it calls onTimedOut, then aborts the reply from a queued call, so
// that the reply's end (which may destroy this) never runs inside the timer's
// own callback. The reply then finishes with OperationCanceledError, which
// timedOut() tells from a caller's own abort.
class ReplyIdleTimer
{
public:
    ReplyIdleTimer(QNetworkReply* reply, const SingleShotTimer::Factory& timers, int intervalMs,
                   std::function<void()> onTimedOut = {});

    void restart() { timer_->start(); }
    void stop() { timer_->stop(); }
    bool timedOut() const { return timedOut_; }

private:
    std::unique_ptr<SingleShotTimer> timer_;
    bool timedOut_ = false;
};

}  // namespace client
}  // namespace smapi
}  // namespace Messenger
