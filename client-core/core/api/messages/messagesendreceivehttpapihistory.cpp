/*
 * Fetches pages of chat history and service messages from the message service and hands the
 * results to callers by signal. A history page waits in hashGetChatMessagesRequests_ under a
 * generated opaque until it is answered, fails or runs out of time, and may be sent several times
 * meanwhile. Plain messages go straight into the page; encrypted ones pass through messagesQueue_
 * as downloads, and the page ends when none is pending. A network failure leads to a resend by
 * timer, a refused token to a renewal shared by the waiting pages. Service messages keep no such
 * state.
 */
#include "core/api/messages/messagesendreceivehttpapi.h"

#include "core/api/messages/queuemanager.h"
#include "core/api/messages/records/getchatmessagesrequestparams.h"
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/api/messages/targetcall.h"
#include "core/api/serviceinfoapiinterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/network/http/chatmessagesquery.h"
#include "core/network/http/messageserviceclientinterface.h"
#include "core/storages/errorsreportsapiinterface.h"
#include "core/utils/coreconstants.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMessageApiHistory, CoreApi::LogCategory::kMesgsAp)

namespace CoreApi {
namespace ApiV2 {

namespace {

constexpr int kHistoryChannelEventKind = 13;

// The opaque is the generated one that keys the pending page, so the answer can be matched to it.
// A horizon of 4294967301 (2^32 + 5) goes out as 5.
ChatMessagesQuery historyQuery(const GetChatMessagesRequestParams& page)
{
    ChatMessagesQuery query;
    query.opaque = page.requestId;
    query.chatId = page.chatIdOnServer;
    query.fromMessageId = page.fromServerMessageId;
    query.offset = page.serverOffset;
    query.count = int(page.serverCount);
    // The service takes the low 32 bits.
    query.firstMessageId = int(qint32(page.horizon));
    return query;
}

}  // namespace

// A null request is dropped without a result. Offline, the page is only stored: its 60 s run all
// the same, and resendPendingHistoryRequests sends it once the connection is there. The caller's
// own requestId is kept as callerOpaque and given back with the result, so two calls with the same
// id stay two separate pages.
void MessageSendReceiveHttpApi::requestGetChatMessages(std::shared_ptr<GetChatMessagesRequestParams> request)
{
    if (!request)
        return;
    // The page works on its own copy, because its requestId is replaced and messages are collected
    // in it.
    auto copy = std::make_shared<GetChatMessagesRequestParams>(*request);
    const qint64 opaque = generateOpaque();
    copy->requestId = opaque;
    // A reference to the stored entry: the deadline and the count of copies set through it must
    // land in the hash, not in a local copy.
    PendingHistoryRequest& pending =
        *hashGetChatMessagesRequests_.insert(opaque, PendingHistoryRequest{copy, request->requestId});
    // Each page has its own 60 s: a later page does not put off the time-out
    // of one that waits already.
    pending.deadlineMs = historyClock_() + kHistoryPageTimeoutMs;
    // Every page gets the same span, so appending keeps this list sorted by deadline as long as
    // the clock does not run backwards. armHistoryTimeout and onHistoryTimeout rely on that and
    // look only at the front; a span that differs by page would break them.
    historyDeadlineOrder_.push_back(opaque);
    // A running timer is set for an earlier page.
    if (requestTimer_ && !requestTimer_->isActive())
        armHistoryTimeout();
    if (online_ && frontendConnection_) {
        if (stateDispatcher_)
            stateDispatcher_->setReceivingMessagesState(true);
        sendHistoryPage(pending);
    }
    if (copy->reportChannelName && serviceInfoApi_) {
        // Written as JSON: a channel name is no part of the event's syntax.
        const QJsonObject properties{{QStringLiteral("Channel Name"), copy->channelName}};
        serviceInfoApi_->addAnalyticsEvent(
            kHistoryChannelEventKind, QString::fromUtf8(QJsonDocument(properties).toJson(QJsonDocument::Compact)),
            QString());
    }
}

// Each sending has to pass through here, since copiesOut is the number of copies not yet answered.
// All copies of a page carry the same opaque, so their answers cannot be told apart; the counts
// are what onGetChatMessagesResult goes by.
void MessageSendReceiveHttpApi::sendHistoryPage(PendingHistoryRequest& pending)
{
    ++pending.copiesOut;
    invokeTargetCall(messageServiceClient_, &MessageServiceClientInterface::getChatMessages,
                     historyQuery(*pending.request));
}

// Runs when the connection comes up and when historyRetryTimer_ fires. It sends each page that is
// not waiting for a token, also those whose earlier copy is still out. The answer that completes a
// page removes its entry, and answers to further copies then find nothing and are ignored.
void MessageSendReceiveHttpApi::resendPendingHistoryRequests()
{
    if (!online_ || !frontendConnection_)
        return;
    bool waiting = false;
    for (auto it = hashGetChatMessagesRequests_.begin(); it != hashGetChatMessagesRequests_.end(); ++it) {
        // Sent with the refused token, it would only be refused again.
        if (it.value().refusal == PendingHistoryRequest::TokenRefusal::WaitsForToken)
            waiting = true;
        else
            sendHistoryPage(it.value());
    }
    // The renewal they waited for went with the connection.
    if (waiting && !historyRenewalOut_)
        askHistoryRenewal();
}

// While historyRenewalOut_ is set, neither of the callers asks for another token.
void MessageSendReceiveHttpApi::askHistoryRenewal()
{
    historyRenewalOut_ = true;
    invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::sendSMAPIRenewToken,
                     quint64(generateOpaque()));
}

// The pages themselves stay, with their deadlines and their refusal state; only what was on its
// way is forgotten. A count left over would make a refusal of the new token look like the late
// answer to an old copy, and the page would then sit until its time-out.
void MessageSendReceiveHttpApi::forgetHistoryCopiesInFlight()
{
    // The transport drops what it has not answered: no late answer comes.
    historyRenewalOut_ = false;
    for (auto it = hashGetChatMessagesRequests_.begin(); it != hashGetChatMessagesRequests_.end(); ++it) {
        it.value().copiesOut = 0;
        it.value().copiesWithOldToken = 0;
    }
}

// The opaques are gathered first because finishHistoryPage erases entries and emits a signal whose
// receivers may ask for new pages; either would upset a running iteration over the hash.
void MessageSendReceiveHttpApi::endPagesWaitingForToken()
{
    QList<qint64> waiting;
    for (auto it = hashGetChatMessagesRequests_.cbegin(); it != hashGetChatMessagesRequests_.cend(); ++it) {
        if (it.value().refusal == PendingHistoryRequest::TokenRefusal::WaitsForToken)
            waiting.append(it.key());
    }
    if (!waiting.isEmpty())
        qCWarning(lcMessageApiHistory) << objectName() << "endPagesWaitingForToken"
                                       << "no new token, pages:" << waiting.size();
    for (const qint64 opaque : qAsConst(waiting))
        finishHistoryPage(opaque, ChatMessagesApiResult::Unreachable);
}

// Called offline, it leaves the pages waiting for a token, and resendPendingHistoryRequests asks
// for a new renewal when the connection is back.
void MessageSendReceiveHttpApi::resendPagesRefusedForTheirToken()
{
    if (!online_ || !frontendConnection_)
        return;
    for (auto it = hashGetChatMessagesRequests_.begin(); it != hashGetChatMessagesRequests_.end(); ++it) {
        PendingHistoryRequest& pending = it.value();
        if (pending.refusal != PendingHistoryRequest::TokenRefusal::WaitsForToken)
            continue;
        pending.refusal = PendingHistoryRequest::TokenRefusal::SentWithNewToken;
        // Taken before the new copy is counted. Example: a page was sent twice and one copy was
        // refused, so copiesOut is 1 and becomes copiesWithOldToken; the sending raises copiesOut
        // to 2. The next refusal uses up that 1, and only a further one ends the page.
        pending.copiesWithOldToken = pending.copiesOut;
        sendHistoryPage(pending);
    }
}

// An opaque no longer in the hash is ignored, so a page is reported once. The entry is copied and
// erased before the signal, so a receiver that asks for another page at once meets settled state.
// Messages are handed over only with Success; what a failed page had collected is dropped.
void MessageSendReceiveHttpApi::finishHistoryPage(qint64 opaque, ChatMessagesApiResult result)
{
    const auto found = hashGetChatMessagesRequests_.find(opaque);
    if (found == hashGetChatMessagesRequests_.end())
        return;
    const PendingHistoryRequest pending = found.value();
    hashGetChatMessagesRequests_.erase(found);
    // Has to follow the erase: it clears from the front of the deadline list the opaques that the
    // hash no longer holds.
    armHistoryTimeout();
    emit callbackGetChatMessagesResult(qulonglong(pending.callerOpaque), result,
                                       result == ChatMessagesApiResult::Success ? pending.request->collectedMessages
                                                                          : QList<std::shared_ptr<DownloadedMessage>>());
}

// Takes the answer to one copy of a page. A network problem keeps the page for a resend, a refused
// token keeps it for a renewal, any other failure ends it, and a success fills it. Answers for
// pages already finished or timed out are ignored.
void MessageSendReceiveHttpApi::onGetChatMessagesResult(qlonglong opaque, MessageServiceRequestResult result,
                                                        GetMessagesResultList resultData)
{
    const auto found = hashGetChatMessagesRequests_.find(opaque);
    if (found == hashGetChatMessagesRequests_.end())
        return;
    PendingHistoryRequest& pending = found.value();
    // Holding the request by shared pointer keeps it usable even if its entry leaves the hash.
    const std::shared_ptr<GetChatMessagesRequestParams> page = pending.request;
    pending.copiesOut = std::max(0, pending.copiesOut - 1);
    // Starting the running timer again restarts it, so several failures in a row end in one
    // resend, 500 ms after the last. The deadline of the page is not moved.
    if (result == NetworkProblem) {
        if (historyRetryTimer_)
            historyRetryTimer_->start();
        return;
    }
    if (result == AuthorizationFailed) {
        using TokenRefusal = PendingHistoryRequest::TokenRefusal;
        if (pending.refusal == TokenRefusal::SentWithNewToken) {
            // A copy sent before the new token, answered late.
            if (pending.copiesWithOldToken > 0) {
                // The copy sent with the new token is still unanswered, so this refusal says
                // nothing about that token and the page goes on waiting.
                --pending.copiesWithOldToken;
                return;
            }
            // Refused with a new token too: no token helps, and waiting for
            // the time-out would only hold the chat's page back.
            qCWarning(lcMessageApiHistory) << objectName() << "onGetChatMessagesResult"
                                           << "refused with a new token, chat:" << page->chatIdOnServer;
            finishHistoryPage(opaque, ChatMessagesApiResult::Unreachable);
            return;
        }
        // A further copy refused while the renewal is awaited changes nothing.
        if (pending.refusal == TokenRefusal::WaitsForToken)
            return;
        pending.refusal = TokenRefusal::WaitsForToken;
        // One renewal serves every page that waits for it.
        if (!historyRenewalOut_)
            askHistoryRenewal();
        return;
    }
    if (result != Success) {
        if (historyRetryTimer_)
            historyRetryTimer_->stop();
        finishHistoryPage(opaque, ChatMessagesApiResult::Unreachable);
        return;
    }

    for (const std::shared_ptr<GetMessagesResultData>& raw : qAsConst(resultData)) {
        if (!raw)
            continue;
        // A message without a body is reported and left out; the rest of the page still counts and
        // can end in Success.
        if (raw->message.isEmpty()) {
            if (errorsReportsApi_)
                errorsReportsApi_->reportDownloadError(
                    QStringLiteral("onGetChatMessagesResult messageData->message.isEmpty, secret chat message: ")
                        + QString::number(int(raw->encrypted)) + QStringLiteral(" sent timestamp: ")
                        + raw->created.toUTC().toString(Qt::TextDate) + QStringLiteral(" server message id: ")
                        + QString::number(raw->messageId),
                    raw->senderId, qulonglong(raw->senderMessageId), QByteArray(), raw->chatId, 0, 0);
            continue;
        }
        if (!raw->encrypted) {
            if (const std::shared_ptr<DownloadedMessage> plain = makePlainDownloadedMessage(*raw))
                page->collectedMessages.append(plain);
            continue;
        }
        if (!messagesQueue_)
            continue;
        const std::shared_ptr<FileForDeviceExInternal2> download = makeDownloadFromRawMessage(*raw);
        if (!download) {
            // Queued by a page asked for before (the same page sent again
            // as the service came back): answered without it, this page
            // would read the stored window before the message is in it.
            if (const std::shared_ptr<FileForDeviceExInternal2> held = heldPageDownload(*raw))
                page->pendingRawMessages.insert(held->serverMessageId, held);
            continue;
        }
        // Set before the download is queued: processGetChatMessagesResultMessage finds the page by
        // this opaque when the download ends.
        download->getChatMessagesAptiCallOpaueData = opaque;
        // Only an accepted download is waited for. One that the queue turned down would bring no
        // result, and the page would hang until its time-out.
        if (messagesQueue_->addDownload(download))
            page->pendingRawMessages.insert(download->serverMessageId, download);
    }
    // Checked after the whole answer has been read, so the page cannot end halfway through. An
    // empty answer, or one with plain messages only, finishes here at once.
    if (page->pendingRawMessages.isEmpty())
        finishHistoryPage(opaque, ChatMessagesApiResult::Success);
    fetchDownloads();
}

// Takes the end of one download, good or bad. A failed message is merely struck off the pending
// list, so the page can still end in Success without it. Other pages that wait for the same
// download are served first, and therefore get it even when the page that queued it is gone.
void MessageSendReceiveHttpApi::processGetChatMessagesResultMessage(
    const std::shared_ptr<FileForDeviceExInternal2>& download, const DownloadedMessage& message, bool success)
{
    settlePagesWaitingFor(download, message, success);
    const qint64 opaque = download->getChatMessagesAptiCallOpaueData;
    // Looked up only now, since settlePagesWaitingFor emits results and their receivers may change
    // the hash.
    const auto found = hashGetChatMessagesRequests_.constFind(opaque);
    if (found == hashGetChatMessagesRequests_.cend()) {
        qCDebug(lcMessageApiHistory) << objectName() << "processGetChatMessagesResultMessage"
                                     << "!hashGetChatMessagesRequests_.contains(msg->getChatMessagesAptiCallOpaueData) "
                                        "(request canceled)";
        return;
    }
    const std::shared_ptr<GetChatMessagesRequestParams> page = found.value().request;
    if (success)
        page->collectedMessages.append(std::make_shared<DownloadedMessage>(message));
    page->pendingRawMessages.remove(download->serverMessageId);
    qCDebug(lcMessageApiHistory) << objectName() << "processGetChatMessagesResultMessage"
                                 << "pendingRawMessages.count:" << page->pendingRawMessages.count()
                                 << "messagesQueue->canFetchDownloads:"
                                 << (messagesQueue_ && messagesQueue_->canFetchDownloads());
    if (page->pendingRawMessages.isEmpty())
        finishHistoryPage(opaque, ChatMessagesApiResult::Success);
}

// Finds the download that a page has already queued for this message, or returns null. The key
// starts from the time of change, or of creation if the change is invalid or at 0, times 1000:
// 1700000000000 ms gives 1700000000000000. A time too large for that product gives null instead of
// a wrapped key.
std::shared_ptr<FileForDeviceExInternal2> MessageSendReceiveHttpApi::heldPageDownload(
    const GetMessagesResultData& raw) const
{
    const QDateTime time = raw.changed.isValid() && raw.changed.toMSecsSinceEpoch() != 0 ? raw.changed : raw.created;
    qint64 key = 0;
    if (!messagesQueue_ || __builtin_mul_overflow(time.toMSecsSinceEpoch(), qint64(1000), &key))
        return nullptr;
    bool held = false;
    key = settleDownloadKey(key, raw.chatId, raw.messageId, false, &held);
    const std::shared_ptr<FileForDeviceExInternal2> download = held ? messagesQueue_->findDownload(key) : nullptr;
    // A live or changed chat's download goes its own way to the messages
    // model, which announces it; only another page's is waited for.
    return download && download->originKind == DownloadOfHistoryPage ? download : nullptr;
}

// Serves the pages that wait for a download queued by another page. The owning page is skipped, as
// processGetChatMessagesResultMessage deals with it, and the completed ones are finished after the
// loop because finishing erases from the hash being walked.
void MessageSendReceiveHttpApi::settlePagesWaitingFor(const std::shared_ptr<FileForDeviceExInternal2>& download,
                                                      const DownloadedMessage& message, bool success)
{
    const qint64 own = download->getChatMessagesAptiCallOpaueData;
    QList<qint64> complete;
    for (auto it = hashGetChatMessagesRequests_.begin(); it != hashGetChatMessagesRequests_.end(); ++it) {
        const std::shared_ptr<GetChatMessagesRequestParams>& page = it.value().request;
        // Compares the download itself and not just the message id: a page without the id yields
        // null here, and one that waits for a different download under the same id must not be
        // settled by this one.
        if (it.key() == own || page->pendingRawMessages.value(download->serverMessageId) != download)
            continue;
        if (success)
            page->collectedMessages.append(std::make_shared<DownloadedMessage>(message));
        page->pendingRawMessages.remove(download->serverMessageId);
        if (page->pendingRawMessages.isEmpty())
            complete.append(it.key());
    }
    for (const qint64 opaque : qAsConst(complete))
        finishHistoryPage(opaque, ChatMessagesApiResult::Success);
}

// An empty clock brings back the monotonic one. Deadlines already stored are readings of the
// former clock and are not converted, so a change while pages wait would shift their time-outs.
void MessageSendReceiveHttpApi::setHistoryClock(HistoryClock clock)
{
    historyClock_ = clock ? std::move(clock) : HistoryClock(MonotonicMilliseconds());
}

// Sets the one timer for the page due first. Opaques of finished pages are removed only when they
// reach the front, so the list may hold some further back. Without a timer, before the start or
// after the stop, only this tidying is done.
void MessageSendReceiveHttpApi::armHistoryTimeout()
{
    bool frontEnded = false;
    while (!historyDeadlineOrder_.empty() && !hashGetChatMessagesRequests_.contains(historyDeadlineOrder_.front())) {
        historyDeadlineOrder_.pop_front();
        frontEnded = true;
    }
    if (!requestTimer_)
        return;
    if (historyDeadlineOrder_.empty()) {
        requestTimer_->stop();
        return;
    }
    // Still set for the front page.
    if (requestTimer_->isActive() && !frontEnded)
        return;
    // The loop above made sure that the front opaque is in the hash, so this is a real deadline
    // and not a default value.
    const qint64 first = hashGetChatMessagesRequests_.value(historyDeadlineOrder_.front()).deadlineMs;
    // With the deadline at 100000 and the clock at 70000 the timer gets 30000 ms. At 130000 the
    // difference is negative and becomes 0, so an overdue page ends at the next turn of the event
    // loop. The upper bound also keeps the value within int.
    requestTimer_->start(int(std::clamp<qint64>(first - historyClock_(), 0, qint64(kHistoryPageTimeoutMs))));
}

void MessageSendReceiveHttpApi::onHistoryTimeout()
{
    // Only the pages whose 60 s are over; the others keep theirs.
    const qint64 now = historyClock_();
    QList<quint64> expired;
    QList<qint64> callers;
    // Sorted by deadline, the list can be left at the first page that still has time. If the timer
    // fired a little early nothing expires, and armHistoryTimeout sets it for the remainder.
    while (!historyDeadlineOrder_.empty()) {
        const auto found = hashGetChatMessagesRequests_.find(historyDeadlineOrder_.front());
        if (found != hashGetChatMessagesRequests_.end()) {
            if (found.value().deadlineMs > now)
                break;
            expired.append(quint64(found.key()));
            callers.append(found.value().callerOpaque);
            hashGetChatMessagesRequests_.erase(found);
        }
        historyDeadlineOrder_.pop_front();
    }
    if (!expired.isEmpty())
        invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::cancelRequests, expired);
    // Armed before the signals go out, since a receiver may ask for a new page right away and
    // change the list.
    armHistoryTimeout();
    for (const qint64 caller : qAsConst(callers))
        emit callbackGetChatMessagesResult(qulonglong(caller), ChatMessagesApiResult::Unreachable,
                                           QList<std::shared_ptr<DownloadedMessage>>());
}

