/*
 * Turns what the service delivers into stored, cached and announced messages. A live message is
 * gathered into a pack or handled at once, then goes through processMessage, which stops
 * duplicates, parks messages of unknown group chats and passes ordinary ones to
 * chatMessageReceived; history pages and chat changes get there without a pack. Announcements of
 * new received messages are queued on the storage batch, so that they keep in step with its
 * commit. The caches are filled before that commit, so when a pack or a set of chat changes is not
 * stored, forgetUnstoredMessages takes its messages out again.
 */
#include "core/models/usermessagesmodel.h"

#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/models/messagebody.h"
#include "core/models/senderfilename.h"
#include "core/storages/filenameutils.h"
#include "messenger/text/textentity.h"

#include <QDataStream>
#include <QPointer>

#include <limits>

namespace {

constexpr quint64 kUserMessagesMicrosecondsFrom = 4070908800000ULL;

// chatMessageReceived rewrites a readable v4 notice from another user to the plain type below, so
// later code meets one form of it.
constexpr char kUserMessagesGroupCreatedV4[] = "com.zorvek.service.groupchat.created.v4";
constexpr char kUserMessagesGroupCreated[] = "com.zorvek.service.groupchat.created";

// The creator and the name of a new group chat from its creation notice; the
// fields after them are read through so that a cut notice shows as an error.
bool userMessagesReadGroupCreated(const QByteArray& body, QByteArray& creatorHash, QString& chatName)
{
    // The fields have to be read in this order and with the record's stream version; number and
    // bytes are read just to move past them.
    QDataStream stream(body);
    stream.setVersion(CoreApi::ApiV2::kRecordStreamVersion);
    qint64 number = 0;
    QByteArray bytes;
    stream >> creatorHash >> number >> chatName >> bytes;
    // On a false result creatorHash and chatName may already hold part of the data, so the caller
    // may use them only after true.
    if (stream.status() != QDataStream::Ok)
        return false;
    qint32 count = 0;
    stream >> count;
    // The count comes from the notice itself, so the loop also stops at the first failed read: a
    // count of 1000000 with two members present ends after the third pass. A negative count reads
    // nothing.
    for (qint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        qint8 role = 0;
        QByteArray memberHash;
        QByteArray memberData;
        stream >> memberHash >> role >> memberData;
    }
    // A broken member list is dropped; the chat name is still good.
    stream.resetStatus();
    return true;
}

}  // namespace

QDateTime UserMessagesModel::creationTime(quint64 storageFileName)
{
    // Values from the threshold up are taken as microseconds and smaller ones as milliseconds:
    // 1700000000000000 is divided to 1700000000000, and 1700000000000 is used as it stands, so
    // both give the same time.
    const quint64 msecs = storageFileName >= kUserMessagesMicrosecondsFrom ? storageFileName / 1000 : storageFileName;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC);
}

void UserMessagesModel::parseMessageBody(const QByteArray& body, const QList<QPair<QByteArray, qint64>>& downloadFiles,
                                         const QByteArray& typeIdentifier, NewMessageInfo& info,
                                         MessageContentInfo& content)
{
    // The reader asks for contacts through callbacks and so needs no contacts model of its own. It
    // fills info and content in place; a tag it does not know comes back as its result, is logged,
    // and does not stop the message.
    CoreApi::MessageBodyContacts contacts;
    contacts.byHash = [this](const QByteArray& hash) {
        const ContactIdAndName contact = contactsModel->getContactIdAndNameByHash(hash);
        return CoreApi::TextEntity::MentionContact{contact.contactId, contact.displayName};
    };
    contacts.myContactId = [this] { return contactsModel->getMyContactId(); };
    const std::optional<qint8> unknownTag =
        CoreApi::readMessageBody(body, downloadFiles, typeIdentifier, contacts, info, content);
    if (unknownTag)
        qCWarning(lcUserMessagesModel).noquote() << objectName() << "Unknown message service data type:" << *unknownTag;
}

// --- live messages ----------------------------------------------------------------

namespace {

constexpr char kUserMessagesVoiceType[] = "com.zorvek.voicemessage";
// The test is for more than this number, so the hundredth gathered message sends the pack on its
// way.
constexpr int kUserMessagesPackLimit = 99;

// Service messages of group chats that may arrive before their chat is known.
bool userMessagesOpensGroupChat(const QByteArray& type)
{
    // processMessage does not park these types with the messages of unknown chats: held back until
    // their chat is known, they could not help to make it known.
    return type == "com.zorvek.service.groupchat.created" || type == "com.zorvek.service.groupchat.created.v4"
        || type == "com.zorvek.service.groupchat.youareadded.v3" || type == "com.zorvek.service.groupchat.closed.v2";
}

}  // namespace

