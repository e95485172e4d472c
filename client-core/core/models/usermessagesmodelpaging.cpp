/*
 * Answers requests for a window of a chat's messages from local storage and turns to the service
 * where the stored rows are too few or have holes. A page request first cancels what is pending
 * under its id. It then reads the stored window and either calls the delegate at once or sends
 * parameters that carry that window along, with the delegate registered under the id. Requests for
 * the first unread message or mention choose an anchor and then join this path. Cache mode and the
 * last repeatable request are state kept on the model between calls. The look-ups at the end
 * answer at once or register an opaque id for a later answer.
 */
#include "core/models/usermessagesmodel.h"

#include "core/controllers/corestategeneratedinterface.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <limits>

namespace {

// The largest count of newer messages that still allows one more to be added: the read asks for
// after + 1 rows, which at this limit is exactly the largest int.
constexpr int kUserMessagesPagingAfterLimit = 0x7FFFFFFE;
constexpr qint64 kUserMessagesPagingNewest = std::numeric_limits<qint64>::max();
constexpr int kUserMessagesPagingMaxServerCount = 0xFFFF;

// Clamps before narrowing, so a count can neither wrap nor become zero: 0 gives 1, 22 stays 22 and
// 70000 gives 65535.
quint16 userMessagesPagingServerCount(qint64 count)
{
    return static_cast<quint16>(std::clamp<qint64>(count, 1, kUserMessagesPagingMaxServerCount));
}

}  // namespace

// Keeps the delegate and its chat under the opaque id of the request, apart from the pending page
// requests. It has to run before the request is sent, so that the answer finds its entry.
void UserMessagesModel::addPendingFirstUnreadRequest(qint64 opaque, ChatFirstUnreadMessageDelegateV2 delegate,
                                                     qint64 chatId)
{
    pendingFirstUnreadRequests.insert(opaque, PendingFirstUnreadRequest{std::move(delegate), chatId});
}

// Reads a page counted back from the newest message, where position is the number of newest
// messages to skip. The ids are appended oldest first and the size test below counts the whole
// list, so the caller must pass an empty one. If the storage read fails, the list stays as it was
// and hasMoreBefore is false.
void UserMessagesModel::requestChatMessagesFromLastInternal(qint64 chatId, int position, int count, QList<qint64>& ids,
                                                            bool& hasMoreBefore)
{
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "requestChatMessagesFromLastInternal"
                                           << "chatId:" << chatId << "position:" << position << "count:" << count;
    hasMoreBefore = false;
    // A page re-read after a newest-page answer comes with a negative offset:
    // that is the newest page.
    position = std::max(position, 0);
    QList<MessagePtr> messages;
    bool read = false;
    if (position > 0) {
        // Far from the newest, the date index alone finds where the page
        // ends: no row between is read.
        QDateTime end;
        // The date of the last skipped row bounds the page. With position 20 and count 10, the row
        // at index 19 gives the date and up to 11 older rows are read from there.
        read = messagesStorage->getChatMessageDateAt(chatId, position - 1, end)
               && messagesStorage->getChatMessagesByDateTime(chatId, end, count + 1, messages);
    } else {
        read = messagesStorage->getChatMessagesPage(chatId, position, count + 1, messages);
    }
    if (!read)
        return;
    for (const MessagePtr& message : qAsConst(messages)) {
        cacheMessage(message);
        ids.append(message->id);
    }
    // One row more than asked was read, only to learn whether older messages exist. It is the
    // oldest, so it leaves from the front; a shorter result means the stored history ends here.
    if (ids.size() == count + 1) {
        ids.removeFirst();
        hasMoreBefore = true;
    }
    if (ids.size() > 2) {
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "requestChatMessagesFromLastInternal"
                                               << ids.last() << ids.at(ids.size() - 2);
    }
}

