#include "core/models/usermessagesmodel.h"

#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/models/usermessagesmodelvalues.h"
#include "core/network/deletedmessage.h"
#include "core/storages/pushmessagesstorageinterface.h"

#include <QDir>

namespace {

constexpr char kRemovalSingleChatCreatedPrefix[] = "com.zorvek.service.singlechat.created";
constexpr char kRemovalRemovedText[] = "*removed*";
constexpr char kRemovalImageType[] = "com.zorvek.imagemessage";
// The service deletes the messages for every participant.
constexpr quint32 kRemovalDeleteForEveryone = 1;
constexpr int kRemovalNoContent = 4;

}  // namespace

// --- removal on request -------------------------------------------------------------------

void UserMessagesModel::markMessagesRemoved(qint64 chatId, const QList<qint64>& ids)
{
    QList<CoreApi::MessageRemoveResultStruct> results;
    QList<qint64> removed;
    for (const qint64 id : ids) {
        const MessagePtr message = findMessage(id);
        int result = Failed;
        if (!message || message->chatId != chatId) {
            result = NotInChat;
        } else if (unstoredMessages.contains(id)) {
            // Never posted: nobody else has it, and only memory holds it.
            result = Success;
        } else if (message->type == 1 || message->type == 2) {
            // The others get a removed message; here it is hidden until deleted below.
            result = editMessageRecord(message, QString::fromLatin1(kRemovalRemovedText), {},
                                       QString::fromLatin1(CoreApi::ApiV2::kRemovedMessageType))
                         ? Success
                         : Failed;
        } else if (message->type == 3) {
            // A service entry is nobody's text to replace: it goes here only.
            result = Success;
        } else if (messagesStorage->setMessageMimeType(id, QLatin1String(CoreApi::ApiV2::kRemovedMessageHiddenType))) {
            message->content.fileMimeType = CoreApi::ApiV2::kRemovedMessageHiddenType;
            result = Success;
        }
        if (result == Success)
            removed.append(id);
        results.append({id, result});
    }
    removeMessagesLocally(chatId, removed, true);
    emit markMessagesRemovedResult(chatId, results);
}

void UserMessagesModel::deleteMessages(qint64 chatId, const QList<qint64>& ids)
{
    QList<DeletedMessage> deleted;
    QList<qint64> inChat;
    for (const qint64 id : ids) {
        const MessagePtr message = findMessage(id);
        // Another chat's message would be deleted and announced under this chat.
        if (!message || message->chatId != chatId)
            continue;
        if (!unstoredMessages.contains(id))
            deleted.append(DeletedMessage{message->senderHash, message->senderMessageId});
        inChat.append(id);
    }
    if (!deleted.isEmpty())
        messageApi->requestDeleteMessages(deleted, kRemovalDeleteForEveryone);
    removeMessagesLocally(chatId, inChat, false);
}

void UserMessagesModel::removeMessagesLocally(qint64 chatId, const QList<qint64>& ids, bool hideReceived)
{
    int removedUnread = 0;
    QList<qint64> deleted;
    QHash<SenderKey, bool> removedKeys;
    bool lastRemoved = false;
    for (const qint64 id : ids) {
        const MessagePtr message = findMessage(id);
        if (!message)
            continue;
        // An own text whose post is still unanswered: its removal goes out
        // once the answer names it (onUploadingComplete), and the row, hidden
        // till then, is what holds it.
        const bool removalAwaitsAnswer = hideReceived && message->type == 1 && message->serverMessageId <= 0
                                         && message->deliveryStatus == CoreApi::kDeliveryUploading
                                         && message->contentState == kRemovalNoContent;
        if (unstoredMessages.remove(id) > 0) {
            // No row to delete: gone once it is out of memory.
            stopFilesTransfer(id);
            removeContentFile(*message);
        } else if (!removalAwaitsAnswer && (!hideReceived || message->type != 0)) {
            if (!messagesStorage->deleteMessage(message->senderMessageId, message->senderHash))
                continue;
            stopFilesTransfer(id);
            removeContentFile(*message);
        } else {
            if (!messagesStorage->setMessageMimeType(id, QLatin1String(CoreApi::ApiV2::kRemovedMessageHiddenType)))
                continue;
            message->content.fileMimeType = CoreApi::ApiV2::kRemovedMessageHiddenType;
            removeContentFile(*message);
        }
        // Counted once it is gone: a message that stays stays unread.
        if (message->type == 0 && message->deliveryStatus == 1)
            ++removedUnread;
        deleted.append(id);
        removedKeys.insert(SenderKey(message->senderHash, message->senderMessageId), true);
        if (!lastRemoved && chatIdByLastMessageId.contains(id)) {
            forgetLastMessage(chatIdByLastMessageId.value(id));
            lastRemoved = true;
        }
    }
    if (lastRemoved)
        tellStoredLastMessage(chatId);
    clearRepliesToRemovedMessages(removedKeys);
    emit callbackMessagesDeleted(chatId, deleted, removedUnread);
}

