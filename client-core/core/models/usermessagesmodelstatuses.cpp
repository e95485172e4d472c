/*
 * Moves messages through their delivery and content states, keeping storage, the cached records
 * and the listeners in step. Storage is written before the record is changed, and signals go
 * through afterCommit, so a batch is announced once it is committed. Reports about single messages
 * are applied by sender and message id. Read pointers, whether made here or sent by the server, go
 * through updateStatusesByReadPointerDataInternal, which marks messages in bulk. The pointer maps
 * keep the furthest pointer by server chat id, so a pointer that came early can still be applied
 * when a message gets its server id.
 */
#include "core/models/usermessagesmodel.h"

#include "core/models/usermessagesmodelvalues.h"
#include "core/utils/dcheckmessage.h"

#include <QDateTime>

namespace {

constexpr int kUserMessagesStateDownloadable = 1;
constexpr int kUserMessagesStateDownloading = 2;
// Has to stay equal to CoreApi::kContentNone, since records and storage hold the plain number.
constexpr int kUserMessagesStateNoContent = 4;
// Pointers of kind 0 mark messages of kinds 0 and 3, kind 1 those of 1 and 2.
constexpr int kUserMessagesMarkReceived = 0;
constexpr int kUserMessagesMarkSent = 1;
constexpr int kUserMessagesUnknownPointerLine = 3935;

}  // namespace

// The ids are copied into the callback because the message may be gone by the time the commit runs
// it. Whether the message is a chat's last one is looked up inside the callback, so the answer is
// the one that holds after the commit.
void UserMessagesModel::announceDeliveryStatus(const _Message& message)
{
    messagesStorage->afterCommit([this, chatId = message.chatId, id = message.id] {
        emit callbackMessageDeliveryStatusChanged(chatId, id);
        const auto last = chatIdByLastMessageId.constFind(id);
        if (last != chatIdByLastMessageId.constEnd())
            emit callbackChatLastMessageStatusChanged(last.value(), id);
    });
}

// Read is final here: a message that has it is left alone, whatever status is asked for. A refused
// storage write returns before the record changes, so listeners hear nothing of a status that was
// not stored.
void UserMessagesModel::setMessageDeliveryStatus(const MessagePtr& message, int status)
{
    if (!message || message->deliveryStatus == CoreApi::kDeliveryRead)
        return;
    if (!messagesStorage->setMessageStatus(message->senderMessageId, message->senderHash,
                                           QDateTime::currentDateTimeUtc(), static_cast<qint8>(status)))
        return;
    message->deliveryStatus = status;
    announceDeliveryStatus(*message);
}

// A download moves only the record: going from 1 to 2 and back to 1 writes nothing, so a restart
// reads the state stored before it began. Other changes are stored too, unless the message has no
// content. With current state 4 and a request for 7, no branch is taken and the message stays at
// 4; only the downloading state may replace 4, and that in memory.
void UserMessagesModel::setMessageContentState(const MessagePtr& message, int state)
{
    if (!message)
        return;
    const int current = message->contentState;
    if (current == kUserMessagesStateDownloading && state == kUserMessagesStateDownloadable) {
        message->contentState = state;
    } else if (state == kUserMessagesStateDownloading) {
        // The downloading state is never stored.
        message->contentState = state;
    } else if (current != kUserMessagesStateNoContent) {
        message->contentState = state;
        // Replaced, not added: a state the message had before (uploading
        // again after a Retry) must be the one a restart reads.
        messagesStorage->replaceMessageContentState(message->senderMessageId, message->senderHash,
                                                    QDateTime::currentDateTimeUtc(), static_cast<qint8>(state));
    }
    // Reaching the state without content is stored but not signalled. Any other resulting state is
    // signalled, even when it equals the previous one.
    if (message->contentState != kUserMessagesStateNoContent) {
        messagesStorage->afterCommit([this, chatId = message->chatId, id = message->id] {
            emit callbackMessageContentStateChanged(chatId, id);
        });
    }
}

