/*
 * Answers questions about stored messages: one field of a message, a summary of it, or the ids of
 * a stretch of a chat. Look-ups by id go through findMessage, which tries the memory cache, then
 * storage, and caches what it reads. The getters return a result code, and for an unknown id they
 * leave their output as it was. Chat-level queries that read records from storage cache them
 * before giving out their ids, so a getter called next can be served from memory. Where
 * lastMessageInfoByChat knows a chat's last message, storage is not asked for it.
 */
#include "core/models/usermessagesmodel.h"

#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/models/messagenewdeviceinfo.h"

namespace {

constexpr char kUserMessagesQueriesImageType[] = "com.zorvek.imagemessage";
constexpr char kUserMessagesQueriesNewDeviceType[] = "com.zorvek.service.newdeviceauthorized";

}  // namespace

using CoreApi::ApiV2::kContactMessageType;
using CoreApi::ApiV2::kRemovedMessageType;
using CoreApi::ApiV2::kTextMessageType;
using CoreApi::ApiV2::kTextMessageWithPreviewType;

// --- look-ups --------------------------------------------------------------------

MessagePtr UserMessagesModel::findMessage(qint64 messageId)
{
    // For an id that is not cached, value() gives a null pointer, which sends the look-up on to
    // storage.
    if (const MessagePtr cached = messagesCache.value(messageId))
        return cached;
    const MessagePtr message = makeMessageRecord();
    if (!messagesStorage->getMessageById(messageId, message))
        return nullptr;
    cacheMessage(message);
    return message;
}

MessagePtr UserMessagesModel::findMessageBySender(const QByteArray& senderHash, qint64 senderMessageId)
{
    // Two senders may use the same number for their messages, so the sender's hash and the number
    // form the key together.
    if (const MessagePtr cached = messagesCacheBySender.value(SenderKey(senderHash, senderMessageId)))
        return cached;
    const MessagePtr message = makeMessageRecord();
    if (!messagesStorage->getMessageBySenderMessageId(senderMessageId, senderHash, message))
        return nullptr;
    cacheMessage(message);
    return message;
}

QByteArray UserMessagesModel::effectiveMessageType(const _Message& message)
{
    // The removed mark is tested first, so a removed message does not turn back into a preview
    // text when a valid preview is still attached. A stored preview type without a valid preview
    // falls through to the end: stored as kTextMessageWithPreviewType with valid false, the
    // message is reported as kTextMessageType, and so is one with an empty type.
    const QByteArray& stored = message.content.fileMimeType;
    if (stored == kRemovedMessageType)
        return stored;
    if (message.preview && message.preview->valid)
        return kTextMessageWithPreviewType;
    if (!stored.isEmpty() && stored != kTextMessageWithPreviewType)
        return stored;
    return kTextMessageType;
}

// --- per-message getters ------------------------------------------------------------

namespace {

// Runs read on the message when it is known.
template <typename Read>
int readUserMessage(const MessagePtr& message, Read read)
{
    // The getters below pass the result of findMessage straight in; for an unknown id their lambda
    // does not run, so the caller's output keeps its old value.
    if (!message)
        return UserMessagesModelInterface::NoSuchMessage;
    read(*message);
    return UserMessagesModelInterface::Success;
}

}  // namespace

int UserMessagesModel::getMessageType(qint64 messageId, int& kind)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { kind = m.type; });
}

int UserMessagesModel::getMessageText(qint64 messageId, QString& text)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { text = m.text; });
}

int UserMessagesModel::getMessageTextEntities(qint64 messageId, QByteArray& entities)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { entities = m.textEntities; });
}

int UserMessagesModel::getMessageDateTime(qint64 messageId, QDateTime& dateTime)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { dateTime = m.dateTime; });
}

int UserMessagesModel::getMessageDestructionDateTime(qint64 messageId, QDateTime& dateTime)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { dateTime = m.destructionDateTime; });
}

int UserMessagesModel::getMessageEditedDateTime(qint64 messageId, QDateTime& dateTime)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { dateTime = m.editedDateTime; });
}