void UserMessagesModel::onMessageReceivedNotify(qulonglong fileNumber, CoreApi::ApiV2::DownloadedMessage message,
                                                bool haveMore)
{
    const QByteArray& type = message.attributes.mimeType;
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "onMessageReceivedNotify"
                                           << "server chatId:" << message.chatId << type;
    // A message that is not stored here still ends the pack it closes.
    const auto endPackUnlessMore = [this, haveMore] {
        if (!haveMore)
            onReceivedBatchEnded();
    };
    // Blocked senders and voice messages without their file are sorted out before the pack is
    // touched. Both ways out have to call endPackUnlessMore, or messages gathered earlier would be
    // left without their closing call.
    if (fromBlockedContact(message, "onMessageReceivedNotify")) {
        endPackUnlessMore();
        return;
    }
    if (type == kUserMessagesVoiceType) {
        if (!message.isFileDownload) {
            qCDebug(lcUserMessagesModel).noquote() << objectName() << "request full voice message "
                                                   << message.contentSize;
            // A voice message comes first without its file: it is kept aside, its file is
            // requested, and nothing is stored yet. When it returns with isFileDownload set, it is
            // taken out of the table and goes on like other messages.
            pendingVoiceMessages.insert(message.senderMessageId, message);
            std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
            bool created = false;
            // The local chat id travels with the request in fileValue5 and is 0 when the chat info
            // is gone. A server chat id of 0 means a one-to-one chat, which is found by its
            // sender.
            const qint64 chatId = !info ? 0
                                  : message.chatId != 0 ? info->getGroupChatId(message.chatId)
                                                        : info->getSingleChatIdByLoginHash(message.senderId, created);
            CoreApi::ApiV2::DownloadedMessage download = message;
            download.fileValue5 = chatId;
            messageApi->requestDownload(download);
            endPackUnlessMore();
            return;
        }
        pendingVoiceMessages.remove(message.senderMessageId);
    }

    if (haveMore) {
        packInProgress = true;
        pendingPack.append(message);
        if (pendingPack.size() > kUserMessagesPackLimit) {
            if (packTimer)
                packTimer->stop();
            // Passing false leaves packInProgress set, as more messages are to follow.
            processPack(false);
        } else if (packTimer && !packTimer->isActive()) {
            // The timer is started by the first message and left alone by the next ones, so the
            // wait counts from the start of the pack and a steady stream cannot put it off.
            packTimer->start(kPackTimeoutMs);
        }
        return;
    }
    if (packTimer)
        packTimer->stop();
    if (pendingPack.isEmpty()) {
        // The flag is cleared before the message is processed, because chatMessageReceived copies
        // it into the announcement.
        packInProgress = false;
        processMessage(static_cast<qint64>(fileNumber), message, false);
        return;
    }
    pendingPack.append(message);
    processPack(true);
}

void UserMessagesModel::onReceivedBatchEnded()
{
    if (pendingPack.isEmpty())
        return;
    // The timer is stopped first, so that it does not fire later for a pack already processed.
    if (packTimer)
        packTimer->stop();
    processPack(true);
}

bool UserMessagesModel::fromBlockedContact(const CoreApi::ApiV2::DownloadedMessage& message, const char* where,
                                           bool chatKnown)
{
    // Besides giving its answer, this records the key of a dropped live message in
    // droppedWhileBlocked. A chat's last message is dropped just when that key is found, so the
    // live delivery has to pass through here before the other one for the two to be matched.
    if (!contactsModel->isContactBlockedByHash(message.senderId))
        return false;
    // A live one-to-one message names no chat; a chat's last message names
    // it by its server id. A history page is left alone: whether he was
    // blocked when he wrote is not known, and a page whose texts were all
    // dropped would end the scrolling back there. So is a last message whose
    // live delivery was not dropped here: he may have written it before the
    // block, and the history keeps it.
    const SenderKey key(message.senderId, message.senderMessageId);
    if (message.chatId != 0) {
        if (!chatKnown || !droppedWhileBlocked.contains(key))
            return false;
        const std::shared_ptr<ChatInfoInterface> chats = chatInfo.get();
        const qint64 chatId = chats ? chats->getGroupChatId(message.chatId) : 0;
        if (chatId == 0 || !chats->isChatSingle(chatId))
            return false;
    } else {
        droppedWhileBlocked.insert(key);
    }
    qCDebug(lcUserMessagesModel).noquote() << objectName() << where
                                           << "message from blocked contact received, senderHash="
                                           << message.senderId.toHex();
    return true;
}

void UserMessagesModel::onLastMessageReceivedNotify(qulonglong, CoreApi::ApiV2::DownloadedMessage message)
{
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "UserMessagesModel::onLastMessageReceivedNotify"
                                           << "serverChatId:" << message.chatId;
    std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    if (info && info->getGroupChatId(message.chatId) != 0) {
        // The chat is known here, hence the true argument. A message that is not dropped is stored
        // without being announced as new.
        if (!fromBlockedContact(message, "onLastMessageReceivedNotify", true))
            chatMessageReceived(message, false, nullptr);
        return;
    }
    // The message is kept before the signal is sent, so a listener that makes the chat known at
    // once can already find it.
    pendingGroupChatMessages.insert(message.chatId, message);
    emit callbackMessageFromUnknownGroupChat(message.chatId);
}

void UserMessagesModel::processPack(bool last)
{
    QMutexLocker locker(&packMutex);
    // This is tested under the lock, because an earlier call may have taken the pack already.
    if (pendingPack.isEmpty())
        return;
    // The pack is written as one transaction, and what its messages queue with afterCommit waits
    // until that is committed.
    messagesStorage->beginBatchTransaction();
    messagesStorage->transaction();
    packInProgress = true;
    // Taken out first: a message of the pack may start a new one.
    const QList<CoreApi::ApiV2::DownloadedMessage> pack = std::exchange(pendingPack, {});
    // The callback gets its own copy of the pack and a guarded pointer, as it may run when this
    // method has returned or the model is gone.
    messagesStorage->ifNotStored([model = QPointer<UserMessagesModel>(this), pack] {
        if (model)
            model->forgetUnstoredMessages(pack);
    });
    for (int i = 0; i < pack.size(); ++i) {
        // The flag is cleared just for the final message of a closing pack: of three messages, 0
        // and 1 are announced as part of a pack and 2 is not. With last false all three are, since
        // more are to come.
        if (last && i == pack.size() - 1)
            packInProgress = false;
        processMessage(pack.at(i).fileServerMessageId, pack.at(i), true);
    }
    messagesStorage->commit();
    messagesStorage->endBatchTransaction();
}