void UserMessagesModel::tellStoredLastMessage(qint64 chatId)
{
    QList<MessagePtr> newest;
    if (messagesStorage->getChatMessagesPage(chatId, 0, 1, newest) && !newest.isEmpty()
        && !newest.first()->content.fileMimeType.startsWith(kRemovalSingleChatCreatedPrefix)) {
        // A record cached before is the one kept, and caching it again would not make it the last.
        const MessagePtr record = messagesCache.value(newest.first()->id, newest.first());
        cacheMessage(record);
        rememberAsLastMessage(record);
    }
    qint64 lastId = 0;
    if (!getChatLastMessageId(chatId, lastId))
        lastId = 0;
    emit callbackLastMessageChanged(chatId, lastId);
}

// --- deletion notices ---------------------------------------------------------------------

void UserMessagesModel::onSingleChatMessageDeletedInternal(QByteArray fromUserHash, qlonglong senderMessageId)
{
    applyMessageDeletionNotice(fromUserHash, senderMessageId,
                               "Received single chat message delete event, message not found, senderMessageId=");
}

void UserMessagesModel::onGroupChatMessageDeletedInternal(qlonglong, QByteArray fromUserHash,
                                                          qlonglong senderMessageId)
{
    applyMessageDeletionNotice(fromUserHash, senderMessageId,
                               "Received group chat message delete event, message not found, senderMessageId=");
}

void UserMessagesModel::applyMessageDeletionNotice(const QByteArray& senderHash, qint64 senderMessageId,
                                                   const char* missingText)
{
    // Looked up by its sender: a notice removes only that sender's own message.
    const MessagePtr message = findMessageBySender(senderHash, senderMessageId);
    if (message && messagesStorage->deleteMessage(senderMessageId, senderHash)) {
        // Cached, it would still be found, and stay its chat's last message
        // in the chat list.
        const auto last = lastMessageInfoByChat.constFind(message->chatId);
        const bool wasLast = last != lastMessageInfoByChat.constEnd() && last->messageId == message->id;
        stopFilesTransfer(message->id);
        removeContentFile(*message);
        chatIdByLastMessageId.remove(message->id);
        if (wasLast) {
            forgetLastMessage(message->chatId);
            tellStoredLastMessage(message->chatId);
        }
        emit callbackMessagesDeleted(message->chatId, {message->id}, 0);
        return;
    }
    qCWarning(lcUserMessagesModel).noquote() << objectName() << missingText << senderMessageId;
}

void UserMessagesModel::removeContentFile(const _Message& message)
{
    // A download still running would bring the file back when it ends.
    if (message.contentState == 2)
        stopContentDownloading(message.id);
    // Only once it is here (available): before its download the name is
    // the one its sender gave, no file of ours.
    if (message.contentState == 3)
        removeChatFile(message.chatId, message.content.contentFileName);
    // A picture's resized copies; one not downloaded names the sender's file.
    for (const MessageResizeInfo& resize : message.content.resizes) {
        if (resize.state == 2)
            removeChatFile(message.chatId, resize.path);
    }
}

void UserMessagesModel::removeChatFile(qint64 chatId, const QString& name)
{
    // Only in the message's own chat directory, whatever a record holds.
    const QString path = QDir::cleanPath(name);
    const QString dir = QStringLiteral("/.chats/") + QString::number(chatId) + QLatin1Char('/');
    if (!cryptoContainer || !path.startsWith(dir) || cryptoContainer->removeFile(path) || !cryptoContainer->fileExist(path))
        return;
    // The container keeps a file that is open (a voice message playing, a
    // file being saved): it goes once it is closed.
    openFilesToRemove.insert(path);
    if (openFileRemovalTimer && !openFileRemovalTimer->isActive())
        openFileRemovalTimer->start();
}

void UserMessagesModel::retryOpenFileRemovals()
{
    for (auto it = openFilesToRemove.begin(); it != openFilesToRemove.end();) {
        if (!cryptoContainer || !cryptoContainer->isOpen() || cryptoContainer->removeFile(*it)
            || !cryptoContainer->fileExist(*it))
            it = openFilesToRemove.erase(it);
        else
            ++it;
    }
    if (openFilesToRemove.isEmpty() && openFileRemovalTimer)
        openFileRemovalTimer->stop();
}