int UserMessagesModel::getMessageContentFileName(qint64 messageId, QString& path)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { path = m.content.contentFileName; });
}

int UserMessagesModel::getMessageContentFileSize(qint64 messageId, qint64& size)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) {
        // The plain size once the plain file exists here, the transfer size before.
        const bool plain = m.contentState == 0 || m.contentState == 3 || m.contentState == 7;
        // A file of 1000 bytes whose transfer takes 1040 is reported as 1040 in state 1 and as
        // 1000 in state 3, which completeContent sets once the plain size is written.
        size = plain ? m.content.contentFileSize : static_cast<qint64>(m.encryptedFileSize);
    });
}

int UserMessagesModel::getMessageMimeType(qint64 messageId, QByteArray& typeIdentifier)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { typeIdentifier = effectiveMessageType(m); });
}

int UserMessagesModel::getMessageFileProgress(qint64 messageId, int& percent)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { percent = m.downloadProgress; });
}

int UserMessagesModel::getMessageChatId(qint64 messageId, qint64& chatId)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { chatId = m.chatId; });
}

int UserMessagesModel::getMessageContactId(qint64 messageId, qint64& contactId)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { contactId = m.contactId; });
}

int UserMessagesModel::getMessageDeliveryStatus(qint64 messageId, int& status)
{
    // The status is worked out by shownDeliveryStatus and not read from the field; getMessageInfo
    // does the same, so the two agree.
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { status = shownDeliveryStatus(m); });
}

int UserMessagesModel::getMessageContentState(qint64 messageId, int& state)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { state = m.contentState; });
}

int UserMessagesModel::getMessageEditedFlag(qint64 messageId, bool& edited)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) {
        // A message that was edited and later removed reports false, though the flag in its record
        // is untouched.
        edited = m.edited && m.content.fileMimeType != kRemovedMessageType;
    });
}

int UserMessagesModel::getMessageForwardedFlag(qint64 messageId, bool& forwarded)
{
    // Bit 0 of the attributes marks a forwarded message and the other bits are masked off:
    // attributes of 5 give true, 4 gives false.
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { forwarded = (m.attributes & 1) != 0; });
}

MessagePtr UserMessagesModel::findReplyTarget(const _Message& reply)
{
    // replyMessageId is the number the quoted message's sender gave it, not a local id, so the
    // look-up needs that sender's hash as well.
    MessagePtr target = findMessageBySender(reply.replyMessageSenderHash, reply.replyMessageId);
    // The sender alone says what its reply names: a message of another chat
    // (its sender's message to us elsewhere) is not shown as quoted here.
    if (target && target->chatId != reply.chatId)
        return nullptr;
    return target;
}

int UserMessagesModel::getMessageReplyId(qint64 messageId, qint64& replyId)
{
    const MessagePtr message = findMessage(messageId);
    if (!message)
        return NoSuchMessage;
    // A value of 0 means that the message is no reply, which is a success with id 0; -1 gives
    // ReplyTargetMissing without a look-up.
    if (message->replyMessageId == 0) {
        replyId = 0;
        return Success;
    }
    if (message->replyMessageId == -1)
        return ReplyTargetMissing;
    const MessagePtr target = findReplyTarget(*message);
    if (!target)
        return ReplyTargetMissing;
    replyId = target->id;
    return Success;
}

int UserMessagesModel::getContactMessageContactId(qint64 messageId, qint64& contactId)
{
    const MessagePtr message = findMessage(messageId);
    // A message of another type is reported like an unknown id, since its text is no contact hash.
    if (!message || message->content.fileMimeType != kContactMessageType)
        return NoSuchMessage;
    // The text holds the contact's hash as hex digits. QByteArray::fromHex skips characters that
    // are not hex digits, so a malformed text leads to a look-up of some other hash and not to an
    // error here.
    contactId = contactsModel->getContactIdByHash(QByteArray::fromHex(message->text.toUtf8()));
    return Success;
}