void UserMessagesModel::forgetUnstoredMessages(const QList<CoreApi::ApiV2::DownloadedMessage>& messages)
{
    // Cached, a message the rollback took would pass for stored: the same
    // message delivered again (a page of its chat, a download restored at
    // the next start) would be skipped, and it would be lost.
    const QByteArray own = contactsModel->getMyHash();
    QList<qint64> lastForgotten;
    for (const CoreApi::ApiV2::DownloadedMessage& message : messages) {
        QList<QByteArray> senders{message.senderId};
        // processMessage looks for our own one-to-one messages under the peer's hash, so both keys
        // are tried here.
        if (message.senderId == own)
            senders.append(ownMessagePeer(message.receivers, own));
        for (const QByteArray& sender : qAsConst(senders)) {
            const auto it = messagesCacheBySender.find(SenderKey(sender, message.senderMessageId));
            if (it == messagesCacheBySender.end())
                continue;
            const MessagePtr cached = it.value();
            // Storage decides: a message found there by its id was stored after all and stays
            // cached. The record filled by this read is thrown away.
            if (messagesStorage->getMessageById(cached->id, makeMessageRecord()))
                continue;
            qCWarning(lcUserMessagesModel).noquote()
                << objectName() << "forgetUnstoredMessages, message not stored, forgotten until delivered again, id:"
                << cached->id;
            // The record was copied out of the iterator above, because the erase ends it. Both
            // caches and the order list have to lose the entry together, or a look-up by local id
            // would still find the message.
            messagesCacheBySender.erase(it);
            messagesCache.remove(cached->id);
            messagesCacheOrder.removeAll(cached->id);
            // The chat is noted once and told after the loop, so it gets a single update however
            // many of its messages went.
            if (chatIdByLastMessageId.contains(cached->id)) {
                forgetLastMessage(cached->chatId);
                if (!lastForgotten.contains(cached->chatId))
                    lastForgotten.append(cached->chatId);
            }
        }
    }
    // The chat list was told of them as they were cached: its previews go
    // back to what is stored.
    for (const qint64 chatId : qAsConst(lastForgotten))
        tellStoredLastMessage(chatId);
}

void UserMessagesModel::processMessage(qint64, const CoreApi::ApiV2::DownloadedMessage& message, bool)
{
    const QByteArray& type = message.attributes.mimeType;
    // The peer takes the sender's place just for a message of our own that names no chat; if the
    // peer cannot be told, the sender's hash stays.
    QByteArray lookupHash = message.senderId;
    if (message.chatId == 0 && message.senderId == contactsModel->getMyHash()) {
        const QByteArray peer = ownMessagePeer(message.receivers, message.senderId);
        if (!peer.isEmpty()) {
            lookupHash = peer;
        } else {
            qCWarning(lcUserMessagesModel).noquote()
                << objectName() << "processMessage, single chat message, but receiverLogins.size()=="
                << message.receivers.size();
        }
    }
    std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    // A message already known is not added again. A second delivery matters when it brings the
    // file, which then completes the stored message.
    if (const MessagePtr known = findMessageBySender(message.senderId, message.senderMessageId)) {
        if (message.isFileDownload)
            completeContent(known, message);
        return;
    }

    if (message.chatId != 0 && (!info || info->getGroupChatId(message.chatId) == 0)
        && !userMessagesOpensGroupChat(type)) {
        pendingGroupChatMessages.insert(message.chatId, message);
        emit callbackMessageFromUnknownGroupChat(message.chatId);
        return;
    }
    if (type.startsWith(CoreApi::ApiV2::kServiceMessageTypePrefix)) {
        handleServiceMessage(message, true);
        return;
    }
    // The message's batch stays open for its statuses and content here, and
    // the writes of its announcement (the chat's unread counters) end it: one
    // commit, which what they tell follows.
    bool batchHeld = false;
    // The last argument says that the look-up above found nothing, so chatMessageReceived does not
    // repeat it and takes the message as new. When batchHeld comes back true, the batch opened
    // there is still open and is ended at the bottom of this method; a return added in between
    // would leave it open.
    chatMessageReceived(message, true, nullptr, &batchHeld, true);
    const MessagePtr stored = findMessageBySender(lookupHash, message.senderMessageId);
    if (stored) {
        // Our own messages and those with status 2 are not marked unread; in a private chat they
        // are given status 2. A message from someone else with another status goes through
        // setMessageReadStatus with false.
        if (stored->contactId == contactsModel->getMyContactId() || stored->deliveryStatus == 2) {
            if (info && info->isChatPrivate(stored->chatId))
                setMessageDeliveryStatus(stored, 2);
        } else {
            setMessageReadStatus(stored->id, false);
        }
        if (message.isFileDownload)
            completeContent(stored, message);
    }
    if (batchHeld)
        messagesStorage->endBatchTransaction();
}