// Registers a second write for the case that the surrounding batch is not stored. The callback
// shares the message record, so it writes the states as they are when it runs, not as they were at
// registration. The model is held through a QPointer because it may be destroyed first. The writes
// form a batch of their own, whose failure is logged.
void UserMessagesModel::keepStatesAfterRollback(const MessagePtr& message)
{
    messagesStorage->ifNotStored([model = QPointer<UserMessagesModel>(this), message] {
        if (!model)
            return;
        LocalMessagesStorageInterface& storage = *model->messagesStorage;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        storage.beginBatchTransaction();
        storage.setMessageStatus(message->senderMessageId, message->senderHash, now,
                                 static_cast<qint8>(message->deliveryStatus));
        if (!message->edited)
            storage.setMessageDateTime(message->id, message->dateTime);
        // The downloading state is left out because it lives in memory only; stored, it would show
        // after a restart a download that nobody is running.
        if (message->contentState != kUserMessagesStateNoContent
            && message->contentState != kUserMessagesStateDownloading)
            storage.replaceMessageContentState(message->senderMessageId, message->senderHash, now,
                                               static_cast<qint8>(message->contentState));
        if (!storage.endBatchTransaction())
            qCCritical(lcUserMessagesModel).noquote()
                << model->objectName() << "the states of a message were not stored again, id:" << message->id;
    });
}

// Applies a list of status reports in one transaction, so their signals are sent after the commit.
// A report whose message is not found is kept in the cache and also written to storage, which
// needs only the sender and the message id.
void UserMessagesModel::onMessageStatusesReceivedNotify(QList<CoreApi::ApiV2::MessageStatusV2> statuses)
{
    messagesStorage->transaction();
    for (const CoreApi::ApiV2::MessageStatusV2& report : qAsConst(statuses)) {
        const MessagePtr message = findMessageBySender(report.statusUser, report.statusMessageId);
        if (!message) {
            // Held until the message arrives; the oldest report makes room.
            if (messageStatusesCache.size() >= maxCachedStatuses) {
                auto earliest = messageStatusesCache.begin();
                for (auto it = messageStatusesCache.begin(); it != messageStatusesCache.end(); ++it) {
                    if (it->statusTime < earliest->statusTime)
                        earliest = it;
                }
                messageStatusesCache.erase(earliest);
            }
            messageStatusesCache.insert(SenderKey(report.statusUser, report.statusMessageId), report);
            messagesStorage->setMessageStatus(report.statusMessageId, report.statusUser, report.statusTime,
                                              static_cast<qint8>(report.deliveryStatus));
            continue;
        }
        const int old = message->deliveryStatus;
        const int status = report.deliveryStatus;
        // Drops reports that change nothing or lead backwards. A message of kind 0 accepts only
        // Read, Read is never left, and Delivered does not fall back to Uploaded. So when
        // Delivered overtakes Uploaded, the late Uploaded report is ignored.
        if (status == old || (message->type == 0 && status != CoreApi::kDeliveryRead) || old == CoreApi::kDeliveryRead
            || (old == CoreApi::kDeliveryDelivered && status == CoreApi::kDeliveryUploaded))
            continue;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (!messagesStorage->setMessageStatus(message->senderMessageId, message->senderHash, now,
                                               static_cast<qint8>(status)))
            continue;
        // Delivered is accepted as well, because a message may go there straight from Uploading
        // when the Uploaded report is late or absent.
        if (old == CoreApi::kDeliveryUploading
            && (status == CoreApi::kDeliveryUploaded || status == CoreApi::kDeliveryDelivered)) {
            // A sent message becomes its chat's newest when the server took it.
            const auto last = lastMessageInfoByChat.find(message->chatId);
            // The time of acceptance is compared and kept, not the date of the message. A message
            // that waited long to be sent thus still moves to the top of its chat, unless the
            // entry there carries a later time.
            if (last == lastMessageInfoByChat.end() || last->dateTime < now) {
                lastMessageInfoByChat.insert(message->chatId, LastMessageInfo{message->id, now});
                chatIdByLastMessageId.insert(message->id, message->chatId);
                messagesStorage->afterCommit([this, chatId = message->chatId, id = message->id] {
                    emit callbackLastMessageChanged(chatId, id);
                });
            }
        }
        message->deliveryStatus = status;
        announceDeliveryStatus(*message);
    }
    messagesStorage->commit();
}