// Builds a window around a message from two date reads, one to each side. The offset is the place
// of the window's first message relative to the anchor. With offset -10 and count 20, 11 older
// rows are read and one is dropped, the anchor lands at index 10, and 9 newer ones follow, which
// makes 20. The ids list must come in empty, because its size serves both as the test for older
// messages and as the anchor's index.
void UserMessagesModel::requestChatMessagesFromMessageV3internal(qint64 chatId, qint64 messageId, int offset,
                                                                 int count, QList<qint64>& ids, int& anchorIndex,
                                                                 bool& hasMoreBefore, bool& hasMoreAfter)
{
    anchorIndex = -1;
    hasMoreBefore = false;
    hasMoreAfter = false;
    const MessagePtr anchor = findMessage(messageId);
    // With an unknown anchor there is no date to read from: the list stays empty, anchorIndex
    // stays -1 and both flags stay false.
    if (!anchor)
        return;
    // One message more on each side tells whether there are more.
    const int before = offset < 0 ? 1 - offset : 1;
    // Counts the places from the anchor onwards, the anchor included while the window covers it;
    // its own place is taken off further down.
    int after = offset < 0 ? offset + count : count;

    QList<MessagePtr> older;
    if (messagesStorage->getChatMessagesByDateTime(chatId, anchor->dateTime, before, older)) {
        for (const MessagePtr& message : qAsConst(older)) {
            cacheMessage(message);
            ids.append(message->id);
        }
    }
    // The extra older row was found, so there is more before the window. With offset 0 this row is
    // the only older one read, and it is dropped again.
    if (!ids.isEmpty() && ids.size() >= before) {
        ids.removeFirst();
        hasMoreBefore = true;
    }
    // The anchor belongs to the window only if the window starts at or before it and ends after
    // it. With offset 1 it is left out, anchorIndex stays -1 and the window starts at the next
    // message.
    if (offset <= 0 && offset + count > 0) {
        anchorIndex = ids.size();
        cacheMessage(anchor);
        ids.append(anchor->id);
        --after;
    }
    // A negative value means that the window ends before the anchor, so nothing newer is read. The
    // upper limit keeps after + 1 from overflowing.
    if (after >= 0 && after <= kUserMessagesPagingAfterLimit) {
        QList<MessagePtr> newer;
        // A negative count makes the storage read towards newer messages, where a positive one
        // reads towards older ones.
        if (messagesStorage->getChatMessagesByDateTime(chatId, anchor->dateTime, -(after + 1), newer)) {
            for (int i = 0; i < newer.size(); ++i) {
                cacheMessage(newer.at(i));
                // The row past the window only proves that more follow. It is cached, but its id
                // is not returned.
                if (i == after) {
                    hasMoreAfter = true;
                    break;
                }
                ids.append(newer.at(i)->id);
            }
        }
    }
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "requestChatMessagesFromMessageV3internal"
                                           << "messageId:" << messageId << "count:" << count
                                           << "messagesIds:" << ids.size() << ids;
}

// --- page requests ---------------------------------------------------------------------

bool UserMessagesModel::pagingIsOnline() const
{
    // Where a dispatcher is set, its state decides alone, and a dispatcher without a current state
    // counts as offline. The model's own flag is used only when there is no dispatcher.
    if (stateDispatcher) {
        const std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state = stateDispatcher->currentState();
        return state && state->isOnlineState();
    }
    return isOnline;
}

// Checks from the oldest id on whether the server ids follow one another without a hole, and stops
// at the first break. Each unbroken step adds one to k, and a hole takes off the number of ids
// missing in it. For server ids 10, 11, 12, 15 k rises by 2, then falls by 2 for the missing 13
// and 14, and gap is set. The callers use gap to decide whether the stored page can stand as the
// answer.
UserMessagesModel::PagingSequence UserMessagesModel::pagingSequence(const QList<qint64>& ids)
{
    PagingSequence sequence;
    if (ids.isEmpty())
        return sequence;
    const MessagePtr first = findMessage(ids.first());
    // A first message that cannot be found counts as server id 0, so the next one continues the
    // sequence only if its server id is 1.
    qint64 prev = first ? first->serverMessageId : 0;
    for (int i = 1; i < ids.size(); ++i) {
        const MessagePtr message = findMessage(ids.at(i));
        // A message that cannot be found, or whose server id repeats or goes back, also ends the
        // sequence, but takes nothing off k because no number of missing ids can be derived.
        if (!message || message->serverMessageId != prev + 1) {
            sequence.gap = true;
            // The hole can be wider than an int, so its width is capped before the cast.
            if (message && message->serverMessageId > prev + 1)
                sequence.k -= static_cast<int>(
                    std::min<qint64>(message->serverMessageId - prev - 1, std::numeric_limits<int>::max()));
            break;
        }
        // Cleared only once a step is confirmed. A list of one message never gets here and keeps
        // the values that PagingSequence starts with.
        sequence.gap = false;
        prev = message->serverMessageId;
        ++sequence.k;
    }
    // A wide hole can push k below zero, which would make the caller ask for more than the page
    // and its one extra message.
    sequence.k = std::max(sequence.k, 0);
    return sequence;
}