void UserMessagesModel::completeContent(const MessagePtr& message, const CoreApi::ApiV2::DownloadedMessage& download)
{
    // Removed while its file came: the file goes, or it would be back in
    // the chat's files with no message to show it.
    const QByteArray& type = message->content.fileMimeType;
    if (type == CoreApi::ApiV2::kRemovedMessageType || type == CoreApi::ApiV2::kRemovedMessageHiddenType) {
        qCWarning(lcUserMessagesModel).noquote()
            << objectName() << "completeContent, the message was removed, its file dropped, id:" << message->id;
        removeChatFile(message->chatId, download.filePath);
        return;
    }
    const int resizeNumber = download.resizeNumber;
    QString linked;
    // A negative number means that a whole file came and not one size of an image. A number past
    // the end of the list is ignored, so nothing is written outside it.
    if (resizeNumber >= 0) {
        if (resizeNumber >= message->content.resizes.size())
            return;
        MessageResizeInfo& resize = message->content.resizes[resizeNumber];
        resize.path = download.filePath;
        // Of three sizes, 0 and 1 store their path and state, are announced and return; 2 is the
        // last and goes on to complete the message itself.
        const bool lastResize = resizeNumber + 1 == message->content.resizes.size();
        if (lastResize && cryptoContainer) {
            // The largest resize is the message's file: linked into the chat's
            // directory under the sender's name, made safe and unique.
            const QString dir = QStringLiteral("/.chats/") + QString::number(message->chatId);
            if (!cryptoContainer->pathExist(dir))
                cryptoContainer->createDirectory(dir);
            linked = dir + QLatin1Char('/') + CoreApi::safeSenderFileName(message->content.contentFileName);
            // The name is numbered on until it is free, so a second file of the same name does not
            // take the place of the first.
            while (cryptoContainer->fileExist(linked))
                linked = CoreApi::makeNextNumberedFileName(linked);
            // If the link cannot be made the name is emptied again, and the message points at the
            // downloaded file instead.
            if (!cryptoContainer->makeHardLink(download.filePath, linked))
                linked.clear();
        }
        resize.state = 2;
        // State and path are handed to storage before the announcement is queued, so a listener
        // that reads the size back finds it done.
        messagesStorage->setMessageResizeState(message->id, static_cast<qint8>(resizeNumber), 2, resize.path);
        if (!lastResize) {
            announceResizeDownloaded(*message, resizeNumber);
            return;
        }
    }

    message->content.contentFileName = linked.isEmpty() ? download.filePath : linked;
    // The plain file's size: the transfer size is the encrypted one.
    qint64 size = download.contentSize;
    if (cryptoContainer) {
        const CoreApi::FileInt64Result plain = cryptoContainer->getFileSize(message->content.contentFileName);
        // The container's answer counts when its status is 0; otherwise the transfer size stays as
        // the nearest value at hand.
        if (plain.status == 0)
            size = plain.value;
    }
    message->content.contentFileSize = size;
    messagesStorage->setMessageContentFileSize(message->id, static_cast<quint64>(size));
    messagesStorage->setMessageContentFileName(message->id, message->content.contentFileName);
    const qint64 sourceId = contactsModel->getContactIdByHash(message->senderHash);
    if (cryptoContainer) {
        // The attributes tie the file back to its sender and message. They are set on the final
        // path, so the link has to be settled before this.
        const QString& path = message->content.contentFileName;
        cryptoContainer->setExtAttributes(path, QStringLiteral("sourceID"), QString::number(sourceId));
        cryptoContainer->setExtAttributes(path, QStringLiteral("messageID"), QString::number(message->id));
        if (message->content.thumbnailId != 0)
            cryptoContainer->setThumbnailForFileWithExistingThumbnailId(path, message->content.thumbnailId);
    }
    // State 3 comes last, because getMessageContentFileSize gives out the plain size from then on,
    // and that size and the path must already be in place.
    setMessageContentState(message, 3);
    // The last size of an image is announced after the message is complete; a whole file has no
    // size number to announce.
    if (resizeNumber >= 0)
        announceResizeDownloaded(*message, resizeNumber);
}

void UserMessagesModel::announceResizeDownloaded(const _Message& message, int resizeNumber)
{
    // The ids are captured by value, because the record behind the reference may be gone or
    // changed when the commit is made.
    messagesStorage->afterCommit([this, chatId = message.chatId, id = message.id, resizeNumber] {
        emit callbackMessageResizeStateChanged(chatId, id, static_cast<qint8>(resizeNumber));
        emit resizeDownloadingResult(id, static_cast<qint8>(resizeNumber), Success);
    });
}

qint64 UserMessagesModel::addChatServiceMessage(const std::shared_ptr<SeviceMessageData>& entry)
{
    // The result is 0 for a null entry as well as for one that could not be stored, so a caller
    // has to test for it before using the id.
    if (!entry)
        return 0;
    // The payload is not logged: it can be what a user typed.
    qCDebug(lcUserMessagesModel).noquote()
        << objectName() << "addChatServiceMessage"
        << "chat: " << entry->chatId << "server message id: " << entry->serverMessageId
        << "sender hash: " << entry->senderHash.toHex() << "sender message id: " << entry->senderMessageId
        << "mimeType: " << entry->mimeType << "payload length: " << entry->payload.size();
    std::shared_ptr<ChatInfoInterface> chats = chatInfo.get();

    NewMessageInfo info;
    info.chatId = entry->chatId;
    info.text = entry->payload;
    info.type = entry->direction;
    // An entry without a valid date gets the local time less the server delta in milliseconds:
    // with a delta of 5000 it is dated five seconds before the local clock.
    info.dateTime = entry->date.isValid()
                        ? entry->date
                        : QDateTime::currentDateTimeUtc().addMSecs(-messageApi->serverTimeDelta());
    // A sender id of 0 or an empty sender hash stands for our own account.
    info.contactId = entry->senderContactId != 0 ? entry->senderContactId : contactsModel->getMyContactId();
    info.senderHash = !entry->senderHash.isEmpty() ? entry->senderHash : contactsModel->getMyHash();
    info.senderMessageId = entry->senderMessageId;
    info.serverMessageId = entry->serverMessageId;
    if (chats) {
        info.chatIdOnServer = chats->getChatIdOnServer(entry->chatId);
        // A chat without a server id is addressed by its members, and the first one's hash becomes
        // the receiver.
        if (info.chatIdOnServer == 0) {
            const QList<QByteArray> members = chats->getMembersHashes(entry->chatId);
            if (!members.isEmpty())
                info.receiverHash = members.first();
        }
    }
    MessageContentInfo content;
    content.fileMimeType = entry->mimeType.toUtf8();
    qint64 id = 0;
    if (!messagesStorage->addNewMessageWithContent(info, content, id, &content.thumbnailId, false))
        return 0;
    // This notice is finished once it is stored: it gets no statuses, is not cached here, and is
    // neither sent nor announced.
    if (entry->mimeType == QLatin1String("com.zorvek.service.singlechat.created"))
        return id;

    const MessagePtr record = outgoingRecord(id, info, content, 1, 4);
    record->serverMessageId = info.serverMessageId;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The delivery status and the content state are stored as two statuses under the same sender
    // key, the first by setting and the second by adding. chatMessageReceived writes them in the
    // same way and order.
    messagesStorage->setMessageStatus(record->senderMessageId, record->senderHash, now,
                                      static_cast<qint8>(record->deliveryStatus));
    messagesStorage->addMessageStatus(record->senderMessageId, record->senderHash, now,
                                      static_cast<qint8>(record->contentState));
    cacheMessage(record);

    // An entry that was received is not sent out again; one made here goes to the service.
    if (!entry->received && chats) {
        CoreApi::ApiV2::MessageMetaInfo meta;
        meta.mimeType = content.fileMimeType;
        meta.senderDisplayName = chats->getSenderDisplayName(record->chatId).toUtf8();
        meta.text = entry->payload.toUtf8();
        meta.attributeFlags = static_cast<qint64>(record->attributes);
        meta.senderMessageId = record->senderMessageId;
        meta.chatId = record->chatId;
        meta.isGroupChat = !chats->isChatSingle(record->chatId) && !chats->isChatPrivate(record->chatId);
        // chatId is the local id and groupId the server's, which stays 0 outside group chats.
        // There the destination names the chat's members instead.
        meta.groupId = meta.isGroupChat ? info.chatIdOnServer : 0;
        CoreApi::ApiV2::MessageDestinationInfo destination;
        destination.senderHash = contactsModel->getMyHash();
        if (!meta.isGroupChat)
            destination.receivers = chats->getMembersHashes(record->chatId);
        destination.silent = !entry->withNotification;
        messageApi->requestSendTextMessage(meta, destination, false);
    }
    if (entry->announce)
        emit callbackMessageAdded(record->chatId, record->id);
    return id;
}