// --- parked work ----------------------------------------------------------------------------

void UserMessagesModel::dropChatPendingMessages(qint64 chatIdOnServer)
{
    pendingGroupChatMessages.remove(chatIdOnServer);
}

void UserMessagesModel::releaseChatPendingMessages(qint64 chatIdOnServer, bool)
{
    // Taken out first: the replay does not park again, and nothing waits.
    const QList<CoreApi::ApiV2::DownloadedMessage> parked = pendingGroupChatMessages.values(chatIdOnServer);
    pendingGroupChatMessages.remove(chatIdOnServer);
    std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    if (!parked.isEmpty() && (!info || info->getGroupChatId(chatIdOnServer) == 0)) {
        // Released without a chat here (the server does not know the group,
        // or the account is not in it): no chat could hold them.
        qCWarning(lcUserMessagesModel).noquote()
            << objectName() << "releaseChatPendingMessages, no chat for chatIdOnServer=" << chatIdOnServer
            << "parked messages dropped:" << parked.size();
    } else {
        // The multi-hash gives the latest first; they are replayed as they came.
        for (auto it = parked.crbegin(); it != parked.crend(); ++it) {
            if (!it->serviceMessageId.isEmpty())
                handleServiceMessage(*it, true);
            else if (!fromBlockedContact(*it, "releaseChatPendingMessages", true))
                chatMessageReceived(*it, true, nullptr);
        }
    }

    // The account's other device read it before it was known here.
    const auto own = unplacedOwnPointers.find(chatIdOnServer);
    if (own != unplacedOwnPointers.end()) {
        const ReadPointerData pointer = own.value();
        unplacedOwnPointers.erase(own);
        if (info && info->getGroupChatId(chatIdOnServer) != 0)
            updateStatusesByReadPointerDataInternal(pointer, nullptr);
    }

    const auto held = pendingChatChanges.find(chatIdOnServer);
    if (held == pendingChatChanges.end() || !info)
        return;
    const qint64 chatId = info->getGroupChatId(chatIdOnServer);
    const CoreApi::ApiV2::ChatChangesInfo change = held.value();
    if (chatIdOnServer != 0) {
        // Kept until the chat is known here.
        if (chatId == 0)
            return;
        pendingChatChanges.erase(held);
        applyChatChanges(change, chatId, info->takeUnreadTally(chatIdOnServer, chatId));
        return;
    }
    pendingChatChanges.erase(held);
    info->takeUnreadTally(chatIdOnServer, chatId);
    info->setChatModifiedTimestamp(chatId, change.changed);
    messageApi->updateModifiedChatsInfoTimestamp(change.changed);
}

// --- stored push messages -------------------------------------------------------------------

void UserMessagesModel::processStoredPushMessages()
{
    if (!pushMessagesStorage)
        return;
    const QList<PushMessage> records = pushMessagesStorage->getReceivedPushMessages();
    bool anyStored = false;
    for (const PushMessage& record : records) {
        if (record.chatId == 0 || record.messageId == 0 || !record.timestamp.isValid() || record.data.isEmpty())
            continue;
        const QByteArray::FromBase64Result payload =
            QByteArray::fromBase64Encoding(record.data, QByteArray::AbortOnBase64DecodingErrors);
        CoreApi::ApiV2::DecryptedPushMessage decoded;
        if (!payload || !messageApi->processPushMessage(*payload, decoded)) {
            qCDebug(lcUserMessagesModel).noquote() << objectName() << "processStoredPushMessages, not decoded:"
                                                   << record.id;
            continue;
        }
        CoreApi::ApiV2::DownloadedMessage message;
        message.attributes.mimeType =
            decoded.mimeType.isEmpty() ? QByteArray(CoreApi::ApiV2::kTextMessageType) : decoded.mimeType;
        const bool imageWithContent = message.attributes.mimeType == kRemovalImageType && !decoded.inlineData.isEmpty();
        message.attributes.text = imageWithContent ? QByteArray() : decoded.text;
        message.attributes.inlineData = decoded.inlineData;
        message.attributes.attributeFlags = decoded.attributeFlags;
        message.senderId = decoded.sender;
        message.chatId = record.chatId;
        message.senderMessageId = record.messageId;
        // Microseconds: the receiving side reads the creation time from them.
        message.messageId = record.timestamp.toMSecsSinceEpoch() * 1000;
        message.pushed = true;
        bool stored = false;
        chatMessageReceived(message, true, &stored);
        anyStored = anyStored || stored;
    }
    pushMessagesStorage->removeAll();
    if (anyStored)
        cacheMessagesMode = true;
}
