/*
 * Watches a network reply with one single-shot timer, which the reply's qualifying signals start
 * again; on expiry the time-out is recorded before the abort is queued, so whoever handles the
 * reply's end can already see it.
 */
#include "core/network/http/replyidletimer.h"

#include <QNetworkReply>

namespace Messenger {
namespace smapi {
namespace client {

ReplyIdleTimer::ReplyIdleTimer(QNetworkReply* reply, const SingleShotTimer::Factory& timers, int intervalMs,
                               Rule rule, std::function<void()> onTimedOut)
{
    timer_ = timers(intervalMs, [this, reply, onTimedOut = std::move(onTimedOut)] {
        timedOut_ = true;
        if (onTimedOut)
            onTimedOut();
        // The reply is also the context of the queued call, so Qt drops the call if the reply is
        // destroyed first.
        QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
    });
    switch (rule) {
    case Rule::BytesEitherWay:
        restarts_[0] = QObject::connect(reply, &QNetworkReply::readyRead, [this] { timer_->start(); });
        restarts_[1] = QObject::connect(reply, &QNetworkReply::uploadProgress, [this](qint64 sent, qint64) {
            if (sent > 0)
                timer_->start();
        });
        break;
    case Rule::AnswerProgress:
        restarts_[0] = QObject::connect(reply, &QNetworkReply::downloadProgress, [this](qint64 received, qint64 total) {
            // Qt gives a total of -1 while the length is unknown, so (4096, -1) leaves the timer
            // running on and (4096, 8192) restarts it.
            if (received > 0 && total > 0)
                timer_->start();
        });
        break;
    }
    timer_->start();
}

ReplyIdleTimer::~ReplyIdleTimer()
{
    stop();
}

void ReplyIdleTimer::stop()
{
    // The reply may outlive this, or be gone already: then there is nothing
    // to disconnect.
    for (const QMetaObject::Connection& connection : restarts_)
        QObject::disconnect(connection);
    timer_->stop();
}

}  // namespace client
}  // namespace smapi
}  // namespace Messenger