void UserMessagesModel::chatMessageReceived(const CoreApi::ApiV2::DownloadedMessage& message, bool announce,
                                            bool* stored, bool* batchHeld, bool knownAbsent)
{
    // Both outputs are set to false at the start, so each early return below reports that nothing
    // was stored and that no batch is held for the caller.
    if (stored)
        *stored = false;
    if (batchHeld)
        *batchHeld = false;
    const CoreApi::ApiV2::MessageDownloadAttributes& attributes = message.attributes;
    const MessagePtr existing = knownAbsent ? nullptr : findMessageBySender(message.senderId, message.senderMessageId);
    // A record that came from a push is replaced by the next delivery of the message and keeps its
    // local id. One that did not, or that was removed and hidden, stays, and the delivery is
    // ignored.
    const bool replacing = existing && existing->pushed
                        && existing->content.fileMimeType != CoreApi::ApiV2::kRemovedMessageHiddenType;
    if (existing && !replacing)
        return;

    NewMessageInfo info;
    MessageContentInfo content;
    content.fileMimeType = attributes.mimeType;
    info.contactId = contactsModel->getContactIdByHash(message.senderId);
    // Another user's group creation notice has a body of its own, read below.
    const bool groupCreatedNotice =
        attributes.mimeType == kUserMessagesGroupCreatedV4 && info.contactId != contactsModel->getMyContactId();
    if (!groupCreatedNotice)
        parseMessageBody(attributes.text, message.files, attributes.mimeType, info, content);
    // The service's messageId carries the creation time, which is why it serves both as the date
    // and as the storage file name.
    info.dateTime = creationTime(static_cast<quint64>(message.messageId));
    info.storageFileId = static_cast<quint64>(message.fileServerMessageId);
    info.storageFileName = static_cast<quint64>(message.messageId);
    info.encryptedFileSize = static_cast<quint64>(message.contentSize);
    info.storageDevId = static_cast<quint64>(message.fileValue7);
    info.senderMessageId = message.senderMessageId;
    info.senderDevHash = static_cast<quint64>(message.senderDevHash);
    info.blocksCount = static_cast<quint16>(message.blocksCount);
    info.senderHash = message.senderId;
    info.storageAddr = message.fileAddress.toString();
    info.attributes = static_cast<quint64>(attributes.attributeFlags);
    info.serverMessageId = message.serverMessageId;
    info.pushed = message.pushed;
    info.pushedSilently = message.pushedSilently;
    info.receiverHash = contactsModel->getMyHash();
    info.chatIdOnServer = message.chatId;

    std::shared_ptr<ChatInfoInterface> chats = chatInfo.get();
    if (!chats)
        return;
    bool created = false;
    // Type 2 marks a message of our own and 0 one from somebody else. The delivery status and the
    // choice of read pointers further down go by it.
    if (info.contactId == contactsModel->getMyContactId()) {
        info.type = 2;
        if (message.chatId != 0) {
            info.chatId = chats->getGroupChatId(message.chatId);
        } else if (const QByteArray peer = ownMessagePeer(message.receivers, contactsModel->getMyHash());
                   !peer.isEmpty()) {
            info.chatId = chats->getSingleChatIdByLoginHash(peer, created);
        } else {
            qCWarning(lcUserMessagesModel).noquote()
                << objectName() << "chatMessageReceived, single chat message, but receiverLogins.size()=="
                << message.receivers.size();
            return;
        }
        // Kept when it came as this client sends its kind to its chat: a
        // text in the clear to an unencrypted group or channel, a file there
        // and everything elsewhere encrypted.
        if (goesInTheClear(*chats, info.chatId, attributes.mimeType) != message.isServiceMessage) {
            qCDebug(lcUserMessagesModel).noquote()
                << objectName() << "chatMessageReceived"
                << "message secret level not agreed with with chat secret level... Dropping message";
            return;
        }
    } else {
        info.type = 0;
        info.chatId = message.chatId != 0 ? chats->getGroupChatId(message.chatId)
                                          : chats->getSingleChatIdByLoginHash(message.senderId, created);
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "chatMessageReceived chatId:" << info.chatId
                                               << "serverChatId:" << message.chatId
                                               << "serverMessageId:" << message.serverMessageId;
    }

    // When replacing, storage is given the old id; for a new message the value starts at 0 and
    // storage fills it in.
    qint64 id = replacing ? existing->id : 0;
    bool added = false;
    // The message and its statuses are one commit, before it is announced;
    // a caller that holds the batch adds its own writes and those of the
    // announcement.
    messagesStorage->beginBatchTransaction();
    // Plain text is stored without a content part. The other types take the second branch, which
    // also gets a thumbnail id back from storage.
    if (attributes.mimeType == CoreApi::ApiV2::kTextMessageType) {
        added = messagesStorage->addNewMessage(info, id, replacing);
    } else {
        // Until the content is downloaded its name is the sender's, which may
        // hold path steps: the chat's directory is joined with it later.
        const QString senderName = QString::fromUtf8(attributes.contentFileName);
        content.contentFileName = !message.filePath.isEmpty() ? message.filePath
                                  : senderName.isEmpty()       ? senderName
                                                               : CoreApi::safeSenderFileName(senderName);
        content.contentFileSize = message.contentSize;
        content.thumbnail = attributes.inlineData;
        info.downloadUrl = message.contentUrl;
        if (groupCreatedNotice) {
            QByteArray creatorHash;
            QString chatName;
            if (userMessagesReadGroupCreated(attributes.text, creatorHash, chatName)) {
                // A readable notice is stored under the chat creator's contact, with the chat's
                // name as its text. An unreadable one is stored all the same, under its v4 type
                // and without a text.
                info.text = chatName;
                content.fileMimeType = kUserMessagesGroupCreated;
                info.contactId = contactsModel->getContactIdByHash(creatorHash);
            } else {
                qCWarning(lcUserMessagesModel).noquote()
                    << objectName() << "chatMessageReceived, unreadable group chat creation notice, length:"
                    << attributes.text.size();
            }
        }
        added = messagesStorage->addNewMessageWithContent(info, content, id, &content.thumbnailId, replacing);
    }
    // From the start of the batch on, a way out of this method has to end the batch or hand it to
    // the caller.
    if (!added) {
        messagesStorage->endBatchTransaction();
        return;
    }

    const MessagePtr record = makeMessageRecord();
    record->id = id;
    record->chatId = info.chatId;
    record->contactId = info.contactId;
    record->text = info.text;
    record->textEntities = info.textEntities;
    record->type = info.type;
    record->dateTime = info.dateTime;
    record->content = content;
    record->storageFileId = info.storageFileId;
    record->storageFileName = info.storageFileName;
    record->encryptedFileSize = info.encryptedFileSize;
    record->storageDevId = info.storageDevId;
    record->storageAddr = info.storageAddr;
    record->blocksCount = info.blocksCount;
    record->senderMessageId = info.senderMessageId;
    record->senderDevHash = info.senderDevHash;
    record->senderHash = info.senderHash;
    record->attributes = info.attributes;
    record->replyMessageId = info.replyMessageId;
    record->replyMessageSenderHash = info.replyMessageSenderHash;
    record->serverMessageId = info.serverMessageId;
    record->downloadUrl = info.downloadUrl;
    record->pushed = info.pushed;
    record->pushedSilently = info.pushedSilently;
    record->mentioned = info.mentioned;
    // A replaced message keeps the status it had, so one already read does not become unread.
    // Otherwise a private chat gives 2, a received message 1 and one of our own 0. The private
    // chat is tested before the type, so a message received there gets 2 and not 1.
    record->deliveryStatus = replacing                         ? existing->deliveryStatus
                             : chats->isChatPrivate(info.chatId) ? 2
                             : info.type == 0                  ? 1
                                                               : 0;
    // File types start in state 1, for which the getters report the transfer size, and
    // completeContent takes them to 3; other types are given 4 at once.
    record->contentState = CoreApi::ApiV2::isFileMessageType(attributes.mimeType) ? 1 : 4;

    const QDateTime now = QDateTime::currentDateTimeUtc();
    messagesStorage->setMessageStatus(record->senderMessageId, record->senderHash, now,
                                      static_cast<qint8>(record->deliveryStatus));
    messagesStorage->addMessageStatus(record->senderMessageId, record->senderHash, now,
                                      static_cast<qint8>(record->contentState));
    // A change time at the epoch is treated like none. The record is marked as edited after
    // storage has taken the change, so the two agree.
    if (message.changedAt.isValid() && message.changedAt.toMSecsSinceEpoch() != 0
        && messagesStorage->replaceMessageStatus(record->senderMessageId, record->senderHash, message.changedAt,
                                                 true)) {
        record->edited = true;
        record->editedDateTime = message.changedAt;
    }
    // A replacement is not held even for a caller that offers to: its change is signalled directly
    // below and not queued, so the batch is ended first.
    const bool holdBatch = batchHeld && !replacing;
    if (!holdBatch)
        messagesStorage->endBatchTransaction();
    // The preview is set on the record before that is cached and announced, so a listener can see
    // it from the first.
    if (!attributes.previewData.isEmpty())
        processPreview(record, attributes.previewData);

    // Transfers under the old record are stopped before the new one takes its place in the cache
    // with the same id.
    if (replacing)
        stopFilesTransfer(existing->id);
    cacheMessage(record);
    if (stored)
        *stored = true;
    if (replacing) {
        if (existing->deliveryStatus == 2)
            chats->addChatUnreadCounters(record->chatId, -1, 0);
        emit callbackMessageChanged(record->chatId, record->id);
    } else if (announce) {
        const auto announceAdded = [this, chatId = record->chatId, id = record->id, inPack = packInProgress] {
            // The flag was copied on receipt, because packInProgress may have changed when this
            // runs. The former value is put back after the signal, so an announcement made from
            // within another leaves the outer one's flag as it was.
            const std::optional<bool> outer = std::exchange(announcedInPack, inPack);
            emit callbackMessageAdded(chatId, id);
            announcedInPack = outer;
        };
        // In the held batch the announcement comes at its end, its writes (the
        // chat's unread counters) inside it, and what it tells after the
        // commit. Otherwise, inside a pack, it waits for the pack's commit.
        if (holdBatch)
            messagesStorage->beforeCommit(announceAdded);
        else
            messagesStorage->afterCommit(announceAdded);
    }
    if (batchHeld)
        *batchHeld = holdBatch;

    // Pointers and reports that came before the message.
    if (record->serverMessageId > 0) {
        // A received message is measured against our own read pointer, and one we sent against the
        // peers'. A pointer at 120 covers message 118, so it is applied once more now that the
        // message exists; message 121 is not covered.
        const QHash<qint64, ReadPointerData>& pointers = record->type == 0 ? ownReadPointers : peerReadPointers;
        const auto pointer = pointers.constFind(chats->getChatIdOnServer(record->chatId));
        if (pointer != pointers.constEnd() && pointer->lastReadMessageId >= record->serverMessageId)
            updateStatusesByReadPointerDataInternal(pointer.value(), nullptr);
    }
    const SenderKey key(record->senderHash, record->senderMessageId);
    const QList<CoreApi::ApiV2::MessageStatusV2> early = messageStatusesCache.values(key);
    if (!early.isEmpty()) {
        // The reports are removed before they are passed on, so anything the handler puts back
        // under this key is not wiped out afterwards.
        messageStatusesCache.remove(key);
        // The multi-hash gives the latest report first.
        QList<CoreApi::ApiV2::MessageStatusV2> inOrder;
        for (auto it = early.crbegin(); it != early.crend(); ++it)
            inOrder.append(*it);
        onMessageStatusesReceivedNotify(inOrder);
    }
}