int UserMessagesModel::getMessageThumbnail(qint64 messageId, QByteArray& thumbnail)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { thumbnail = m.content.thumbnail; });
}

int UserMessagesModel::getMessageInfo(qint64 messageId, CoreApi::MessageInfo& info)
{
    const MessagePtr message = findMessage(messageId);
    if (!message)
        return NoSuchMessage;
    const _Message& m = *message;
    CoreApi::MessageInfo result;
    result.messageId = m.id;
    result.contactId = m.contactId;
    result.chatId = m.chatId;
    result.replyMessageId = m.replyMessageId;
    // A target that cannot be found gives 0 here, the value of a message that is no reply, while
    // -1 is passed on unchanged; getMessageReplyId reports both cases as ReplyTargetMissing.
    if (m.replyMessageId != 0 && m.replyMessageId != -1) {
        const MessagePtr target = findReplyTarget(m);
        result.replyMessageId = target ? target->id : 0;
    }
    result.text = m.text;
    result.textEntities = m.textEntities;
    result.dateTime = m.dateTime;
    result.forwarded = (m.attributes & 1) != 0;
    // Without the chat info, groupChat keeps its default. A chat counts as a group when it is
    // neither single nor private.
    if (std::shared_ptr<ChatInfoInterface> info = chatInfo.get())
        result.groupChat = !info->isChatSingle(m.chatId) && !info->isChatPrivate(m.chatId);
    result.kind = m.type;
    result.typeIdentifier = effectiveMessageType(m);
    result.deliveryStatus = shownDeliveryStatus(m);
    result.contentState = m.contentState;
    result.progress = m.downloadProgress;
    result.contentFileName = m.content.contentFileName;
    // The getter is used so that the choice between plain and transfer size stays in one place.
    // Its result code can be ignored, as the message was just found.
    getMessageContentFileSize(messageId, result.contentFileSize);
    result.pushed = m.pushed;
    result.pushedSilently = m.pushedSilently;
    result.mentioned = m.mentioned;
    info = result;
    return Success;
}

int UserMessagesModel::getImageMessageResizes(qint64 messageId, QList<CoreApi::MessageImageResize>& resizes)
{
    const MessagePtr message = findMessage(messageId);
    if (!message)
        return NoSuchMessage;
    if (message->content.fileMimeType != kUserMessagesQueriesImageType)
        return WrongKind;
    // The entries are added to whatever the caller's list already holds. If it came in empty, an
    // entry's index is the resize number that completeContent goes by.
    for (const MessageResizeInfo& resize : qAsConst(message->content.resizes)) {
        resizes.append(CoreApi::MessageImageResize{resize.width, resize.height, resize.format, resize.path,
                                                   resize.state, resize.downloadedSize, resize.downloadSize});
    }
    return Success;
}

int UserMessagesModel::getMessageNewDeviceInfo(qint64 messageId, CoreApi::MessageNewDeviceInfo& info)
{
    const MessagePtr message = findMessage(messageId);
    if (!message)
        return NoSuchMessage;
    if (message->content.fileMimeType != kUserMessagesQueriesNewDeviceType)
        return WrongKind;
    CoreApi::MessageNewDeviceInfo parsed;
    // The text is a binary record in base64. It is read into a local first, so a record that fails
    // to parse leaves the caller's info as it was.
    if (!CoreApi::readMessageNewDeviceInfo(QByteArray::fromBase64(message->text.toLatin1()), parsed))
        return Failed;
    info = parsed;
    return Success;
}

int UserMessagesModel::getMessagePreviewInfo(qint64 messageId, CoreApi::MessagePreviewInfo& preview)
{
    const MessagePtr message = findMessage(messageId);
    if (!message)
        return NoSuchMessage;
    // WrongKind means that no preview is attached at all; an unverified one is returned, with its
    // valid field telling the caller so.
    if (!message->preview)
        return WrongKind;
    preview = *message->preview;
    return Success;
}