// Fills the fields that the page requests and the first unread look-up have in common. The callers
// still have to set where the service starts, how many messages it gives and its offset. The page
// requests also add the stored window before sending.
std::shared_ptr<GetChatMessagesRequestParams> UserMessagesModel::pagingServerParams(const char* operation,
                                                                                    qint64 requestId, qint64 chatId,
                                                                                    int count, int offset)
{
    auto params = std::make_shared<GetChatMessagesRequestParams>();
    params->pageCount = static_cast<quint16>(std::clamp(count, 0, kUserMessagesPagingMaxServerCount));
    params->pageOffset = offset;
    params->chatId = chatId;
    params->requestId = requestId;
    const std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    params->chatIdOnServer = info ? info->getChatIdOnServer(chatId) : 0;
    // This is only logged: the parameters are returned all the same, with a server chat id of 0.
    if (params->chatIdOnServer == 0)
        qCCritical(lcUserMessagesModel).noquote() << objectName() << operation << "chatServerId == 0";
    if (info) {
        const ChatFirstMessagesInfo first = info->getChatFirstMessages(chatId);
        params->firstServiceMessage = first.firstServiceMessage;
        // The first message id the chat info knows for this chat. Callers that must not start
        // before it raise their starting id to this value.
        params->horizon = first.firstMessageId;
    }
    return params;
}

// Without chat info or a contacts model the role cannot be looked up; the chat then counts as open
// and the request goes out.
bool UserMessagesModel::pagingChatClosedToAccount(qint64 chatId)
{
    const std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    return info && contactsModel
           && info->getMemberRoleByLoginHash(chatId, contactsModel->getMyHash()) == CoreApi::ChatMemberExcluded;
}

// Last step of a page request. The stored window must already be in the parameters, because a
// closed chat is answered from them alone, at once and without registering anything.
void UserMessagesModel::pagingSend(qint64 requestId, ChatMessagesResultDelegateV4 delegate,
                                   std::shared_ptr<GetChatMessagesRequestParams> params)
{
    // The service gives no page of a group to one removed from it or who left
    // it: asking costs a token renewal and starts a retry that never ends.
    // What is stored of the chat is all she gets.
    if (pagingChatClosedToAccount(params->chatId)) {
        CoreApi::MessagesIdsResultV2 stored = pagingStoredAnswer(*params);
        stored.requestId = requestId;
        delegate(stored);
        return;
    }
    // Registered before the request goes out, so that an answer finds its delegate. The pending
    // entry also gets the parameters, which is why they are moved away only in the call after it.
    addPendingChatMessagesRequest(requestId, std::move(delegate), params);
    messageApi->requestGetChatMessages(std::move(params));
}

// Takes an answer and drops it. It stands in where the caller has already been answered, or where
// a stored request is run again for its effect on the model only.
ChatMessagesResultDelegateV4 UserMessagesModel::pagingIgnoringDelegate()
{
    return ChatMessagesResultDelegateV4(this, [](const CoreApi::MessagesIdsResultV2&) {});
}

// Wraps a delegate for requests that wanted an anchor but have none. The newest page reports
// anchor index 0, which would point at its oldest message as if that were the one looked for; the
// wrapper changes it to -1 in a copy.
ChatMessagesResultDelegateV4 UserMessagesModel::pagingUnanchoredDelegate(ChatMessagesResultDelegateV4 delegate)
{
    return ChatMessagesResultDelegateV4(this, [delegate](const CoreApi::MessagesIdsResultV2& page) {
        CoreApi::MessagesIdsResultV2 unanchored = page;
        unanchored.anchorIndex = -1;
        delegate(unanchored);
    });
}

// Lets a new request take over its id: the pending one under the same id is cancelled, so its late
// answer cannot reach the old delegate. The retry timer is one for the whole model, so it stops
// whichever request it was set for.
void UserMessagesModel::pagingRestart(qint64 requestId)
{
    cancelChatMessagesRequest(requestId);
    if (retryGetMessagesTimer)
        retryGetMessagesTimer->stop();
}

// Common entry check of the anchored requests. On false the delegate has already been called with
// the invalid id result, so the caller must return without answering again. The earlier request
// under this id is cancelled in either case.
bool UserMessagesModel::pagingStart(qint64 requestId, int offset, int count,
                                    const ChatMessagesResultDelegateV4& delegate)
{
    pagingRestart(requestId);
    // Offsets of 2 or more and negative counts name no window.
    if (offset < 2 && count >= 0)
        return true;
    CoreApi::MessagesIdsResultV2 result;
    result.requestId = requestId;
    result.result = CoreApi::GetChatMessagesInvalidId;
    delegate(result);
    return false;
}