// --- answers of the service -----------------------------------------------------------

void UserMessagesModel::onCallbackGetChatMessagesResult(
    qulonglong opaqueData, CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
    QList<std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>> messages)
{
    using ApiResult = CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult;
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "onCallbackGetChatMessagesResult"
                                           << "messages.size:" << messages.size();
    const qint64 opaque = static_cast<qint64>(opaqueData);

    // The opaque number is looked up in both request tables. After a first-unread request is
    // answered the method goes on, as the result also shows whether the service can be reached
    // again.
    const auto firstUnread = pendingFirstUnreadRequests.find(opaque);
    if (firstUnread != pendingFirstUnreadRequests.end()) {
        // The request is copied and erased before its delegate is called, as the delegate may ask
        // again and so change the table.
        const PendingFirstUnreadRequest request = firstUnread.value();
        pendingFirstUnreadRequests.erase(firstUnread);
        CoreApi::ChatFirstUnreadMessageResultV2 code = CoreApi::ChatFirstUnreadFailed;
        qint64 id = 0;
        // An empty answer, or one whose first entry is null, means that nothing is unread. The
        // code stays at failed when the message was dropped or could not be stored.
        if (result == ApiResult::Success && (messages.isEmpty() || !messages.first())) {
            code = CoreApi::ChatFirstUnreadNone;
        } else if (result == ApiResult::Success) {
            bool stored = false;
            const CoreApi::ApiV2::DownloadedMessage& first = *messages.first();
            // A blocked contact's text that names no chat is kept out, as
            // live; one of his one-to-one chat's history stays.
            if (!fromBlockedContact(first, "onCallbackGetChatMessagesResult"))
                chatMessageReceived(first, false, &stored);
            const MessagePtr found = stored ? findMessageBySender(first.senderId, first.senderMessageId) : nullptr;
            if (found) {
                code = CoreApi::ChatFirstUnreadOk;
                id = found->id;
            }
        } else if (result == ApiResult::Unreachable) {
            code = CoreApi::ChatFirstUnreadFromCache;
            id = getChatFirstUnreadMessage(request.chatId);
        }
        request.delegate(code, request.chatId, id);
    }

    if (result == ApiResult::Success && cacheMessagesMode) {
        // The mode is cleared before the signal, so a listener that starts a new request already
        // finds it off.
        cacheMessagesMode = false;
        emit onlineMessagesModeRestored();
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "onlineMessagesModeRestored";
    }

    const auto page = pendingChatMessagesRequests.find(opaque);
    if (page == pendingChatMessagesRequests.end())
        return;
    const PendingChatMessagesRequest request = page.value();
    pendingChatMessagesRequests.erase(page);
    const GetChatMessagesRequestParams params = request.params ? *request.params : GetChatMessagesRequestParams();
    CoreApi::MessagesIdsResultV2 answer;
    answer.requestId = opaque;
    if (result == ApiResult::Success) {
        messagesStorage->beginBatchTransaction();
        for (const std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>& message : qAsConst(messages)) {
            // Service messages are left out of a page and the others are stored without an
            // announcement. The batch is ended before the ids are read, so the answer below is
            // built with the new messages in place.
            if (message && !message->attributes.mimeType.contains("service")
                && !fromBlockedContact(*message, "onCallbackGetChatMessagesResult"))
                chatMessageReceived(*message, false, nullptr);
        }
        messagesStorage->endBatchTransaction();
        answer.result = CoreApi::GetChatMessagesOk;
        qint64 anchor = params.anchorMessageId;
        // A request can name its starting point by server id; with an anchor of -1 that is turned
        // into a local id here. The largest qint64 stands for no starting point. If the server id
        // is not in storage the anchor stays -1, and the answer is read from the end of the chat.
        if (params.fromServerMessageId != std::numeric_limits<qint64>::max() && anchor == -1) {
            const MessagePtr byServerId =
                messagesStorage->getMessageByServerMessageId(params.chatId, params.fromServerMessageId);
            if (byServerId) {
                cacheMessage(byServerId);
                anchor = byServerId->id;
            }
        }
        if (params.fromServerMessageId != std::numeric_limits<qint64>::max() && anchor != -1) {
            requestChatMessagesFromMessageV3internal(params.chatId, anchor, params.pageOffset, params.pageCount,
                                                     answer.messagesIds, answer.anchorIndex, answer.hasMoreBefore,
                                                     answer.hasMoreAfter);
        } else {
            answer.anchorIndex = -1;
            requestChatMessagesFromLastInternal(params.chatId, params.pageOffset, params.pageCount,
                                                answer.messagesIds, answer.hasMoreBefore);
        }
    } else if (result == ApiResult::Unreachable) {
        // The stored answer replaces the whole structure, so the request id is saved before and
        // put back after.
        const qint64 requestId = answer.requestId;
        answer = pagingStoredAnswer(params);
        answer.requestId = requestId;
        if (retryGetMessagesEnabled && retryGetMessagesTimer)
            retryGetMessagesTimer->start();
        // The mode stays on until a later success clears it above and signals the return to online
        // messages.
        cacheMessagesMode = true;
    } else {
        answer.result = CoreApi::GetChatMessagesUnknownError;
    }
    // The delegate is tested this late because the page's messages are worth storing whether or
    // not anybody waits for the answer.
    if (request.delegate.isEmpty()) {
        qCCritical(lcUserMessagesModel).noquote() << objectName() << "onCallbackGetChatMessagesResult"
                                                  << "no valid delegate for result handling";
        return;
    }
    request.delegate(answer);
}

