/*
 * Asks the chat service, on its own thread, for an avatar in the requested size and hands the
 * bytes to handleResult.
 */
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
    // Bound to this response and made before the hop; the Remote goes unused, as this delegate
    // takes the answer to handleResult.
    const ChatAvatarDelegate delegate(this, [this](qint64 chatId, const QByteArray& data) { handleResult(chatId, data); });
    // runOn tests the service pointer right before calling a posted function, so the lambda needs
    // no test of its own.
    runOn(service, [service, id = id(), size = requestedSize(), delegate](const Remote&) {
        service->requestChatAvatar(id, size, delegate);
    });
}