// Passes the request on to the anchored page, or to the newest page if there is no anchor; the
// offset then has no meaning and is dropped. Both targets do their own restart, so nothing may be
// registered under the id before this call.
void UserMessagesModel::pagingFromLocal(qint64 requestId, qint64 chatId, const MessagePtr& anchor, int offset,
                                        int count, ChatMessagesResultDelegateV4 delegate)
{
    if (anchor) {
        // The anchored request gets only the id and looks the message up again, so the message has
        // to be in the cache first.
        cacheMessage(anchor);
        requestChatMessagesFromMessageV4(requestId, chatId, anchor->id, offset, count, std::move(delegate));
    } else {
        requestChatMessagesFromLastV2(requestId, chatId, 0, count, pagingUnanchoredDelegate(std::move(delegate)));
    }
}

// Reads the stored window without answering or asking anyone. The request id and the result code
// are left for whoever turns the window into an answer.
CoreApi::MessagesIdsResultV2 UserMessagesModel::pagingLocalWindow(qint64 chatId, const MessagePtr& anchor, int offset,
                                                               int count)
{
    CoreApi::MessagesIdsResultV2 local;
    if (anchor) {
        cacheMessage(anchor);
        requestChatMessagesFromMessageV3internal(chatId, anchor->id, offset, count, local.messagesIds,
                                                 local.anchorIndex, local.hasMoreBefore, local.hasMoreAfter);
    } else {
        local.anchorIndex = -1;
        requestChatMessagesFromLastInternal(chatId, 0, count, local.messagesIds, local.hasMoreBefore);
    }
    return local;
}

// Asks for a page around a server id whose message may not be stored. The fallback only chooses
// the stored window that travels with the request: around it, or the newest page if it is null.
void UserMessagesModel::pagingAskFromServerId(const char* operation, qint64 requestId, qint64 chatId,
                                              qint64 serverMessageId, bool notBeforeHorizon, int offset, int count,
                                              const MessagePtr& fallback, ChatMessagesResultDelegateV4 delegate)
{
    std::shared_ptr<GetChatMessagesRequestParams> params =
        pagingServerParams(operation, requestId, chatId, count, offset);
    // With id 121 and horizon 200 the page starts from 200; with horizon 50 it stays at 121.
    params->fromServerMessageId = notBeforeHorizon ? std::max(serverMessageId, params->horizon) : serverMessageId;
    params->anchorMessageId = -1;
    // Asks for two messages more than the window and starts two earlier: offset -10 and count 20
    // become offset -12 and count 22. The sum is made in 64 bits so that a large count cannot
    // overflow before it is clamped.
    params->serverCount = userMessagesPagingServerCount(qint64(count) + 2);
    params->serverOffset = offset - 2;
    // A service that gives no page (it cannot be reached, or no longer lets a
    // removed member read the chat) would leave the chat showing nothing of
    // what is stored of it: the stored window is answered then, as offline.
    pagingKeepLocalWindow(*params, pagingLocalWindow(chatId, fallback, offset, count));
    pagingSend(requestId, std::move(delegate), std::move(params));
}

// Answers from storage only when offline and something is stored. On true the delegate has been
// called and the caller must stop. With an empty window it returns false even offline, and the
// request goes on towards the service.
bool UserMessagesModel::pagingAnsweredOffline(CoreApi::MessagesIdsResultV2& local,
                                              const ChatMessagesResultDelegateV4& delegate)
{
    if (pagingIsOnline() || local.messagesIds.isEmpty())
        return false;
    local.result = CoreApi::GetChatMessagesErrorResultFromCache;
    // The stored rows cannot tell what the service still holds, so older messages are reported as
    // possible even if the storage has none.
    local.hasMoreBefore = true;
    // Stays set on the model after this call, so later page requests also answer from storage
    // before they ask the service.
    cacheMessagesMode = true;
    delegate(local);
    return true;
}

// Answers the caller at once while cache mode lasts, then replaces the delegate through the
// reference. The service's later answer thus goes to the ignoring delegate, and the caller is not
// answered twice for one request.
void UserMessagesModel::pagingAnswerInCacheMode(const CoreApi::MessagesIdsResultV2& local,
                                                ChatMessagesResultDelegateV4& delegate)
{
    if (!cacheMessagesMode)
        return;
    // The service is still asked: its success ends the mode.
    CoreApi::MessagesIdsResultV2 cached = local;
    cached.result = CoreApi::GetChatMessagesErrorResultFromCache;
    delegate(cached);
    delegate = pagingIgnoringDelegate();
}