void UserMessagesModel::updateStatusesByReadPointerData(ReadPointerData readPointerData)
{
    updateStatusesByReadPointerDataInternal(readPointerData, nullptr);
}

// Applies one read pointer: remembers it, finds the local chat, decides whether received or sent
// messages are meant, marks them in storage and then brings the cached records along.
// currentUpdated, when given, turns true only if an own pointer went further than the one
// remembered, which tells callers whether the server has to hear of it.
void UserMessagesModel::updateStatusesByReadPointerDataInternal(ReadPointerData pointer, bool* currentUpdated)
{
    if (currentUpdated)
        *currentUpdated = false;
    if (pointer.pointerType == ReadPointerData::OwnPointer) {
        const auto stored = ownReadPointers.constFind(pointer.chatIdOnServer);
        // With 120 remembered, a pointer to 100 or to 120 again leaves the map and currentUpdated
        // alone, and one to 121 replaces it. The marking below runs in either case.
        if (stored == ownReadPointers.constEnd() || stored->lastReadMessageId < pointer.lastReadMessageId) {
            ownReadPointers.insert(pointer.chatIdOnServer, pointer);
            if (currentUpdated)
                *currentUpdated = true;
        }
    }
    std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    qint64 chatId = pointer.localChatId;
    if (chatId == 0 && info) {
        chatId = info->getGroupChatId(pointer.chatIdOnServer);
        // A one-to-one chat opened on a received message never learns the
        // server's id of it, so another reader's pointer under an id unknown
        // here is of the chat with that reader, when that chat has no id.
        if (chatId == 0 && pointer.pointerType == ReadPointerData::ServerPointer
            && !pointer.readerLoginHash.isEmpty() && pointer.readerLoginHash != contactsModel->getMyHash()) {
            const qint64 single = info->findSingleChatIdByLoginHash(pointer.readerLoginHash);
            if (single != 0 && info->getChatIdOnServer(single) == 0)
                chatId = single;
        }
    }
    if (chatId == 0 && pointer.chatIdOnServer != 0 && pointer.pointerType == ReadPointerData::ServerPointer
        && pointer.readerLoginHash == contactsModel->getMyHash()) {
        // Applied once the chat has that id here.
        const auto kept = unplacedOwnPointers.constFind(pointer.chatIdOnServer);
        if (kept == unplacedOwnPointers.constEnd() || kept->lastReadMessageId < pointer.lastReadMessageId)
            unplacedOwnPointers.insert(pointer.chatIdOnServer, pointer);
    }
    qint64 lastId = 0;
    getChatLastMessageId(chatId, lastId);

    int kind = 0;
    // The reader decides which side is marked. When the account itself has read, received messages
    // become read; when somebody else has, the messages sent from here do. A server pointer can be
    // either, so its login hash is compared with the account's own.
    switch (pointer.pointerType) {
    case ReadPointerData::OwnPointer:
        kind = kUserMessagesMarkReceived;
        break;
    case ReadPointerData::MemberPointer:
        kind = kUserMessagesMarkSent;
        break;
    case ReadPointerData::ServerPointer:
        kind = pointer.readerLoginHash == contactsModel->getMyHash() ? kUserMessagesMarkReceived
                                                                    : kUserMessagesMarkSent;
        break;
    default:
        // Whose pointer it is cannot be told: nothing is marked.
        DCheckMessage("usermessagesmodel", kUserMessagesUnknownPointerLine).stream()
            << "Unhandled ReadPointerData::PointerType";
        return;
    }
    // Kept even when nothing can be marked yet: the pointer may arrive before a sent message has
    // its server id, and onServerMessageIdRecieved looks here for it.
    if (kind == kUserMessagesMarkSent) {
        const auto stored = peerReadPointers.constFind(pointer.chatIdOnServer);
        if (stored == peerReadPointers.constEnd() || stored->lastReadMessageId < pointer.lastReadMessageId)
            peerReadPointers.insert(pointer.chatIdOnServer, pointer);
    }

    QList<qint64> marked;
    // A zero id means the pointer's message has no server number, so its date is the boundary
    // instead. The chat's last read server id is then left as it is, there being no number to
    // store.
    if (pointer.lastReadMessageId != 0) {
        messagesStorage->updateReadStatusWithReadPtr(chatId, pointer.readerLoginHash, pointer.lastReadMessageId,
                                                     &marked, kind);
        if (kind == kUserMessagesMarkReceived && info)
            info->setChatLastReadServerMessageId(chatId, pointer.lastReadMessageId);
    } else {
        messagesStorage->updateReadStatusWithDateTime(chatId, pointer.messageDateTime, &marked, kind);
    }
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "updateStatusesByReadPointerDataInternal"
                                           << "localChatId:" << pointer.localChatId << "chatIdOnServer"
                                           << pointer.chatIdOnServer << "lastReadMessageId:"
                                           << pointer.lastReadMessageId;

    // Storage has already marked the whole range, so only records held in the cache need the new
    // status. Ids that are not cached are passed over and not loaded for this.
    for (qint64 id : qAsConst(marked)) {
        const MessagePtr message = messagesCache.value(id);
        if (!message)
            continue;
        message->deliveryStatus = CoreApi::kDeliveryRead;
        const bool last = chatIdByLastMessageId.contains(id);
        // Inside a batch told once the marks are committed.
        messagesStorage->afterCommit([this, chatId, id, last] {
            emit callbackMessageDeliveryStatusChanged(chatId, id);
            if (last)
                emit callbackChatLastMessageStatusChanged(chatId, id);
        });
        if (!last)
            continue;
        // The counters are cleared when the chat's last message is among the received ones just
        // marked. A pointer into the middle of the chat leaves them alone.
        if (kind == kUserMessagesMarkReceived && info)
            info->setChatUnreadCounters(message->chatId, 0, 0, {});
    }
}

