#pragma once

#include "core/network/http/replyidletimer.h"
#include "messenger/error.h"

#include <QBuffer>
#include <QByteArray>

#include <functional>
#include <memory>

class QNetworkReply;

namespace Messenger {
namespace smapi {
namespace client {

// 1, 2, 3, ... per engine; 0 means nothing was sent.
using RequestId = qint64;

// (id, error, serializer type of the response or -1, the reply or null)
using RequestCallback = std::function<void(RequestId, const Messenger::Error&, int, QNetworkReply*)>;

// One request from its send until its single completion.
struct SMAPIRequest
{
    QNetworkReply* reply = nullptr;
    std::unique_ptr<QBuffer> body;
    Messenger::Error error;
    QByteArray errorText;
    RequestCallback callback;
    std::unique_ptr<ReplyIdleTimer> idle;
};

}  // namespace client
}  // namespace smapi
}  // namespace Messenger