// Stores the window in the parameters, since the locals it was read into are gone by the time the
// service answers or fails. pagingStoredAnswer turns the same four fields back into a result.
void UserMessagesModel::pagingKeepLocalWindow(GetChatMessagesRequestParams& params,
                                              const CoreApi::MessagesIdsResultV2& local)
{
    params.localAnchorIndex = local.anchorIndex;
    params.localMessagesIds = local.messagesIds;
    params.localHasMoreBefore = local.hasMoreBefore;
    params.localHasMoreAfter = local.hasMoreAfter;
}

// The result code marks the page as coming from the cache, so the receiver can tell it from a page
// of the service.
CoreApi::MessagesIdsResultV2 UserMessagesModel::pagingStoredAnswer(const GetChatMessagesRequestParams& params)
{
    CoreApi::MessagesIdsResultV2 stored;
    stored.requestId = params.requestId;
    stored.result = CoreApi::GetChatMessagesErrorResultFromCache;
    stored.anchorIndex = params.localAnchorIndex;
    stored.messagesIds = params.localMessagesIds;
    stored.hasMoreBefore = params.localHasMoreBefore;
    stored.hasMoreAfter = params.localHasMoreAfter;
    return stored;
}

// Answers with the newest page, or with an older stored page if position is above 0. Only the
// newest page can lead to a request to the service. Its stored rows are enough if they fill the
// count and their server ids have no hole.
void UserMessagesModel::requestChatMessagesFromLastV2(qint64 requestId, qint64 chatId, int position, int count,
                                                      ChatMessagesResultDelegateV4 delegate)
{
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "requestChatMessagesFromLastV2"
                                           << "chatId:" << chatId << "position:" << position << "count:" << count;
    pagingRestart(requestId);

    CoreApi::MessagesIdsResultV2 result;
    result.requestId = requestId;
    result.anchorIndex = 0;
    requestChatMessagesFromLastInternal(chatId, position, count, result.messagesIds, result.hasMoreBefore);
    if (position > 0) {
        // A page within the stored history: newer messages follow it, and
        // the service's newest page, re-read from the end, would not be it.
        // The pages around it ask the service as any other.
        result.hasMoreAfter = !result.messagesIds.isEmpty();
        delegate(result);
        return;
    }

    // Checked before the completeness test below, so offline even a full page without holes is
    // marked as coming from the cache.
    if (pagingAnsweredOffline(result, delegate))
        return;
    const auto last = lastMessageInfoByChat.constFind(chatId);
    // For just the newest message the recorded last message is enough, and its id is returned
    // without comparing server ids.
    if (position == 0 && count == 1 && last != lastMessageInfoByChat.constEnd()) {
        CoreApi::MessagesIdsResultV2 newest;
        newest.requestId = requestId;
        newest.anchorIndex = 0;
        newest.messagesIds = {last->messageId};
        delegate(newest);
        return;
    }

    const PagingSequence sequence = pagingSequence(result.messagesIds);
    QPointer<UserMessagesModel> self(this);
    // Kept so that the same request can be run again later. The caller is answered by this run, so
    // the repeat uses the ignoring delegate. The guarded pointer makes the call do nothing once
    // the model is gone.
    lastChatMessagesRequest = [self, requestId, chatId, position, count] {
        if (self)
            self->requestChatMessagesFromLastV2(requestId, chatId, position, count, self->pagingIgnoringDelegate());
    };
    if (result.messagesIds.size() == count && !sequence.gap) {
        delegate(result);
        return;
    }
    const std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    // For a chat with this flag the stored rows are final for the request, even if they are too
    // few or have holes.
    if (info && info->getChatFlag11(chatId)) {
        delegate(result);
        return;
    }
    pagingAnswerInCacheMode(result, delegate);

    // The longer the unbroken run, the less is asked for: with count 20 and k at 15, 6 messages
    // are requested; with k at 0, 21.
    const int serverCount = count - sequence.k + 1;
    std::shared_ptr<GetChatMessagesRequestParams> params =
        pagingServerParams("requestChatMessagesFromLastV2", requestId, chatId, count, -count);
    params->fromServerMessageId = kUserMessagesPagingNewest;
    params->serverCount = userMessagesPagingServerCount(serverCount);
    // Taken from the clamped count, not from the one computed above, so that offset and count
    // always describe the same stretch back from the newest message.
    params->serverOffset = -static_cast<int>(params->serverCount);
    if (info && info->isChannelWithFlag6(chatId)) {
        params->reportChannelName = true;
        params->channelName = info->getChatName(chatId);
    }
    pagingKeepLocalWindow(*params, result);
    pagingSend(requestId, std::move(delegate), std::move(params));
}