// Fills both the server id and the date, so the pointer works either way: a message numbered 57 is
// marked by id, while one still holding -1 gives 0 and is marked by date.
ReadPointerData UserMessagesModel::ownReadPointerFor(const _Message& message, int pointerType)
{
    std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    ReadPointerData pointer;
    pointer.localChatId = message.chatId;
    pointer.messageDateTime = message.dateTime;
    pointer.chatIdOnServer = info ? info->getChatIdOnServer(message.chatId) : 0;
    pointer.readerLoginHash = contactsModel->getMyHash();
    // A message not on the server yet reads as a date pointer.
    pointer.lastReadMessageId = message.serverMessageId > 0 ? message.serverMessageId : 0;
    pointer.pointerType = pointerType;
    return pointer;
}

// Marking as read goes through a read pointer at the message, so earlier messages can be marked
// along with it. The server is told only when an own pointer moved, hence not for sent messages.
// Marking as unread concerns this message alone and sets it to Delivered.
int UserMessagesModel::setMessageReadStatus(qint64 messageId, bool read)
{
    const MessagePtr message = findMessage(messageId);
    if (!message)
        return NoSuchMessage;
    if (read && message->deliveryStatus != CoreApi::kDeliveryRead) {
        const bool received = message->type == 0 || message->type == 3;
        const ReadPointerData pointer =
            ownReadPointerFor(*message, received ? ReadPointerData::OwnPointer : ReadPointerData::MemberPointer);
        bool moved = false;
        updateStatusesByReadPointerDataInternal(pointer, &moved);
        if (moved)
            messageApi->updateChatLastReadPtr(pointer.chatIdOnServer, pointer.lastReadMessageId);
        return Success;
    }
    // With read set, only a message that is already read gets this far, and it returns at once.
    // The write below therefore serves marking as unread, and it bypasses setMessageDeliveryStatus
    // because that refuses to leave Read.
    const int target = read ? CoreApi::kDeliveryRead : CoreApi::kDeliveryDelivered;
    if (message->deliveryStatus == target)
        return Success;
    if (!messagesStorage->setMessageStatus(message->senderMessageId, message->senderHash,
                                           QDateTime::currentDateTimeUtc(), static_cast<qint8>(target)))
        return Failed;
    message->deliveryStatus = target;
    announceDeliveryStatus(*message);
    return Success;
}

