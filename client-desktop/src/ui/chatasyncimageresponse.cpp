#include "chatasyncimageresponse.h"

#include "services/ichatservice.h"
#include "ui/iuiclient.h"

ChatAsyncImageResponse::ChatAsyncImageResponse(qint64 chatId, const QSize& requestedSize)
    : AsyncImageResponse(QStringLiteral("chat"), chatId, requestedSize)
{
}

void ChatAsyncImageResponse::makeRequest()
{
    if (id() == 0) {
        failWith(QStringLiteral("%1: failed to make request for invalid id"), Q_FUNC_INFO);
        return;
    }
    const QPointer<IChatService> service = IUiClient::instance() ? IUiClient::instance()->chatService() : nullptr;
    if (!service) {
        failWith(QStringLiteral("%1: chat service is not available"), Q_FUNC_INFO);
        return;
    }
    if (isCancelled()) {
        failWith(QStringLiteral("%1: request has been canceled"), Q_FUNC_INFO);
        return;
    }
    startTimeout();
    runOn(service, [service, id = id(), size = requestedSize()](const Remote& remote) {
        service->requestChatAvatar(id, size, remote.resultDelegate());
    });
}