// Answers with a window around a message known by its local id. An unknown id is answered as
// invalid. A full window without holes is answered as an ordinary result even offline, since that
// test comes before the offline one here.
void UserMessagesModel::requestChatMessagesFromMessageV4(qint64 requestId, qint64 chatId, qint64 messageId, int offset,
                                                         int count, ChatMessagesResultDelegateV4 delegate)
{
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "requestChatMessagesFromMessageV4"
                                           << "chatId:" << chatId << "messageId:" << messageId << "offset:" << offset
                                           << "count:" << count;
    if (!pagingStart(requestId, offset, count, delegate))
        return;
    CoreApi::MessagesIdsResultV2 result;
    result.requestId = requestId;
    const MessagePtr anchor = findMessage(messageId);
    if (!anchor) {
        result.result = CoreApi::GetChatMessagesInvalidId;
        delegate(result);
        return;
    }
    requestChatMessagesFromMessageV3internal(chatId, messageId, offset, count, result.messagesIds, result.anchorIndex,
                                             result.hasMoreBefore, result.hasMoreAfter);
    const PagingSequence sequence = pagingSequence(result.messagesIds);
    QPointer<UserMessagesModel> self(this);
    lastChatMessagesRequest = [self, requestId, chatId, messageId, offset, count] {
        if (self)
            self->requestChatMessagesFromMessageV4(requestId, chatId, messageId, offset, count,
                                                   self->pagingIgnoringDelegate());
    };
    const std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    if ((result.messagesIds.size() == count && !sequence.gap) || (info && info->getChatFlag11(chatId))) {
        delegate(result);
        return;
    }
    if (pagingAnsweredOffline(result, delegate))
        return;
    // From here on the delegate may be the ignoring one; the request is still sent with it.
    pagingAnswerInCacheMode(result, delegate);

    std::shared_ptr<GetChatMessagesRequestParams> params =
        pagingServerParams("requestChatMessagesFromMessageV4", requestId, chatId, count, offset);
    params->fromServerMessageId = anchor->serverMessageId;
    params->anchorMessageId = messageId;
    params->serverCount = userMessagesPagingServerCount(qint64(count) + 2);
    params->serverOffset = offset - 2;
    pagingKeepLocalWindow(*params, result);
    pagingSend(requestId, std::move(delegate), std::move(params));
}

// Finds the first unread message by trying the cheapest source first, and asks the service only if
// the message after the last read one is not usable from storage and the model is online.
void UserMessagesModel::requestChatMessagesFromFirstUnread(qint64 requestId, qint64 chatId, int offset, int count,
                                                           ChatMessagesResultDelegateV4 delegate)
{
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "requestChatMessagesFromFirstUnread chatId:" << chatId
                                           << "offset:" << offset << "count:" << count;
    if (!pagingStart(requestId, offset, count, delegate))
        return;
    const std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    const qint64 lastRead = info ? info->getChatLastReadServerMessageId(chatId) : 0;
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "requestChatMessagesFromFirstUnread chatId:" << chatId
                                           << "lastReadServerMessageId:" << lastRead;
    // Without a last read server id there is nothing to count from, so the storage's own first
    // unread message serves as anchor, or the newest page if it has none.
    if (lastRead == 0) {
        pagingFromLocal(requestId, chatId, messagesStorage->getFirstUnreadMessage(chatId), offset, count,
                        std::move(delegate));
        return;
    }
    qint64 lastMessageId = 0;
    const bool found = getChatLastMessageId(chatId, lastMessageId);
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "requestChatMessagesFromFirstUnread chatId:" << chatId
                                           << "lastMessageIdFound" << found << "lastMessageId" << lastMessageId;
    const MessagePtr lastMessage = found ? findMessage(lastMessageId) : nullptr;
    // The last message is the last read one, so nothing is unread and the newest page is shown
    // without an anchor.
    if (lastMessage && lastMessage->serverMessageId == lastRead) {
        pagingFromLocal(requestId, chatId, nullptr, offset, count, std::move(delegate));
        return;
    }
    // If 120 was read last, 121 is looked for. It serves as anchor only if it is stored and of
    // type 0; otherwise the search goes on below.
    const MessagePtr candidate = messagesStorage->getMessageByServerMessageId(chatId, lastRead + 1);
    if (candidate && candidate->type == 0) {
        pagingFromLocal(requestId, chatId, candidate, offset, count, std::move(delegate));
        return;
    }
    // Offline the service's page would come late or not at all, and the chat
    // would show none of its stored messages meanwhile: they are shown from
    // the first one stored unread, else the newest, as any page offline.
    const MessagePtr firstUnread = messagesStorage->getFirstUnreadMessage(chatId);
    if (!pagingIsOnline()) {
        pagingFromLocal(requestId, chatId, firstUnread, offset, count, std::move(delegate));
        return;
    }
    pagingAskFromServerId("requestChatMessagesFromFirstUnread", requestId, chatId, lastRead + 1, true, offset, count,
                          firstUnread, std::move(delegate));
}