// Nothing is stored for this request: it has no opaque, no deadline and no resend, and the caller
// learns of a failure from the result signal.
void MessageSendReceiveHttpApi::requestGetServiceMessages(const ServiceMessagesQueryList& chats)
{
    invokeTargetCall(messageServiceClient_, &MessageServiceClientInterface::requestServiceMessages, chats);
}

// Each outcome is reported, and the read pointers are passed on whatever the result. A refused
// token is reported as Failed and a new one is asked for, but the request is not repeated here;
// only a network problem is reported as Unreachable.
void MessageSendReceiveHttpApi::onGetServiceMessagesResult(MessageServiceRequestResult result,
                                                           GetMessagesResultList resultData,
                                                           QHash<qint64, QByteArray> serviceMessageLastReadPointers)
{
    qCDebug(lcMessageApiHistory) << objectName() << "onGetServiceMessagesResult"
                                 << "result: " << result << "resultData.size: " << resultData.size()
                                 << "serviceMsgReadPtrs:" << serviceMessageLastReadPointers;
    ChatMessagesApiResult apiResult = ChatMessagesApiResult::Failed;
    QList<std::shared_ptr<DownloadedMessage>> messages;
    if (result == Success) {
        apiResult = ChatMessagesApiResult::Success;
        for (const std::shared_ptr<GetMessagesResultData>& raw : qAsConst(resultData)) {
            if (!raw)
                continue;
            auto message = std::make_shared<DownloadedMessage>(
                makeServiceDownloadedMessage(raw->messageId, raw->message, raw->created));
            // A fetched service message carries its server-announced sender in firstFileUrl.
            if (!confirmAnnouncedSender(*message, raw->firstFileUrl, "onGetServiceMessagesResult"))
                continue;
            message->serviceMessageId = raw->serviceMessageId;
            message->chatId = raw->chatId;
            message->attributes.chatId = raw->chatId;
            messages.append(message);
        }
    } else if (result == NetworkProblem) {
        apiResult = ChatMessagesApiResult::Unreachable;
    } else if (result == AuthorizationFailed) {
        invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::sendSMAPIRenewToken,
                         quint64(generateOpaque()));
    }
    setChatsLastReadServiceMessageForDevice(serviceMessageLastReadPointers);
    emit callbackGetServiceMessagesResult(apiResult, messages);
}

}  // namespace ApiV2
}  // namespace CoreApi
