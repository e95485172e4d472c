#include "core/network/http/replyidletimer.h"

#include <QMetaObject>
#include <QNetworkReply>

namespace Messenger {
namespace smapi {
namespace client {

ReplyIdleTimer::ReplyIdleTimer(QNetworkReply* reply, const SingleShotTimer::Factory& timers, int intervalMs,
                               std::function<void()> onTimedOut)
{
    timer_ = timers(intervalMs, [this, reply, onTimedOut = std::move(onTimedOut)] {
        timedOut_ = true;
        if (onTimedOut)
            onTimedOut();
        QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
    });
    timer_->start();
}

}  // namespace client
}  // namespace smapi
}  // namespace Messenger