// Reads the chat up to its newest message that has a server id. Returns false when there is no
// such message, since the server could not be given a position.
bool UserMessagesModel::readChatUnreadMessages(qint64 chatId)
{
    std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    // Chats with this flag only have their counters changed: no pointer is built and no message is
    // marked.
    if (info && info->getChatFlag11(chatId)) {
        info->setChatUnreadCounters(chatId, 0, -1, {});
        return true;
    }
    qint64 lastId = 0;
    if (!getChatLastMessageId(chatId, lastId)) {
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "readChatUnreadMessages"
                                               << "No last message id - no status update";
        return false;
    }
    MessagePtr message = findMessage(lastId);
    if (!message) {
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "readChatUnreadMessages"
                                               << "No last message - no status update";
        return false;
    }
    // New records hold -1 until the server has numbered them: step back over
    // every message without a server id.
    while (message->serverMessageId <= 0) {
        // If the newest message holds -1 and the one before it 41, the walk stops at 41 and the
        // pointer is made there. Running out of earlier messages ends it too, and the check after
        // the loop then gives up.
        const QList<qint64> previous = getChatMessagesIdsFromMessage(chatId, message->id, -1, 1, nullptr);
        const MessagePtr earlier = previous.isEmpty() ? nullptr : findMessage(previous.first());
        if (!earlier)
            break;
        message = earlier;
    }
    if (message->serverMessageId <= 0) {
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "readChatUnreadMessages"
                                               << "Last message id is Zero - no status update";
        return false;
    }
    const ReadPointerData pointer = ownReadPointerFor(*message, ReadPointerData::OwnPointer);
    bool moved = false;
    updateStatusesByReadPointerDataInternal(pointer, &moved);
    if (moved)
        messageApi->updateChatLastReadPtr(pointer.chatIdOnServer, message->serverMessageId);
    return true;
}

void UserMessagesModel::onServerMessageIdRecieved(qlonglong messageId, qlonglong serverMessageId)
{
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "onServerMessageIdRecieved"
                                           << "messageId:" << messageId << "serverMessageId:" << serverMessageId;
    // Read before the id is stored: a record loaded afterwards would have it.
    const MessagePtr message = findMessage(messageId);
    messagesStorage->addServerMessageId(messageId, serverMessageId);
    // The service holds the message under this id whatever the commit does:
    // without it a restart could neither edit the message nor place it.
    messagesStorage->ifNotStored([model = QPointer<UserMessagesModel>(this), messageId, serverMessageId] {
        if (model && !model->messagesStorage->addServerMessageId(messageId, serverMessageId))
            qCCritical(lcUserMessagesModel).noquote()
                << model->objectName() << "the server id of a message was not stored again, id:" << messageId;
    });
    if (!message)
        return;
    // Has to be tested before the new id is assigned, as the assignment erases the sign that the
    // edit was made while the server could not yet be told which message it concerns.
    if (message->serverMessageId <= 0 && message->edited)
        editsHeldForServerId.insert(message->id);
    message->serverMessageId = serverMessageId;
    std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    const qint64 chatIdOnServer = info ? info->getChatIdOnServer(message->chatId) : 0;
    // Catches up with a pointer that came before the number. If a peer has read up to 205 and this
    // message becomes 203, it is marked read now; as 206 it would wait for the next pointer.
    const auto peers = peerReadPointers.constFind(chatIdOnServer);
    if (peers != peerReadPointers.constEnd() && peers->lastReadMessageId >= serverMessageId)
        updateStatusesByReadPointerDataInternal(peers.value(), nullptr);
    // The account's own read position is moved to the new id as well, and the server is told only
    // when the chat info accepts the move.
    if (info && info->setChatLastReadServerMessageId(message->chatId, serverMessageId))
        messageApi->updateChatLastReadPtr(chatIdOnServer, serverMessageId);
}
