#include "core/controllers/uifacing/chatscontroller.h"

#include "core/controllers/corestategeneratedinterface.h"
#include "core/controllers/uifacing/requestresulthandler.h"
#include "core/models/callmodelinterface.h"
#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcChatsController)

// The models' notifications passed on as the interface's signals, and the
// outcomes of the close, delete, leave and member requests, which arrive here.
namespace CoreApi {

namespace {

constexpr int kChatsRelayMessageRead = 2;
constexpr int kChatsRelayServiceMessage = 3;

// pendingMembersOperation.
constexpr int kChatsRelayMembersIdle = 0;
constexpr int kChatsRelayMembersAdding = 1;
constexpr int kChatsRelayMembersRemoving = 2;

// A deletion failure inside a combined request, whatever the model said.
constexpr int kChatsRelayMappedFailure = 3;

// Plain ids as members without descriptions, in the same order.
QList<ContactIdWithDescription> chatsRelayMembersOf(const QList<qint64>& contactIds)
{
    QList<ContactIdWithDescription> members;
    for (const qint64 contactId : contactIds) {
        ContactIdWithDescription member;
        member.contactId = contactId;
        members << member;
    }
    return members;
}

}  // namespace

// --- close, delete and leave ------------------------------------------------------

void ChatsController::requestDeleteChat(qlonglong chatId)
{
    // The messages go only once the deletion is done (see the deletion
    // result): a refused deletion must not leave the chat without them.
    pendingDeleteChats.insert(chatId, true);
    chatsModel->requestDeleteChatForAll(chatId);
}

void ChatsController::requestCloseChat(qlonglong chatId)
{
    chatsModel->requestCloseChat(chatId);
}

void ChatsController::requestDeleteAndCloseChat(qlonglong chatId)
{
    pendingDeleteChats.insert(chatId, true);
    chatsModel->requestCloseChat(chatId);
}

void ChatsController::requestLeaveChat(qlonglong chatId)
{
    pendingLeaveChats.insert(chatId, true);
    chatsModel->requestLeaveChat(chatId);
}

void ChatsController::requestDeleteAndLeaveChat(qlonglong chatId)
{
    pendingDeleteAndLeaveChats.insert(chatId, true);
    chatsModel->requestLeaveChat(chatId);
}

void ChatsController::onCallbackChatClosedResult(qlonglong chatId, CloseChatResult result)
{
    if (!pendingDeleteChats.contains(chatId)) {
        emit callbackCloseChatResult(chatId, result);
        return;
    }
    if (result != CloseChatResult::Ok) {
        pendingDeleteChats.remove(chatId);
        emit callbackDeleteAndCloseChatResult(chatId, result);
        return;
    }
    // Still pending: the deletion's result answers the request.
    chatsModel->requestDeleteChat(chatId);
}

void ChatsController::onCallbackChatDeletedForAllResult(qlonglong chatId, DeleteChatResult result)
{
    const bool ok = result == DeleteChatResult::Ok;
    if (pendingDeleteChats.remove(chatId) == 0) {
        if (ok)
            refreshTotalUnreadMessagesCount();
        return;
    }
    if (!ok) {
        emit callbackDeleteAndCloseChatResult(chatId, CloseChatResult(kChatsRelayMappedFailure));
        return;
    }
    emit callbackDeleteAndCloseChatResult(chatId, CloseChatResult::Ok);
    userMessagesModel->removeChatMessagesOfChat(chatId, false);
    refreshTotalUnreadMessagesCount();
}

void ChatsController::onCallbackChatDeletedResult(qlonglong chatId, DeleteChatResult result)
{
    const bool ok = result == DeleteChatResult::Ok;
    if (pendingDeleteChats.remove(chatId) != 0)
        emit callbackDeleteAndCloseChatResult(chatId, ok ? CloseChatResult::Ok
                                                         : CloseChatResult(kChatsRelayMappedFailure));
    else if (pendingDeleteAndLeaveChats.remove(chatId) != 0)
        emit callbackDeleteAndLeaveChatResult(chatId, ok ? LeaveChatResult::Ok
                                                         : LeaveChatResult(kChatsRelayMappedFailure));
    else if (pendingLeaveChats.remove(chatId) != 0)
        emit callbackLeaveChatResult(chatId, ok ? LeaveChatResult::Ok : LeaveChatResult(kChatsRelayMappedFailure));
    else
        emit callbackDeleteChatResult(chatId, result);
    if (ok)
        refreshTotalUnreadMessagesCount();
}

void ChatsController::onCallbackLeaveChatResult(qlonglong chatId, LeaveChatResult result)
{
    if (pendingDeleteAndLeaveChats.remove(chatId) != 0) {
        emit callbackDeleteAndLeaveChatResult(chatId, result);
        return;
    }
    // A plain leave stays pending: the chat's deletion answers it once more.
    emit callbackLeaveChatResult(chatId, result);
}

// --- the member queue --------------------------------------------------------------

void ChatsController::requestAddMembersToChat(qlonglong chatId, QList<qint64> contactIds)
{
    requestAddMembersToChatV2(chatId, chatsRelayMembersOf(contactIds));
}

void ChatsController::requestAddMembersToChatV2(qlonglong chatId, QList<ContactIdWithDescription> members)
{
    if (pendingMembersOperation != kChatsRelayMembersIdle) {
        qCWarning(lcChatsController).noquote().nospace()
            << objectName() << " requestAddMembersToChat chatId=" << chatId << " busy!";
        return;
    }
    startMembersOperation(kChatsRelayMembersAdding, chatId, members);
}

void ChatsController::requestRemoveMembersFromChat(qlonglong chatId, QList<qint64> contactIds)
{
    if (pendingMembersOperation != kChatsRelayMembersIdle) {
        qCWarning(lcChatsController).noquote().nospace()
            << objectName() << " requestRemoveMembersFromChat chatId=" << chatId << " busy!";
        return;
    }
    startMembersOperation(kChatsRelayMembersRemoving, chatId, chatsRelayMembersOf(contactIds));
}

void ChatsController::startMembersOperation(int operation, qint64 chatId,
                                            const QList<ContactIdWithDescription>& members)
{
    // Nothing to do is done at once; the queue stays idle.
    if (members.isEmpty()) {
        if (operation == kChatsRelayMembersAdding)
            emit callbackAddMembersToChat(chatId);
        else
            emit callbackRemoveMembersFromChat(chatId);
        return;
    }
    pendingMembersOperation = operation;
    pendingMembers = members;
    requestHeadOfPendingMembers(chatId);
}

void ChatsController::requestHeadOfPendingMembers(qint64 chatId)
{
    const ContactIdWithDescription& member = pendingMembers.first();
    if (pendingMembersOperation == kChatsRelayMembersAdding)
        chatsModel->requestAddMembersToChat(chatId, member);
    else
        chatsModel->requestRemoveMembersFromChat(chatId, member.contactId);
}

void ChatsController::onCallbackAddMemberToChatResult(qlonglong chatId, UpdateChatResult result)
{
    onMembersOperationResult(kChatsRelayMembersAdding, chatId, result);
}

void ChatsController::onCallbackRemoveMemberFromChatResult(qlonglong chatId, UpdateChatResult result)
{
    onMembersOperationResult(kChatsRelayMembersRemoving, chatId, result);
}

void ChatsController::onMembersOperationResult(int operation, qint64 chatId, UpdateChatResult result)
{
    const bool adding = operation == kChatsRelayMembersAdding;
    const char* const prefix =
        adding ? "onCallbackAddMemberToChatResult chatId=" : "onCallbackRemoveMemberFromChatResult chatId=";
    if (result != UpdateChatOk) {
        // The members after a failed one are not attempted.
        pendingMembers.clear();
        pendingMembersOperation = kChatsRelayMembersIdle;
        qCDebug(lcChatsController).noquote() << objectName() << prefix << chatId << ", result=" << int(result);
        return;
    }
    if (pendingMembersOperation != operation) {
        qCWarning(lcChatsController).noquote()
            << objectName() << prefix << chatId
            << (adding ? ", not in MembersAdding but result received" : ", not in MembersRemoving but result received");
        return;
    }
    if (pendingMembers.isEmpty()) {
        if (adding)
            qCWarning(lcChatsController).noquote()
                << objectName() << prefix << chatId << ", addRemoveIdsWithDescription_.empty()";
        return;
    }
    pendingMembers.removeFirst();
    if (!pendingMembers.isEmpty()) {
        requestHeadOfPendingMembers(chatId);
        return;
    }
    pendingMembersOperation = kChatsRelayMembersIdle;
    if (adding)
        emit callbackAddMembersToChat(chatId);
    else
        emit callbackRemoveMembersFromChat(chatId);
}

// --- chats -----------------------------------------------------------------------------

void ChatsController::onCallbackOpenSingleChatResult(qlonglong chatId, NewChatResult result)
{
    if (result == NewChatOk) {
        emit callbackOpenSingleChatResult(chatId);
        return;
    }
    qCDebug(lcChatsController).noquote()
        << objectName() << "onCallbackOpenSingleChatResult chatId=" << chatId << ", result=" << int(result);
}

void ChatsController::onCallbackCreateGroupChatResult(qlonglong chatId, NewChatResult result)
{
    emit callbackCreateGroupChatResult(chatId, result);
}

void ChatsController::onCallbackCreateGroupChatV3Result(qlonglong chatId, NewChatResult result)
{
    emit callbackCreateGroupChatV3Result(chatId, result);
}

void ChatsController::onCallbackChatBigAvatarLoaded(qlonglong chatId)
{
    emit callbackUpdateChatAvatar(chatId);
}

void ChatsController::onCallbackUpdateChatNameResult(qlonglong chatId, UpdateChatResult result)
{
    if (result == UpdateChatOk)
        emit callbackUpdateChatName(chatId);
    else
        qCDebug(lcChatsController).noquote()
            << objectName() << "onCallbackUpdateChatNameResult chatId=" << chatId << ", result=" << int(result);
    emit callbackUpdateChatNameResult(chatId, result);
}

void ChatsController::onCallbackUpdateChatAvatarV2Result(qlonglong chatId, UpdateChatResult result)
{
    if (result == UpdateChatOk) {
        emit callbackUpdateChatAvatar(chatId);
        qCWarning(lcChatsController).noquote()
            << objectName() << "chats controller emit callbackUpdateChatAvatar!!!!!!!!!!!!!!!!";
    } else {
        qCDebug(lcChatsController).noquote()
            << objectName() << "onCallbackUpdateChatAvatarResult chatId=" << chatId << ", result=" << int(result);
    }
    emit callbackUpdateChatAvatarV2Result(chatId, result);
}

void ChatsController::onCallbackUpdateChatNameAndAvatarV2Result(qlonglong chatId, UpdateChatResult result)
{
    if (result == UpdateChatOk)
        emit callbackUpdateChatNameAndAvatar(chatId);
    else
        qCDebug(lcChatsController).noquote() << objectName() << "onCallbackUpdateChatNameAndAvatarV2Result chatId="
                                             << chatId << ", result=" << int(result);
    emit callbackUpdateChatNameAndAvatarV2Result(chatId, result);
}

void ChatsController::onCallbackSetChatAdminResult(qlonglong chatId, SetAdminResult result)
{
    emit callbackSetChatAdminResult(chatId, result);
}

void ChatsController::onCallbackChatActivityStatusChanged(qlonglong chatId, qlonglong contactId, ChatActivity status)
{
    emit callbackChatActivityStatusChanged(chatId, contactId, status);
}

void ChatsController::onCallbackGroupChatCreated(qlonglong, qlonglong, QDateTime) {}

void ChatsController::onCallbackGroupChatAdded(qlonglong chatId)
{
    qCDebug(lcChatsController).noquote() << objectName() << "onCallbackGroupChatAdded" << "chatId:" << chatId;
    // A chat that is shown but not joined is not announced.
    bool notJoined = false;
    if (chatsModel->getChatJoined(chatId, notJoined) == 0 && notJoined)
        return;
    ChatInfoInterface* info = chatInfo();
    if (info && (info->isChatSingle(chatId) || info->isChatPrivate(chatId)))
        emit callbackSingleChatCreated(chatId);
    else
        emit callbackGroupChatCreated(chatId);
}

void ChatsController::onCallbackChatClosed(qlonglong chatId, qlonglong, QDateTime)
{
    emit callbackChatClosed(chatId);
}

void ChatsController::onCallbackChatClosedAndDeleted(qlonglong chatId)
{
    emit callbackChatClosedAndDeleted(chatId);
    refreshTotalUnreadMessagesCount();
}

void ChatsController::onCallbackKickedFromChat(qlonglong chatId, qlonglong, QDateTime)
{
    emit callbackKickedFromChat(chatId);
}

void ChatsController::onCallbackChatMembersUpdated(qlonglong chatId)
{
    emit callbackChatMembersUpdated(chatId);
}

void ChatsController::onCallbackChatNameUpdated(qlonglong chatId, qlonglong, QDateTime)
{
    emit callbackUpdateChatName(chatId);
}

void ChatsController::onCallbackChatAvatarUpdated(qlonglong chatId, qlonglong, QDateTime)
{
    emit callbackUpdateChatAvatar(chatId);
}

void ChatsController::onChatUnreadChanged(qlonglong chatId)
{
    refreshTotalUnreadMessagesCount();
    emit callbackUpdateChatUnread(chatId);
}

void ChatsController::onCallbackMemberToChatAdded(qlonglong chatId, qlonglong, qlonglong, QDateTime, bool)
{
    emit callbackAddMembersToChat(chatId);
}

void ChatsController::onCallbackMemberFromChatRemoved(qlonglong chatId, qlonglong, qlonglong, QDateTime, bool)
{
    emit callbackRemoveMembersFromChat(chatId);
}

void ChatsController::onCallbackMemberFromChatLeaved(qlonglong chatId, qlonglong contactId, QDateTime)
{
    emit callbackMemberLeftChat(chatId, contactId);
}

void ChatsController::onCallbackMemberJoined(qlonglong chatId, qlonglong contactId, QDateTime)
{
    emit callbackMemberJoined(chatId, contactId);
}

void ChatsController::onCallbackSetChatAdmin(qlonglong chatId, qlonglong contactId, qlonglong, ChatMemberRole role,
                                             QDateTime)
{
    emit callbackSetChatAdmin(chatId, contactId, role);
}

void ChatsController::onCallbackChatScreenshotTaken(qlonglong, QByteArray, QByteArray, QDateTime) {}

void ChatsController::onCallbackChatScreenshotTakenResult(qlonglong chatId, ChatScreenshonTakenResult result)
{
    emit callbackChatScreenshotTakenResult(chatId, result);
}

void ChatsController::onCallbackChatCreated(qlonglong chatId, QDateTime date)
{
    qCDebug(lcChatsController).noquote() << objectName() << "onCallbackChatCreated" << "chatId:" << chatId;
    addChatCreatedServiceMessage(chatId, date);
}

void ChatsController::onChatMuteChanged(qlonglong chatId)
{
    refreshTotalUnreadMessagesCount();
    emit callbackChatMuteChanged(chatId);
}

void ChatsController::onCallbackChatDeletedOnOtherDevice(qlonglong chatId)
{
    qCDebug(lcChatsController).noquote() << objectName() << "onCallbackChatDeletedOnOtherDevice" << chatId;
    userMessagesModel->removeChatMessagesOfChat(chatId, true);
    callModel->deleteChatCallHistoryRecords(chatId);
}

void ChatsController::onCallbackUserJoinedMessengerServiceMessageRecieved(qlonglong) {}

// --- messages --------------------------------------------------------------------------

void ChatsController::onCallbackChatMessagesResult(qlonglong chatId, qlonglong position, int count,
                                                   QList<qint64> messagesIds)
{
    emit callbackChatMessagesResult(chatId, position, count, messagesIds);
}

void ChatsController::onCallbackMessageDeliveryStatusChanged(qlonglong chatId, qlonglong messageId)
{
    emit callbackMessageDeliveryStatusChanged(messageId);
    emit callbackMessageDeliveryStatusChanged2(chatId, messageId);
    int type = 0;
    if (userMessagesModel->getMessageType(messageId, type) != UserMessagesModelInterface::Success)
        return;
    const MessageDeliveryStatusResult status = getMessageDeliveryStatus(messageId);
    if (status.code != APIResult::Ok)
        return;
    const bool read = status.value == kChatsRelayMessageRead;
    if (type == 0 && !read)
        return;
    updateUnreadCountersForMessage(chatId, messageId, false);
    if (importingAccountData && read && isGroupOrChannel(chatId))
        markMessagesAddedWhileImportingRead(chatId);
}

void ChatsController::onMessageAddedNotice(qlonglong chatId, qlonglong messageId)
{
    // Read while the model announces the message: by the time the handling
    // runs, at the end of its batch, the pack it came in is over.
    const bool haveMore = userMessagesModel->isProcessingMessagePack();
    const auto handle = [this, chatId, messageId, haveMore] { onCallbackMessageAdded(chatId, messageId, haveMore); };
    if (!userMessagesModel->beforeCommit(handle))
        QMetaObject::invokeMethod(this, handle, Qt::QueuedConnection);
}

void ChatsController::onCallbackMessageAdded(qlonglong chatId, qlonglong messageId, bool haveMore)
{
    const MessageDeliveryStatusResult status = getMessageDeliveryStatus(messageId);
    const bool known = status.code == APIResult::Ok;
    const bool read = known && status.value == kChatsRelayMessageRead;
    if (known && !read)
        updateUnreadCountersForMessage(chatId, messageId, true);
    qCDebug(lcChatsController).noquote()
        << objectName() << "onCallbackMessageAdded, messageId=" << messageId << "chatId=" << chatId;

    if (!importingAccountData) {
        // The counters above join the message's commit; the desktop hears of
        // both once it is made.
        userMessagesModel->afterCommit([this, chatId, messageId, haveMore] {
            emit callbackMessageAdded(messageId);
            emit callbackMessageAdded2(chatId, messageId);
            emit callbackMessageAdded3(chatId, messageId, haveMore);
            int anchorIndex = -1;
            const QList<qint64> previous =
                userMessagesModel->getChatMessagesIdsFromMessage(chatId, messageId, -1, 1, &anchorIndex);
            emit callbackMessageAdded4(chatId, messageId, previous.isEmpty() ? 0 : previous.first(), haveMore);
        });
        return;
    }

    // While importing nothing is announced, now or later; the service messages
    // of group chats and channels are only kept to be marked read.
    if (!isGroupOrChannel(chatId))
        return;
    const MessageTypeResult type = getMessageType(messageId);
    if (type.code == APIResult::Ok && type.value == kChatsRelayServiceMessage)
        messagesAddedWhileImporting[chatId].append(messageId);
    else if (read)
        markMessagesAddedWhileImportingRead(chatId);
}

void ChatsController::onCallbackMessagesDeleted(qlonglong chatId, QList<qint64> messagesIds, int unreadCount)
{
    ChatInfoInterface* info = chatInfo();
    if (unreadCount > 0 && info && info->addChatUnreadCounters(chatId, -unreadCount, 0)) {
        totalUnreadMessagesCount = qMax(0, totalUnreadMessagesCount - unreadCount);
        emit callbackTotalUnreadMessagesCountChanged(totalUnreadMessagesCount);
    }

    RequestResultHandler::repairDraftAfterRemoval(chatsModel.get(), chatId, messagesIds,
                                                  [this](qint64 draftChatId, const ChatDraftV2& draft) {
                                                      return updateChatDraftV2Struct(draftChatId, draft);
                                                  });

    emit callbackMessagesDeleted(messagesIds);
    emit callbackMessagesDeleted2(chatId, messagesIds);
}

void ChatsController::onCallbackMessageContentStateChanged(qlonglong chatId, qlonglong messageId)
{
    emit callbackMessageContentStateChanged(messageId);
    emit callbackMessageContentStateChanged2(chatId, messageId);
}

void ChatsController::onCallbackMessageContentProgressChanged(qlonglong chatId, qlonglong messageId)
{
    emit callbackMessageContentProgressChanged(messageId);
    emit callbackMessageContentProgressChanged2(chatId, messageId);
}

void ChatsController::onCallbackResizeDownloadingResult(qlonglong messageId, qint8 resizeNumber,
                                                        UserMessagesModelInterface::MessagesResult result)
{
    emit callbackResizeDownloadingResult(messageId, resizeNumber,
                                         result == UserMessagesModelInterface::Success ? ResizeDownloadingOk
                                                                                        : ResizeDownloadingFailed);
}

void ChatsController::onCallbackMessageEdited(qlonglong chatId, qlonglong messageId)
{
    emit callbackMessageEdited(messageId);
    emit callbackMessageEdited2(chatId, messageId);
}

// --- contacts and the core state --------------------------------------------------------

void ChatsController::onCallbackUserActivityReceived(qlonglong contactId, ChatActivity activity)
{
    qint64 chatId = 0;
    const int result = chatsModel->getSingleChatId(contactId, chatId);
    if (result != 0) {
        qCWarning(lcChatsController).noquote()
            << objectName() << "onCallbackUserActivityReceived to unexist single chat, contactId=" << contactId
            << ", result=" << result;
        return;
    }
    emit callbackChatActivityStatusChanged(chatId, contactId, activity);
}

void ChatsController::onCallbackContactChanged(qlonglong contactId, ContactChangedField field)
{
    qint64 chatId = 0;
    if (chatsModel->getSingleChatId(contactId, chatId) != 0)
        return;
    if (field == ContactChangedField::Photo)
        emit callbackUpdateChatAvatar(chatId);
    else if (field == ContactChangedField::NameOrCompany)
        emit callbackUpdateChatName(chatId);
}

void ChatsController::onCoreStateChanged(std::shared_ptr<CoreStateGeneratedInterface> state)
{
    if (!state)
        return;
    importingAccountData = state->isImportingAccountDataState();
    if (!state->isOnlineState() || !deferredJoinTimer || !deferredJoinTimer->isActive())
        return;
    // The join that waited for the connection goes now, once.
    deferredJoinTimer->stop();
    const std::function<void()> join = std::move(deferredJoinRequest);
    deferredJoinRequest = nullptr;
    if (join)
        join();
}

// --- bookkeeping of the relay ------------------------------------------------------------

void ChatsController::refreshTotalUnreadMessagesCount()
{
    const int total = chatsModel->getTotalUnreadMessagesCount();
    if (total == totalUnreadMessagesCount)
        return;
    totalUnreadMessagesCount = total;
    emit callbackTotalUnreadMessagesCountChanged(total);
}

bool ChatsController::isGroupOrChannel(qint64 chatId)
{
    const ChatTypeResult type = getChatType(chatId);
    return type.code == APIResult::Ok && (type.type == GroupChat || type.type == Channel);
}

void ChatsController::markMessagesAddedWhileImportingRead(qint64 chatId)
{
    const QList<qint64> ids = messagesAddedWhileImporting.take(chatId);
    for (const qint64 messageId : ids)
        setMessageReadStatus(messageId, true);
}

}  // namespace CoreApi