// Works like the request for the first unread message, but online a known mention is always asked
// from the service, even if it is stored. The mention's id is sent as it is, without raising it to
// the horizon.
void UserMessagesModel::requestChatMessagesFromFirstUnreadMention(qint64 requestId, qint64 chatId, int offset,
                                                                  int count, ChatMessagesResultDelegateV4 delegate)
{
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "requestChatMessagesFromFirstUnreadMention chatId:"
                                           << chatId << "offset:" << offset << "count:" << count;
    if (!pagingStart(requestId, offset, count, delegate))
        return;
    const std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    const qint64 mention = info ? info->getChatFirstUnreadMentionId(chatId) : 0;
    if (mention == 0) {
        pagingFromLocal(requestId, chatId, messagesStorage->getFirstUnreadMention(chatId), offset, count,
                        std::move(delegate));
        return;
    }
    // Offline, as for the first unread message: the stored mention, else the
    // first one stored unread, else the newest, without waiting for the
    // service.
    MessagePtr anchor = messagesStorage->getMessageByServerMessageId(chatId, mention);
    if (!anchor)
        anchor = messagesStorage->getFirstUnreadMention(chatId);
    if (!pagingIsOnline()) {
        pagingFromLocal(requestId, chatId, anchor, offset, count, std::move(delegate));
        return;
    }
    pagingAskFromServerId("requestChatMessagesFromFirstUnreadMention", requestId, chatId, mention, false, offset,
                          count, anchor, std::move(delegate));
}

// Answers from storage alone and sends nothing to the service. With count 0 nothing is read, and
// the answer is an empty page with anchor index -1.
void UserMessagesModel::requestChatMessagesFromFirst(qint64 requestId, qint64 chatId, int count,
                                                     ChatMessagesResultDelegateV4 delegate)
{
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "requestChatMessagesFromFirst chatId:" << chatId
                                           << "count:" << count;
    if (!pagingStart(requestId, 0, count, delegate))
        return;
    CoreApi::MessagesIdsResultV2 result;
    result.requestId = requestId;
    // The oldest stored messages, one more to tell whether newer ones follow,
    // straight from the date index: none of the pages between is read.
    QList<MessagePtr> oldest;
    // The start date lies before any real message and the negative count reads towards newer ones,
    // so the read begins at the oldest row. With count 3, four rows are read; the fourth only sets
    // hasMoreAfter.
    if (count > 0
        && messagesStorage->getChatMessagesByDateTime(
            chatId, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC), -(count + 1),
            oldest)) {
        for (int i = 0; i < oldest.size(); ++i) {
            cacheMessage(oldest.at(i));
            if (i == count) {
                result.hasMoreAfter = true;
                break;
            }
            result.messagesIds.append(oldest.at(i)->id);
        }
    }
    result.anchorIndex = result.messagesIds.isEmpty() ? -1 : 0;
    // Older messages than the stored ones come through a page before the
    // first of them, which asks the service as any other.
    result.hasMoreBefore = !result.messagesIds.isEmpty();
    delegate(result);
}

// --- look-ups ----------------------------------------------------------------------------

void UserMessagesModel::requestChatFirstUnreadMessage(qint64 chatId)
{
    // Answers by signal before returning, with what getChatFirstUnreadMessage finds; the service
    // is not asked.
    emit callbackChatFirstUnreadMessageResult(chatId, getChatFirstUnreadMessage(chatId));
}