void UserMessagesModel::applyChatChanges(const CoreApi::ApiV2::ChatChangesInfo& change, qint64 chatId,
                                         const UnreadTally& since)
{
    // Messages go first, so the read pointers that follow find them. The counters are set last,
    // over whatever the earlier steps have counted.
    for (const CoreApi::ApiV2::DownloadedMessage& message : change.messages) {
        if (!message.serviceMessageId.isEmpty())
            handleServiceMessage(message, false);
        else
            chatMessageReceived(message, false, nullptr);
    }
    // Both pointers go through the same method, with pointerType telling them apart:
    // maxReadMessageId is how far others have read, lastReadMessageId how far we have.
    ReadPointerData peers;
    peers.chatIdOnServer = change.chatId;
    peers.lastReadMessageId = change.maxReadMessageId;
    peers.pointerType = ReadPointerData::MemberPointer;
    updateStatusesByReadPointerDataInternal(peers, nullptr);
    ReadPointerData own;
    own.chatIdOnServer = change.chatId;
    own.readerLoginHash = contactsModel->getMyHash();
    own.lastReadMessageId = change.lastReadMessageId;
    own.pointerType = ReadPointerData::OwnPointer;
    updateStatusesByReadPointerDataInternal(own, nullptr);

    qint64 unread = change.unreadMessageCount;
    qint64 mentions = change.unreadMentionsCount;
    QList<qint64> mentionIds = change.unreadMentionMessageIds;
    std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    if (unread != 0 && change.lastMessageSenderMessageId != 0) {
        // This looks in the cache alone and does not read storage; if the last message is not
        // cached, the service's counts are used as they came.
        const MessagePtr last =
            messagesCacheBySender.value(SenderKey(change.lastMessageSenderId, change.lastMessageSenderMessageId));
        if (last && last->deliveryStatus == 2) {
            // Read here already: the service hears of it.
            unread = 0;
            mentions = 0;
            mentionIds.clear();
            if (info)
                messageApi->updateChatLastReadPtr(info->getChatIdOnServer(last->chatId), last->serverMessageId);
        }
    }
    if (!info)
        return;
    // Held back, the record is older than what was counted meanwhile: the
    // texts that came after it counted themselves.
    unread = qMax<qint64>(0, unread + since.unread);
    mentions = qMax<qint64>(0, mentions + since.mentions);
    info->setChatUnreadCounters(chatId, static_cast<int>(unread), static_cast<int>(mentions), mentionIds);
    info->setChatModifiedTimestamp(chatId, change.changed);
    // The next sign-in asks for changes after it: only once these are stored.
    messagesStorage->afterCommit(
        [this, changed = change.changed] { messageApi->updateModifiedChatsInfoTimestamp(changed); });
    info->setChatFirstMessages(ChatFirstMessagesInfo{chatId, change.firstMessageId, change.firstServiceMessageId});
}

