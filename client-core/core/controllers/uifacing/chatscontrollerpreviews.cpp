#include "core/controllers/uifacing/chatscontroller.h"

#include "core/controllers/corestategeneratedinterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/controllers/uifacing/deferredchatjoin.h"
#include "core/controllers/uifacing/messagelink.h"
#include "core/controllers/uifacing/previewimagedownload.h"
#include "core/models/chatsmodelinterface.h"

#include <QLoggingCategory>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcChatsController)

namespace CoreApi {

namespace {

// How long a join link waits for the core to be online.
constexpr int kChatsPreviewsJoinWaitMs = 10000;

}  // namespace

// --- link preview images ------------------------------------------------------------

void ChatsController::requestMessagePreviewImage(qlonglong messageId, MessagePreviewImageResultDelegate delegate)
{
    QByteArray image;
    QString imageUrl;
    const int held = userMessagesModel->requestMessagePreviewImage(messageId, image, imageUrl);
    if (held == UserMessagesModelInterface::Success) {
        delegate.callAndRelease(PreviewImageOk, image);
        return;
    }
    if (held != UserMessagesModelInterface::NoFullImage) {
        delegate.callAndRelease(PreviewImageNoPreview, QByteArray());
        return;
    }
    if (imageUrl.isEmpty()) {
        delegate.callAndRelease(PreviewImageNoAddress, QByteArray());
        return;
    }
    QPointer<ChatsController> self(this);
    const bool started = PreviewImageDownload::start(
        previewNetworkManager, QUrl(imageUrl), timerFactory, this,
        [self, messageId, delegate](bool ok, const QByteArray& body) mutable {
            if (!ok) {
                delegate.callAndRelease(PreviewImageDownloadFailed, QByteArray());
                return;
            }
            // The image stays with the message, so that it is fetched once.
            if (self && self->userMessagesModel->setMessagePreviewFullImage(messageId, body)
                            != UserMessagesModelInterface::Success)
                qCWarning(lcChatsController).noquote()
                    << self->objectName() << "requestMessagePreviewImage image not stored, messageId=" << messageId;
            delegate.callAndRelease(PreviewImageOk, body);
        });
    if (!started)
        delegate.callAndRelease(PreviewImageDownloadFailed, QByteArray());
}

// --- instant views --------------------------------------------------------------------

void ChatsController::askIV(const std::function<qint64()>& ask, IVAnswer answer)
{
    if (!ivResultHook)
        ivResultHook = connect(userMessagesModel.get(), &UserMessagesModelInterface::callbackIVResult, this,
                               &ChatsController::onIVResult, Qt::DirectConnection);
    // An answer given inside the call comes before the request id is known.
    const IVAnswer outer = std::move(ivAnswerInCall);
    ivAnswerInCall = answer;
    const qint64 id = ask();
    const bool answeredInCall = !ivAnswerInCall;
    ivAnswerInCall = outer;
    if (!answeredInCall) {
        if (id != 0)
            pendingIVAnswers.insert(id, std::move(answer));
        else
            answer(IVForMessageFailed, IVUrlInfo());
    }
    if (pendingIVAnswers.isEmpty() && !ivAnswerInCall)
        disconnect(ivResultHook);
}

void ChatsController::onIVResult(qlonglong id, int result, const IVUrlInfo& info)
{
    IVAnswer answer;
    if (pendingIVAnswers.contains(id)) {
        answer = pendingIVAnswers.take(id);
    } else if (ivAnswerInCall) {
        answer = std::move(ivAnswerInCall);
        ivAnswerInCall = nullptr;
    } else {
        return;
    }
    if (pendingIVAnswers.isEmpty() && !ivAnswerInCall)
        disconnect(ivResultHook);
    answer(result, info);
}

void ChatsController::requestIVForUrl(QString url, IVForUrlResultDelegate delegate)
{
    askIV([this, url] { return userMessagesModel->requestIVForUrl(url); },
          [url, delegate](int result, IVUrlInfo info) mutable {
              info.url = url;
              delegate.callAndRelease(result == 0 ? IVForUrlOk : IVForUrlFailed, info);
          });
}

void ChatsController::requestProcessUrl(QString url, ProcessUrlResultDelegate delegate)
{
    ProcessUrlInfo info;
    info.url = url;
    info.resultUrl = url;
    delegate.callAndRelease(ProcessUrlOk, info);
}

void ChatsController::requestIVForMessage(qlonglong messageId, IVForMessageResultDelegate delegate)
{
    MessagePreviewInfo preview;
    if (userMessagesModel->getMessagePreviewInfo(messageId, preview) != UserMessagesModelInterface::Success) {
        delegate.callAndRelease(IVForMessageNoPreview, IVUrlInfo());
        return;
    }
    askIV([this, messageId] { return userMessagesModel->requestIVForMessage(messageId); },
          [url = preview.url, delegate](int result, IVUrlInfo info) mutable {
              info.url = url;
              delegate.callAndRelease(IVForMessageResult(result), info);
          });
}

void ChatsController::requestProcessUrlForMessage(qlonglong messageId, ProcessUrlForMessageResultDelegate delegate)
{
    MessagePreviewInfo preview;
    if (userMessagesModel->getMessagePreviewInfo(messageId, preview) != UserMessagesModelInterface::Success) {
        delegate.callAndRelease(ProcessUrlForMessageNoPreview, ProcessUrlInfo());
        return;
    }
    const QString url = preview.url;
    askIV([this, url] { return userMessagesModel->requestIVForUrl(url); },
          [url, delegate](int result, const IVUrlInfo& info) mutable {
              ProcessUrlInfo processed;
              processed.url = url;
              processed.resultUrl = info.ivUrl;
              processed.type = info.type;
              // Only an answer of type 2 points into the messenger itself.
              processed.linkKind = info.type == 2 ? getLinkKind(info.ivUrl) : MessageLink::LinkToOther;
              delegate.callAndRelease(result == 0 ? ProcessUrlForMessageOk : ProcessUrlForMessageFailed, processed);
          });
}

void ChatsController::requestIVForCommentsChat(qlonglong chatId, IVForCommentsChatResultDelegate delegate)
{
    QString referrer;
    if (chatsModel->getChatReferrerUrl(chatId, referrer) != 0) {
        delegate.callAndRelease(IVForCommentsChatInvalidId, IVUrlInfo());
        return;
    }
    const QByteArray url = MessageLink::decodedValue(referrer, QStringLiteral("url")).toUtf8();
    const QByteArray normalizedUrl = MessageLink::decodedValue(referrer, QStringLiteral("normalizedUrl")).toUtf8();
    if (getLinkKind(referrer) != MessageLink::LinkToMessage || url.isEmpty() || normalizedUrl.isEmpty()) {
        delegate.callAndRelease(IVForCommentsChatInvalidReferrer, IVUrlInfo());
        return;
    }
    askIV([this, url, normalizedUrl] { return userMessagesModel->requestIVForCommentsChat(url, normalizedUrl); },
          [url = QString::fromUtf8(url), delegate](int result, IVUrlInfo info) mutable {
              info.url = url;
              delegate.callAndRelease(result == 0 ? IVForCommentsChatOk : IVForCommentsChatNetworkError, info);
          });
}

void ChatsController::requestMessageMiniBubbleInfo(qlonglong messageId, MessageMiniBubbleInfoResultDelegate delegate)
{
    userMessagesModel->requestMessageMiniBubbleInfo(messageId, delegate);
}

// --- chats reached through links ------------------------------------------------------

void ChatsController::requestGetChatByJoinUrl(QString internalUrl, QString referrerUrl, bool join,
                                              GetChatByJoinUrlResultDelegate delegate)
{
    bool chidRead = false;
    bool keyRead = false;
    const qint64 chid = MessageLink::value(internalUrl, QStringLiteral("chid")).toLongLong(&chidRead, 10);
    const qint64 key = MessageLink::value(internalUrl, QStringLiteral("key")).toLongLong(&keyRead, 10);
    if (getLinkKind(internalUrl) != MessageLink::LinkToChat || !chidRead || !keyRead) {
        // GetChatServerRefused is 1: the link is not usable.
        delegate.callAndRelease(GetChatServerRefused, 0);
        return;
    }
    // One join waits at a time: the one it replaces learns so now.
    if (deferredJoinTimer && deferredJoinTimer->isActive() && deferredJoinRequest) {
        deferredJoinTimer.reset();
        deferredJoinRequest = nullptr;
        waitingJoinDelegate.callAndRelease(GetChatNetworkError, 0);
    }
    const DeferredChatJoin body(chatsModel.get(), chid, key, referrerUrl, join, delegate, joinAnswers);
    const std::shared_ptr<CoreStateGeneratedInterface> state =
        stateDispatcher ? stateDispatcher->currentState() : nullptr;
    if (state && state->isOnlineState()) {
        body();
        return;
    }
    deferredJoinRequest = body;
    waitingJoinDelegate = delegate;
    deferredJoinTimer = timerFactory(kChatsPreviewsJoinWaitMs, [this] { onDeferredJoinTimeout(); });
    deferredJoinTimer->start();
}

void ChatsController::onDeferredJoinTimeout()
{
    deferredJoinRequest = nullptr;
    // Deleted once the time-out has returned, not from inside it.
    std::shared_ptr<SingleShotTimer> expired(std::move(deferredJoinTimer));
    QMetaObject::invokeMethod(this, [expired] {}, Qt::QueuedConnection);
    // GetChatNetworkError is 4: the core did not come online in time.
    waitingJoinDelegate.callAndRelease(GetChatNetworkError, 0);
}

void ChatsController::requestGetChatByParentUrl(QString normalizedUrl, QString referrerUrl, bool join,
                                                GetChatByParentUrlResultDelegate delegate)
{
    QString url = normalizedUrl;
    if (url.startsWith(QLatin1String("https")))
        url.replace(0, 5, QStringLiteral("http"));
    parentUrlAnswers.add(chatsModel.get(), &ChatsModelInterface::callbackCreateOrJoinNewGroupChatResult,
                         [delegate](qlonglong chatId, GetChatResult result) mutable {
                             delegate.callAndRelease(result, chatId);
                         });
    chatsModel->requestGetChatByParentUrl(url, referrerUrl, !join);
}

void ChatsController::requestJoinChatByChatId(qlonglong chatId, JoinChatByChatIdResultDelegate delegate)
{
    joinByChatIdAnswers.add(chatsModel.get(), &ChatsModelInterface::callbackJoinTemporaryChatResult,
                            [delegate](qlonglong answeredChatId, GetChatResult result) mutable {
                                delegate.callAndRelease(result, answeredChatId);
                            });
    chatsModel->requestJoinChatByChatId(chatId);
}

void ChatsController::dropPendingPreviewRequests()
{
    disconnect(ivResultHook);
    pendingIVAnswers.clear();
    waitingJoinDelegate = GetChatByJoinUrlResultDelegate();
    joinAnswers.clear();
    parentUrlAnswers.clear();
    joinByChatIdAnswers.clear();
}

}  // namespace CoreApi