// Takes the same steps as the page request for the first unread message, but answers with one id.
// The delegate is either called before returning or stored for the service's answer, never both.
void UserMessagesModel::requestChatFirstUnreadMessageV2(qint64 chatId, ChatFirstUnreadMessageDelegateV2 delegate)
{
    const std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    const qint64 chatIdOnServer = info ? info->getChatIdOnServer(chatId) : 0;
    if (chatIdOnServer == 0) {
        delegate(CoreApi::ChatFirstUnreadNoServerId, chatId, 0);
        return;
    }
    // The chat info is certainly there at this point: without it the server id would be 0 and the
    // method would have returned.
    const qint64 lastRead = info->getChatLastReadServerMessageId(chatId);
    if (lastRead == 0) {
        const qint64 first = getChatFirstUnreadMessage(chatId);
        delegate(first ? CoreApi::ChatFirstUnreadOk : CoreApi::ChatFirstUnreadNone, chatId, first);
        return;
    }
    qint64 lastMessageId = 0;
    const MessagePtr lastMessage = getChatLastMessageId(chatId, lastMessageId) ? findMessage(lastMessageId) : nullptr;
    if (lastMessage && lastMessage->serverMessageId == lastRead) {
        delegate(CoreApi::ChatFirstUnreadNone, chatId, 0);
        return;
    }
    const MessagePtr candidate = messagesStorage->getMessageByServerMessageId(chatId, lastRead + 1);
    if (candidate && candidate->type == 0) {
        cacheMessage(candidate);
        delegate(CoreApi::ChatFirstUnreadOk, chatId, candidate->id);
        return;
    }
    // One id serves both as request id and as key of the pending delegate, which links the answer
    // to it. Only a single message is asked for, starting right after the last read one or at the
    // horizon if that is later.
    const qint64 opaque = messageApi->generateOpaque();
    std::shared_ptr<GetChatMessagesRequestParams> params =
        pagingServerParams("requestChatFirstUnreadMessageV2", opaque, chatId, 1, 0);
    params->fromServerMessageId = std::max(lastRead + 1, params->horizon);
    params->serverCount = 1;
    params->serverOffset = 0;
    addPendingFirstUnreadRequest(opaque, std::move(delegate), chatId);
    messageApi->requestGetChatMessages(std::move(params));
}

void UserMessagesModel::requestChatSendingMessages(qint64 chatId)
{
    QList<MessagePtr> messages;
    getChatSendingMessages(chatId, messages);
    QList<qint64> ids;
    ids.reserve(messages.size());
    for (const MessagePtr& message : qAsConst(messages))
        ids.append(message->id);
    emit callbackChatSendingMessagesResult(chatId, ids);
}

// The ids come straight from the storage, and unlike the page reads this puts none of the found
// messages into the cache.
bool UserMessagesModel::requestSearchChatMessages(qint64 chatId, const QString& filter, qint64 fromMsgId, qint64 limit,
                                                  QList<qint64>& ids)
{
    return messagesStorage->searchChatMessages(chatId, filter, fromMsgId, limit, &ids);
}

// Registers the opaque id before asking, so that the answer is recognised as belonging to one of
// these requests, and returns it for the caller to match the result.
qint64 UserMessagesModel::pagingAskIV(const QByteArray& url, const QByteArray& normalizedUrl)
{
    const qint64 opaque = messageApi->generateOpaque();
    pendingIVRequests.insert(opaque);
    messageApi->requestWhichUrl(opaque, url, normalizedUrl);
    return opaque;
}

// A return value of 0 means that nothing was asked: the failure has then already been signalled,
// with the message id in the place of a request id.
qint64 UserMessagesModel::requestIVForMessage(qint64 messageId)
{
    const MessagePtr message = findMessage(messageId);
    if (!message || !message->preview) {
        emit callbackIVResult(messageId, CoreApi::IVForMessageNoPreview, CoreApi::IVUrlInfo());
        return 0;
    }
    return pagingAskIV(message->preview->url.toUtf8(), message->preview->normalizedUrl.toUtf8());
}

qint64 UserMessagesModel::requestIVForCommentsChat(const QByteArray& url, const QByteArray& normalizedUrl)
{
    return pagingAskIV(url, normalizedUrl);
}

qint64 UserMessagesModel::requestIVForUrl(const QString& url)
{
    return pagingAskIV(url.toUtf8(), QByteArray());
}

// Sends the whole text of the message as the chat's address. A missing message, an empty text or
// an opaque id of 0 ends in the answer that there is no link.
void UserMessagesModel::requestMessageMiniBubbleInfo(qint64 messageId, MessageMiniBubbleInfoResultDelegate delegate)
{
    const MessagePtr message = findMessage(messageId);
    if (message && !message->text.isEmpty()) {
        const qint64 opaque = messageApi->requestChatInfoByChatUrl(message->text.toUtf8());
        if (opaque != 0) {
            // The id is known only once the request has been made, so the delegate is stored after
            // it. It is moved only here, which leaves it usable for the call at the end.
            pendingMiniBubbleRequests.insert(opaque, std::move(delegate));
            return;
        }
    }
    delegate(CoreApi::MessageMiniBubbleInfoNoLink, QString(), QString(), QByteArray());
}