void UserMessagesModel::onModifiedChatsInfo(
    CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
    QList<CoreApi::ApiV2::ChatChangesInfo> chats)
{
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "onModifiedChatsInfo"
                                           << " result: " << static_cast<int>(result) << " size: " << chats.size();
    // The changes of the chats share one batch. Their messages are collected before it is filled,
    // so the callback can clear them from the caches if the batch is not stored.
    messagesStorage->beginBatchTransaction();
    QList<CoreApi::ApiV2::DownloadedMessage> received;
    for (const CoreApi::ApiV2::ChatChangesInfo& change : qAsConst(chats))
        received += change.messages;
    messagesStorage->ifNotStored([model = QPointer<UserMessagesModel>(this), received] {
        if (model)
            model->forgetUnstoredMessages(received);
    });
    std::shared_ptr<ChatInfoInterface> info = chatInfo.get();
    for (const CoreApi::ApiV2::ChatChangesInfo& change : qAsConst(chats)) {
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "onModifiedChatsInfo"
                                               << "processing chat:" << change.chatId;
        const qint64 chatId = info ? info->getGroupChatId(change.chatId) : 0;
        if (chatId != 0) {
            applyChatChanges(change, chatId);
        } else {
            // The change is kept whole, and the tally is started so that what is counted until the
            // chat is known can be passed to applyChatChanges as since. Both have to be in place
            // before the signal, whose listener may act on it at once.
            pendingChatChanges.insert(change.chatId, change);
            if (info)
                info->startUnreadTally(change.chatId);
            emit callbackMessageFromUnknownGroupChat(change.chatId);
        }
    }
    messagesStorage->endBatchTransaction();
}
