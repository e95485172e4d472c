/*
 * Sends front end look-ups (link previews, chat info, unread counts) and translates answers into
 * the result numbers the callbacks carry. It also takes in what the message service client depends
 * on: its endpoint, access token and session ticket. A preview's answer is joined to the pending
 * upload stored under its opaque number. A renewed token is set on the client before waiting pages
 * are sent again, while a renewal without a usable token ends those pages.
 */
#include "core/api/messages/messagesendreceivehttpapi.h"

#include "core/api/messages/frontresultcode.h"
#include "core/api/messages/targetcall.h"
#include "core/models/accountmodelinternalinterface.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/network/http/messageserviceclientinterface.h"
#include "core/utils/coreconstants.h"
#include "core/utils/dcheckmessage.h"

#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcMessageApiFrontRequests, CoreApi::LogCategory::kMesgsAp)

namespace CoreApi {
namespace ApiV2 {

namespace {

constexpr quint64 kFrontRequestGroup = 0x40000020;

// The preview and link look-up answers: 1 to 5 are the request's own codes.
int frontLinkResult(quint64 code)
{
    if (code == 0)
        return 0;
    // Codes 1 to 5 of this group pass through as they are, so 3 gives 3, while a 9 in the same
    // group falls to the last line and becomes 6 or 7. Callers cast the number straight to
    // PreviewForUrlResult or IVResult, so those enums must keep the same numbering.
    if (frontResultGroup(code) == kFrontRequestGroup && frontResultCode(code) >= 1 && frontResultCode(code) <= 5)
        return int(frontResultCode(code));
    return isFrontTransportFailure(code) ? 6 : 7;
}

// Renumbers the group's codes for MiniBubbleResult: 5 becomes 3 and 55 becomes 4, while 1 and 2
// keep their value. An unlisted code of the group is 7 at once, without the transport test that
// other groups go through.
int frontMiniBubbleResult(quint64 code)
{
    if (code == 0)
        return 0;
    if (frontResultGroup(code) == kFrontRequestGroup) {
        switch (frontResultCode(code)) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 5:
            return 3;
        case 55:
            return 4;
        default:
            return 7;
        }
    }
    return isFrontTransportFailure(code) ? 6 : 7;
}

}  // namespace

// The answer is looked up in previewRequests_ by this opaque number, so the upload has to be
// entered there under it first; otherwise the answer is ignored.
void MessageSendReceiveHttpApi::requestPreviewForUrl(qint64 opaque, const QByteArray& url, quint32 value)
{
    invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::sendGetPreviewForUrl, quint64(opaque), url,
                     int(value));
}

void MessageSendReceiveHttpApi::requestWhichUrl(qint64 opaque, const QByteArray& first, const QByteArray& second)
{
    invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::sendWhichUrl, quint64(opaque), first,
                     second);
}

// Returns the opaque number that the mini bubble callback will carry, so the caller can match the
// two. Without a connection nothing is sent and the result is 0.
qint64 MessageSendReceiveHttpApi::requestChatInfoByChatUrl(const QByteArray& url)
{
    if (!frontendConnection_)
        return 0;
    const quint64 opaque = frontendConnection_->nextOpaque();
    invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::sendGetChatInfoByChatUrl, opaque, url);
    return qint64(opaque);
}

// The chat id also serves as the opaque number, so the answer identifies its chat. Two requests
// for one chat therefore cannot be told apart.
void MessageSendReceiveHttpApi::requestChatUnreadMessageCount(qint64 chatId)
{
    invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::getChatUnreadMessageCount, quint64(chatId),
                     quint64(chatId));
}

void MessageSendReceiveHttpApi::onClientSettingsResult(const QMap<QString, QString>& clientSettings,
                                                       uchar contourInfo, qulonglong, bool)
{
    QString key;
    if (contourInfo == 0)
        key = QStringLiteral("smapi.endpoint");
    else if (contourInfo == 1)
        key = QStringLiteral("smapi.endpoint.test");
    else
        DCHECK(false) << "Unhandled countour type in MessageSendReceiveHttpApi::onClientSettingsResult";
    const auto it = clientSettings.constFind(key);
    // An unknown contour leaves the key empty, so this test also stops that case where DCHECK does
    // not end the program.
    if (key.isEmpty() || it == clientSettings.cend()) {
        DCHECK(false) << "No smapi endpoint provided from server...";
        return;
    }
    const ApiEndpoint endpoint = parseApiEndpointUrl(it.value());
    // The access token travels with every request: never in clear.
    if (!endpoint.isHttps) {
        // The endpoint set earlier stays in place, and only the scheme of the refused one is
        // logged.
        qCCritical(lcMessageApiFrontRequests) << objectName() << "onClientSettingsResult"
                                              << "refused message service endpoint of scheme"
                                              << QUrl(endpoint.url).scheme();
        return;
    }
    messageServiceEndpoint_ = endpoint.url;
    invokeTargetCall(messageServiceClient_, &MessageServiceClientInterface::setApiEndpointInfo, endpoint);
}

void MessageSendReceiveHttpApi::onSmapiAccessTokenRecieved(const QByteArray& token)
{
    // An empty token is not passed on, so the client's token is left alone and no pages are sent
    // again.
    if (token.isEmpty()) {
        qCCritical(lcMessageApiFrontRequests) << objectName() << "onSmapiAccessTokenRecieved" << "FAILED!";
        return;
    }
    qCDebug(lcMessageApiFrontRequests) << objectName() << "onSmapiAccessTokenRecieved" << "token length:"
                                       << token.size();
    invokeTargetCall(messageServiceClient_, &MessageServiceClientInterface::setSmapiAccessToken, token);
    // Queued behind the token on the client's thread, so they carry it.
    resendPagesRefusedForTheirToken();
}