int UserMessagesModel::requestMessagePreviewImage(qint64 messageId, QByteArray& image, QString& imageUrl)
{
    const MessagePtr message = findMessage(messageId);
    if (!message)
        return NoSuchMessage;
    if (!message->preview)
        return WrongKind;
    // The address is another user's: only a signed preview's web address
    // leaves here, and an empty one tells the caller to fetch nothing.
    imageUrl = previewImageAddress(*message->preview);
    // NoFullImage still leaves imageUrl set, so the caller can fetch the image itself; the address
    // therefore has to be written before this test.
    if (!message->previewFullImage)
        return NoFullImage;
    image = *message->previewFullImage;
    return Success;
}

int UserMessagesModel::getMessageSenderMessageId(qint64 messageId, qint64& senderMessageId)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { senderMessageId = m.senderMessageId; });
}

int UserMessagesModel::getMessageMentionedFlag(qint64 messageId, bool& mentioned)
{
    return readUserMessage(findMessage(messageId), [&](const _Message& m) { mentioned = m.mentioned; });
}

int UserMessagesModel::getMessageServerMessageId(qint64 messageId, qint64& serverMessageId)
{
    // Ids of 0 or less are no server ids.
    return readUserMessage(findMessage(messageId), [&](const _Message& m) {
        serverMessageId = m.serverMessageId > 0 ? m.serverMessageId : -1;
    });
}

// --- chat-level queries -------------------------------------------------------------

QList<qint64> UserMessagesModel::getChatMessagesIds(qint64 chatId, qint64 position, int count)
{
    // For one message from position 0 the known last message answers without a storage read. A
    // chat that is not in the table goes on to the page read below.
    if (position == 0 && count == 1) {
        const auto last = lastMessageInfoByChat.constFind(chatId);
        if (last != lastMessageInfoByChat.constEnd())
            return {last->messageId};
    }
    QList<MessagePtr> messages;
    if (!messagesStorage->getChatMessagesPage(chatId, static_cast<int>(position), count, messages))
        return {};
    QList<qint64> ids;
    ids.reserve(messages.size());
    for (const MessagePtr& message : qAsConst(messages)) {
        cacheMessage(message);
        ids.append(message->id);
    }
    return ids;
}

QList<qint64> UserMessagesModel::getChatMessagesIdsFromMessage(qint64 chatId, qint64 messageId, int offset,
                                                               int count, int* fromIndex)
{
    // The value -1 says that the anchor is not in the answer. It stays so on the early returns and
    // for offset 1, which leaves the anchor out.
    if (fromIndex)
        *fromIndex = -1;
    QList<qint64> ids;
    if (offset > 1 || count < 0)
        return ids;
    const MessagePtr anchor = findMessage(messageId);
    if (!anchor)
        return ids;

    // With offset -3 and count 10, before is 3 and remaining starts at 7: up to 3 ids come from
    // the first window, then the anchor, which takes remaining to 6, then a window with limit -6.
    // With offset 0 the anchor comes first and up to count - 1 ids follow it.
    const int before = offset < 0 ? -offset : 0;
    int remaining = count - before;
    const auto appendWindow = [&](int limit) {
        // The sign of the limit tells the windows on the two sides of the anchor's time apart. A
        // failed read adds nothing, and the rest of the answer is still built.
        QList<MessagePtr> messages;
        if (!messagesStorage->getChatMessagesByDateTime(chatId, anchor->dateTime, limit, messages))
            return;
        for (const MessagePtr& message : qAsConst(messages)) {
            cacheMessage(message);
            ids.append(message->id);
        }
    };
    if (offset < 0)
        appendWindow(before);
    if (offset <= 0 && count + offset > 0) {
        // The index is taken from the ids gathered so far and not from before: if the first window
        // held 2 ids where 3 were asked for, the anchor is at 2.
        if (fromIndex)
            *fromIndex = ids.size();
        ids.append(anchor->id);
        --remaining;
    }
    if (remaining > 0)
        appendWindow(-remaining);
    return ids;
}

