#pragma once

#include "core/utils/singleshottimer.h"

#include <QMetaObject>

#include <functional>
#include <memory>

class QNetworkReply;

namespace Messenger {
namespace smapi {
namespace client {

// Ends a reply that moves nothing for a whole interval: a timer from the
// factory, running from construction and started again by the reply's own
// signals, as the rule says. When it runs out it calls onTimedOut, then aborts
// the reply from a queued call, so that the reply's end (which may destroy
// this) never runs inside the timer's own callback. The reply then finishes
// with OperationCanceledError, which timedOut() tells from a caller's own
// abort.
class ReplyIdleTimer
{
public:
    enum class Rule {
        // Bytes moved either way: the body handed to the socket, or bytes of
        // the answer arrived.
        BytesEitherWay,
        // Progress of the answer with both counts above 0; the body going out
        // does not count.
        AnswerProgress,
    };

    ReplyIdleTimer(QNetworkReply* reply, const SingleShotTimer::Factory& timers, int intervalMs, Rule rule,
                   std::function<void()> onTimedOut = {});
    ~ReplyIdleTimer();
    ReplyIdleTimer(const ReplyIdleTimer&) = delete;
    ReplyIdleTimer& operator=(const ReplyIdleTimer&) = delete;

    void stop();
    bool timedOut() const { return timedOut_; }

private:
    std::unique_ptr<SingleShotTimer> timer_;
    QMetaObject::Connection restarts_[2];
    bool timedOut_ = false;
};

}  // namespace client
}  // namespace smapi
}  // namespace Messenger