void MessageSendReceiveHttpApi::onSMAPIRenewTokenResult(quint64, quint64 result, const QByteArray& token)
{
    // Cleared for success and refusal alike, and before the resend below starts.
    historyRenewalOut_ = false;
    if (result == 0) {
        onSmapiAccessTokenRecieved(token);
        // A usable token has already led to the resend. An empty one was turned away in the call
        // above, so the code goes on to end the waiting pages, as a refusal does.
        if (!token.isEmpty())
            return;
    } else {
        qCWarning(lcMessageApiFrontRequests) << objectName() << "onSMAPIRenewTokenResult" << "refused:"
                                             << QByteArray::number(result, 16);
    }
    endPagesWaitingForToken();
}

void MessageSendReceiveHttpApi::onNewSessionTicket(QByteArray ticket, int lifetimeSeconds)
{
    qCDebug(lcMessageApiFrontRequests) << objectName() << "MessageSendReceiveHttpApi::onNewSessionTicket"
                                       << "lifetime:" << lifetimeSeconds << "length:" << ticket.size();
    // The same ticket again would only cost a durable write per answer and
    // push its expiry past the lifetime the server gave it.
    if (ticket == storedSessionTicket_)
        return;
    // Expiry is counted from the local clock at arrival: a lifetime of 7200 seconds received at
    // 10:00 ends at 12:00.
    const QDateTime validTill = QDateTime::currentDateTime().addSecs(lifetimeSeconds);
    // The ticket is remembered only once it was handed to an account. Without one, the same ticket
    // is taken up again the next time it arrives.
    if (account_) {
        account_->storeSMApiSessionTicket(ticket, validTill);
        storedSessionTicket_ = ticket;
    }
}

void MessageSendReceiveHttpApi::onGetContentCertResult(quint64, quint64 result, const QByteArray& cert)
{
    qCDebug(lcMessageApiFrontRequests) << objectName() << "onGetContentCertResult"
                                       << QByteArray::number(result, 16);
    // A failure ends in the debug log; listeners hear only of a certificate that came.
    if (result == 0)
        emit callbackContentCertReceived(cert);
}

// Reports a preview and attaches it to its pending upload. The answer may come before or after the
// message is posted, and the later of the two triggers the edit: here if the post is done,
// otherwise from the post's answer, for which the map entry is kept.
void MessageSendReceiveHttpApi::onCallbackRequestPreviewForUrlResult(quint64 opaqueData, quint64 result,
                                                                     const QByteArray& previewData)
{
    qCDebug(lcMessageApiFrontRequests) << objectName() << "onCallbackRequestPreviewForUrlResult"
                                       << "result:" << QByteArray::number(result, 16);
    const std::shared_ptr<PendingUpload> upload = previewRequests_.value(qint64(opaqueData));
    if (!upload)
        return;
    const auto mapped = PreviewForUrlResult(frontLinkResult(result));
    emit callbackPreviewForUrlResult(qulonglong(upload->meta.senderMessageId), mapped,
                                     result == 0 ? previewData : QByteArray());
    upload->meta.previewUrl.clear();
    if (result != 0) {
        previewRequests_.remove(qint64(opaqueData));
        return;
    }
    // The id is the request number as decimal text, so request 42 gives "42".
    upload->meta.previewId = QByteArray::number(qint64(opaqueData));
    upload->meta.previewData = previewData;
    // Not posted yet: the post's answer sends the edit.
    if (upload->serverMessageId == 0)
        return;
    // The entry goes before the edit is sent; the local shared pointer keeps the upload alive
    // meanwhile.
    previewRequests_.remove(qint64(opaqueData));
    sendTextWithPreview(*upload);
}

// Emits on failure as well, then with an info left at its defaults.
void MessageSendReceiveHttpApi::onCallbackRequestIVResult(quint64 opaqueData, quint64 result, int type,
                                                          const QByteArray& url)
{
    qCDebug(lcMessageApiFrontRequests) << objectName() << "onCallbackRequestIVResult"
                                       << QByteArray::number(result, 16);
    IVUrlInfo info;
    if (result == 0) {
        info.ivUrl = QString::fromUtf8(url);
        info.type = type;
    }
    emit callbackIVResult(qulonglong(opaqueData), IVResult(frontLinkResult(result)), info);
}

void MessageSendReceiveHttpApi::onCallbackGetChatInfoByChatUrlResult(quint64 opaqueData, quint64 result,
                                                                     const QByteArray& url, const QByteArray& title,
                                                                     const QByteArray& avatar)
{
    qCDebug(lcMessageApiFrontRequests) << objectName() << "onCallbackGetChatInfoByChatUrlResult"
                                       << QByteArray::number(result, 16);
    const auto mapped = MiniBubbleResult(frontMiniBubbleResult(result));
    // On failure the url, title and avatar are replaced by empty values, whatever the answer
    // carried.
    if (result == 0)
        emit callbackMiniBubbleInfoResult(qulonglong(opaqueData), mapped, QString::fromUtf8(url),
                                          QString::fromUtf8(title), avatar);
    else
        emit callbackMiniBubbleInfoResult(qulonglong(opaqueData), mapped, QString(), QString(), QByteArray());
}

}  // namespace ApiV2
}  // namespace CoreApi