void UserMessagesModel::getChatSendingMessages(qint64 chatId, QList<MessagePtr>& messages)
{
    QList<MessagePtr> stored;
    if (!messagesStorage->getMessagesWithoutStatuses(chatId, stored))
        return;
    appendSendingMessages(stored, messages);
}

void UserMessagesModel::getChatSendingMessagesAmong(qint64 chatId, const QList<qint64>& ids,
                                                    QList<MessagePtr>& messages)
{
    QList<MessagePtr> stored;
    if (ids.isEmpty() || !messagesStorage->getMessagesWithoutStatusesAmong(chatId, ids, stored))
        return;
    appendSendingMessages(stored, messages);
}

void UserMessagesModel::appendSendingMessages(const QList<MessagePtr>& stored, QList<MessagePtr>& messages)
{
    for (const MessagePtr& message : stored) {
        cacheMessage(message);
        // The live record: the stored one lacks what only memory holds.
        const MessagePtr live = findMessage(message->id);
        // A message that settleLeftSending has settled is no longer waiting to be sent, so it is
        // not handed out.
        if (live && settleLeftSending(live))
            continue;
        // Messages with delivery status 4 are left out; the others are added in the order storage
        // gave them.
        if (message->deliveryStatus != 4)
            messages.append(message);
    }
}

qint64 UserMessagesModel::getChatFirstUnreadMessage(qint64 chatId)
{
    const MessagePtr message = messagesStorage->getFirstUnreadMessage(chatId);
    // The value 0 stands for no unread message, and onCallbackGetChatMessagesResult passes it on
    // as the id when the service cannot be reached.
    if (!message)
        return 0;
    cacheMessage(message);
    return message->id;
}

CoreApi::ChatMessagesPlace UserMessagesModel::getChatMessagesPlace(qint64 chatId, qint64 messageId)
{
    CoreApi::ChatMessagesPlace place;
    const MessagePtr message = findMessage(messageId);
    // The chat is compared so that a message of another chat is not given a place here by its
    // time; place then keeps its defaults.
    if (message && message->chatId == chatId)
        place.found = messagesStorage->getChatMessagesPlace(chatId, message->dateTime, place.newer, place.total);
    return place;
}

bool UserMessagesModel::getChatLastMessageId(qint64 chatId, qint64& messageId)
{
    // A false result leaves messageId as it was, and it covers both an empty chat and a failed
    // read.
    const auto last = lastMessageInfoByChat.constFind(chatId);
    if (last != lastMessageInfoByChat.constEnd()) {
        messageId = last->messageId;
        return true;
    }
    QList<MessagePtr> messages;
    if (!messagesStorage->getChatMessagesPage(chatId, 0, 1, messages) || messages.isEmpty())
        return false;
    cacheMessage(messages.first());
    messageId = messages.first()->id;
    return true;
}

bool UserMessagesModel::getPreviousMessageId(qint64* messageId)
{
    if (!messageId)
        return false;
    const MessagePtr message = findMessage(*messageId);
    if (!message)
        return false;
    // The parameter is input and output in one. Storage works on a copy, so the caller's id stays
    // as it was when nothing earlier is found.
    qint64 previous = *messageId;
    if (!messagesStorage->getPreviousMessageIdOfType(message->chatId, &previous))
        return false;
    *messageId = previous;
    return true;
}

void UserMessagesModel::afterCommit(std::function<void()> tell)
{
    messagesStorage->afterCommit(std::move(tell));
}

bool UserMessagesModel::beforeCommit(std::function<void()> write)
{
    // False means that no batch is open and write was dropped without being run, so the caller has
    // to do the writing itself.
    if (!messagesStorage->inBatch())
        return false;
    messagesStorage->beforeCommit(std::move(write));
    return true;
}

bool UserMessagesModel::getChatMessageIdsByMimeType(qint64 chatId, const QByteArray& typeIdentifier,
                                                    qint64 fromMessageId, qint64 limit, QList<qint64>* ids)
{
    return messagesStorage->getMessageIdsByMimeType(chatId, typeIdentifier, fromMessageId, limit, ids);
}
