/*
 * Sends messages, replies, activity and read marks through the chats, contacts and messages
 * models. Text runs from the short entries down to sendChatMessageV3, which makes the checks and
 * reports through a delegate; files and stickers go through sendFileMessage and
 * sendStickerMessage, which only log a refusal. A reply names just a message, so replyTargetChatId
 * finds its chat before the same senders run. Where a model call gives an int result, 0 is read as
 * success and anything else as a failure code.
 */
#include "core/controllers/uifacing/chatscontroller.h"

#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactsmodelinterface.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcChatsController)

namespace CoreApi {

namespace {

// Text, sticker and contact types are QString because they go into the model's sendChatMessage.
// The voice and image types are byte arrays to fit fileMimeType of MessageContentInfo.
const QString kChatsSendingTextType = QStringLiteral("com.zorvek.textmessage");
const QString kChatsSendingStickerType = QStringLiteral("com.zorvek.stickermessage");
const QString kChatsSendingContactType = QStringLiteral("com.zorvek.contactmessage");
const QByteArray kChatsSendingVoiceType = QByteArrayLiteral("com.zorvek.voicemessage");
const QByteArray kChatsSendingImageType = QByteArrayLiteral("com.zorvek.imagemessage");
const QByteArray kChatsSendingUntypedImageType = QByteArrayLiteral("application/octet-stream");

// Delivery statuses of the messages model.
constexpr int kChatsSendingDelivered = 1;
constexpr int kChatsSendingRead = 2;

// Message types whose read status is set on the message itself; any other
// is read through the nearest earlier received message.
bool chatsSendingKeepsReadTarget(int messageType)
{
    return messageType == 0 || messageType == 3;
}

}  // namespace

// --- chat attributes ----------------------------------------------------------

bool ChatsController::updateChatDraftV2Struct(qlonglong chatId, const ChatDraftV2& draft)
{
    // Also stores a draft repaired after a removal: removeChatMessages hands this method to
    // repairDraftAfterRemoval.
    return chatsModel->updateChatDraftV2Struct(chatId, draft);
}

bool ChatsController::updateChatSenderDisplayName(qlonglong chatId, QString senderDisplayName)
{
    return chatsModel->updateChatSenderDisplayName(chatId, senderDisplayName);
}

bool ChatsController::setChatMuted(qlonglong chatId, bool value)
{
    return chatsModel->setChatMuted(chatId, value);
}

bool ChatsController::updateChatMissedCallsCount(qlonglong chatId, int count)
{
    return chatsModel->updateChatMissedCallsCount(chatId, count);
}

void ChatsController::sendChatScreenshotTaken(qlonglong chatId)
{
    chatsModel->sendChatScreenshotTaken(chatId);
}

void ChatsController::sendChatActivityStatus(qlonglong chatId, ChatActivity status)
{
    int type = 0;
    ChatProperties properties;
    const int typeResult = chatsModel->getChatType(chatId, type, properties);
    if (typeResult != 0) {
        qCWarning(lcChatsController).noquote()
            << objectName() << "getChatType failed, chatId=" << chatId << ", result=" << typeResult;
        return;
    }
    switch (type) {
    case SingleChat: {
        // A single chat's activity is sent to the other person as a contact, so the chat id has to
        // be turned into a contact id first. Without one there is nobody to address and nothing is
        // sent.
        qint64 contactId = 0;
        const int peerResult = chatsModel->getSingleChatPeerId(chatId, contactId);
        if (peerResult != 0) {
            qCDebug(lcChatsController).noquote()
                << objectName() << "getSingleChatMemberId failed, chatid=" << chatId << ", result=" << peerResult;
            return;
        }
        const int sendResult = contactsModel->sendMyActivityToContact(contactId, status);
        if (sendResult != 0)
            qCDebug(lcChatsController).noquote() << objectName() << "sendMyActivityToContact failed, chatid=" << chatId
                                                 << ", contactId=" << contactId << ", result=" << sendResult;
        break;
    }
    case GroupChat:
        if (!chatsModel->sendChatActivityStatus(chatId, status))
            qCDebug(lcChatsController).noquote() << objectName() << "sendChatActivityStatus failed, chatid=" << chatId
                                                 << ", activity=" << int(status);
        break;
    default:
        // Nobody else reads the private chat, and a channel shows no typing.
        break;
    }
}

// --- sending --------------------------------------------------------------------

bool ChatsController::isChatKnownForSending(const char* operation, qint64 chatId)
{
    // The operation name goes into the log so that the line tells which entry was called. The
    // caller has to stop on false.
    if (chatsModel->containsChat(chatId))
        return true;
    qCWarning(lcChatsController).noquote() << objectName() << operation << "unexist chat, chatId=" << chatId;
    return false;
}

bool ChatsController::isUserExcludedFromChat(qint64 chatId)
{
    // Single and private chats answer false without a role look-up. When there is no chat info the
    // kind is unknown, and the role alone decides.
    ChatInfoInterface* info = chatInfo();
    if (info && (info->isChatSingle(chatId) || info->isChatPrivate(chatId)))
        return false;
    // Only the role counts: a member the model does not list keeps this one.
    int role = ChatMemberUser;
    chatsModel->getChatMemberRoleInChat(chatId, contactsModel->getMyContactId(), role);
    return role == ChatMemberExcluded;
}

void ChatsController::sendChatMessage(qlonglong chatId, QString messageText)
{
    sendChatMessageV2(chatId, messageText, QByteArray(), 0);
}

void ChatsController::sendChatMessageV2(qlonglong chatId, QString messageText, QByteArray textEntities,
                                        qlonglong replyToMessageId)
{
    SendOptions options;
    options.textEntities = textEntities;
    options.replyToMessageId = replyToMessageId;
    options.linkPreview = true;
    // sendChatMessageV3 calls its delegate without testing it, so the empty one made here must
    // accept calls. Callers of this form get no outcome back.
    sendChatMessageV3(chatId, messageText, options, ChatSendMessageResultDelegate());
}

void ChatsController::sendChatMessageV3(qlonglong chatId, QString messageText, const SendOptions& options,
                                        ChatSendMessageResultDelegate delegate)
{
    // The order of the checks decides which result is reported: unknown chat, command, excluded
    // user, bad reply, then the model's refusal. Each path calls the delegate once and returns,
    // with id 0 unless the message was sent.
    if (!chatsModel->containsChat(chatId)) {
        qCDebug(lcChatsController).noquote() << objectName() << Q_FUNC_INFO << "invalid chatId" << chatId;
        delegate(SendMessageUnknownChat, 0);
        return;
    }
    // A handled command must not go on to the model as a message. It is tried before the role
    // check, so an excluded user's text is looked at for commands too.
    if (handleChatCommand(chatId, messageText)) {
        delegate(SendMessageNotSent, 0);
        return;
    }
    if (isUserExcludedFromChat(chatId)) {
        qCWarning(lcChatsController).noquote()
            << objectName() << Q_FUNC_INFO << "Message not sent: user role == Excluded";
        delegate(SendMessageUserExcluded, 0);
        return;
    }
    // Id 0 means no reply. Any other id must be known to the messages model and belong to this
    // chat: sending to chat 5 a reply to a message of chat 7 answers SendMessageInvalidReply.
    if (options.replyToMessageId != 0) {
        qint64 replyChatId = 0;
        if (userMessagesModel->getMessageChatId(options.replyToMessageId, replyChatId) != 0) {
            qCWarning(lcChatsController).noquote()
                << objectName() << Q_FUNC_INFO << "invalid replyToMessageId" << options.replyToMessageId;
            delegate(SendMessageInvalidReply, 0);
            return;
        }
        if (replyChatId != chatId) {
            qCWarning(lcChatsController).noquote()
                << objectName() << Q_FUNC_INFO << "replyToMessageId does not belong to the target chat";
            delegate(SendMessageInvalidReply, 0);
            return;
        }
    }
    qint64 messageId = 0;
    const int result = userMessagesModel->sendChatMessage(chatId, messageText, kChatsSendingTextType, options,
                                                          &messageId);
    if (result != 0) {
        qCWarning(lcChatsController).noquote()
            << objectName() << Q_FUNC_INFO << "failed, chatId=" << chatId << ", result=" << result;
        delegate(SendMessageNotSent, 0);
        return;
    }
    delegate(SendMessageOk, messageId);
}

// The kind decides how much is looked up. Voice gets its name and a fixed type and skips the
// container, so size and thumbnail stay as MessageContentInfo sets them. An image's type depends
// on its thumbnail, and other files take the type the container reports.
MessageContentInfo ChatsController::outgoingFile(const QString& fileName, OutgoingFileKind kind)
{
    MessageContentInfo file;
    file.contentFileName = fileName;
    if (kind == OutgoingFileKind::Voice) {
        file.fileMimeType = kChatsSendingVoiceType;
        return file;
    }
    // What the container cannot answer stays empty; the messages model decides.
    file.contentFileSize = cryptoContainer->getFileSize(fileName).value;
    file.thumbnail = cryptoContainer->getThumbnail(fileName);
    file.thumbnailId = cryptoContainer->getThumbnailId(fileName);
    // Needs the thumbnail read above: an image that has one is sent with the image type, one whose
    // thumbnail came back empty as application/octet-stream. Choosing the type before reading the
    // thumbnail would give every image the untyped form.
    if (kind == OutgoingFileKind::Image)
        file.fileMimeType = file.thumbnail.isEmpty() ? kChatsSendingUntypedImageType : kChatsSendingImageType;
    else
        file.fileMimeType = cryptoContainer->getFileType(fileName).value.toUtf8();
    return file;
}

// Shared end of the file entries and the file replies; a send that is no reply passes 0 as
// replyToMessageId. A refusal by the model is logged under the operation name and goes no further.
void ChatsController::sendFileMessage(const char* operation, qint64 chatId, const QString& fileName,
                                      const QString& messageText, OutgoingFileKind kind, qint64 replyToMessageId)
{
    const int result = userMessagesModel->sendChatMessageWithFile(chatId, messageText, outgoingFile(fileName, kind),
                                                                  0, replyToMessageId);
    if (result != 0)
        qCWarning(lcChatsController).noquote()
            << objectName() << operation << "failed, chatId=" << chatId << ", result=" << result;
}

void ChatsController::sendStickerMessage(const char* operation, qint64 chatId, const QString& stickerData,
                                         qint64 replyToMessageId)
{
    // The sticker data takes the place of the message text, told apart by the sticker type, and
    // goes out without a link preview. The null pointer below stands where the new message's id
    // would be stored, which is not needed here.
    SendOptions options;
    options.replyToMessageId = replyToMessageId;
    options.linkPreview = false;
    const int result = userMessagesModel->sendChatMessage(chatId, stickerData, kChatsSendingStickerType, options,
                                                          nullptr);
    if (result != 0)
        qCWarning(lcChatsController).noquote()
            << objectName() << operation << "failed, chatId=" << chatId << ", result=" << result;
}

void ChatsController::sendChatMessageWithFile(qlonglong chatId, QString fileName, QString messageText)
{
    if (!isChatKnownForSending("sendChatMessageWithFile", chatId) || isUserExcludedFromChat(chatId))
        return;
    sendFileMessage("sendChatMessageWithFile", chatId, fileName, messageText, OutgoingFileKind::File, 0);
}

void ChatsController::sendChatVoiceMessage(qlonglong chatId, QString fileName, QString messageText)
{
    if (!isChatKnownForSending("sendChatVoiceMessage", chatId))
        return;
    sendFileMessage("sendChatVoiceMessage", chatId, fileName, messageText, OutgoingFileKind::Voice, 0);
}

void ChatsController::sendChatImageMessage(qlonglong chatId, QString fileName, QString messageText)
{
    if (!isChatKnownForSending("sendChatImageMessage", chatId))
        return;
    sendFileMessage("sendChatImageMessage", chatId, fileName, messageText, OutgoingFileKind::Image, 0);
}

// Unlike with sendChatImageMessage, the caller brings the resized copies and gets a result back
// instead of a log line. The container is not asked here; the model gets the file name and the
// list as given.
ChatImageMessageV3Result ChatsController::sendChatImageMessageV3(qlonglong chatId, QString fileName,
                                                                 QString messageText, qlonglong replyToMessageId,
                                                                 QList<ResizeInfoForSend> resizes)
{
    if (!chatsModel->containsChat(chatId))
        return ChatImageMessageUnknownChat;
    const int result =
        userMessagesModel->sendChatImageMessageV3(chatId, messageText, fileName, resizes, 0, replyToMessageId);
    switch (result) {
    case UserMessagesModelInterface::Success:
        return ChatImageMessageOk;
    case UserMessagesModelInterface::ImageMissing:
        return ChatImageMessageNoResizes;
    default:
        return ChatImageMessageRefused;
    }
}

void ChatsController::sendChatSticker(qlonglong chatId, QString stickerData)
{
    if (!isChatKnownForSending("sendChatSticker", chatId))
        return;
    sendStickerMessage("sendChatSticker", chatId, stickerData, 0);
}

void ChatsController::sendChatContactMessage(qlonglong chatId, qlonglong contactId)
{
    if (!isChatKnownForSending("sendChatContactMessage", chatId))
        return;
    // The message carries the contact's hash in lower-case hex, so the bytes 0x0A 0xFF become the
    // text 0aff. Hex digits are plain ASCII, which makes fromLatin1 lossless. If the hash cannot
    // be read, nothing is sent.
    QByteArray hash;
    if (contactsModel->getContactHash(contactId, hash) != 0) {
        qCWarning(lcChatsController).noquote()
            << objectName() << "sendChatContactMessage unexist contact, contactId=" << contactId;
        return;
    }
    SendOptions options;
    options.linkPreview = false;
    const int result = userMessagesModel->sendChatMessage(chatId, QString::fromLatin1(hash.toHex()),
                                                          kChatsSendingContactType, options, nullptr);
    if (result != 0)
        qCWarning(lcChatsController).noquote()
            << objectName() << "sendChatContactMessage failed, chatId=" << chatId << ", result=" << result;
}

// --- replying ---------------------------------------------------------------------

utility::optional<qint64> ChatsController::replyTargetChatId(const char* operation, qint64 messageId,
                                                             QtMsgType unknownLevel)
{
    // An empty answer means the message is unknown and already logged, so callers just skip the
    // send. The id is returned only when the look-up gives 0, which keeps this initial 0 from
    // being taken for a chat.
    qint64 chatId = 0;
    if (userMessagesModel->getMessageChatId(messageId, chatId) == 0)
        return chatId;
    // Only QtDebugMsg lowers the line to debug; any other level passed in is logged as a warning.
    if (unknownLevel == QtDebugMsg)
        qCDebug(lcChatsController).noquote() << objectName() << operation << "unexist messageId=" << messageId;
    else
        qCWarning(lcChatsController).noquote() << objectName() << operation << "unexist messageId=" << messageId;
    return {};
}

void ChatsController::replyWithChatMessage(qlonglong messageId, QString messageText)
{
    // Takes the full text path, so the checks of sendChatMessageV3 apply and a reply that is a
    // chat command is handled as one.
    if (const utility::optional<qint64> chatId = replyTargetChatId("replyWithChatMessage", messageId))
        sendChatMessageV2(*chatId, messageText, QByteArray(), messageId);
}

void ChatsController::replyWithChatSticker(qlonglong messageId, QString stickerData)
{
    if (const utility::optional<qint64> chatId = replyTargetChatId("replyWithChatSticker", messageId))
        sendStickerMessage("replyWithChatSticker", *chatId, stickerData, messageId);
}

void ChatsController::replyWithChatMessageWithFile(qlonglong messageId, QString fileName, QString messageText)
{
    const utility::optional<qint64> chatId = replyTargetChatId("replyWithChatMessageWithFile", messageId, QtDebugMsg);
    if (chatId)
        sendFileMessage("replyWithChatMessageWithFile", *chatId, fileName, messageText, OutgoingFileKind::File,
                        messageId);
}

void ChatsController::replyWithChatImageMessage(qlonglong messageId, QString fileName, QString messageText)
{
    if (const utility::optional<qint64> chatId = replyTargetChatId("replyWithChatImageMessage", messageId))
        sendFileMessage("replyWithChatImageMessage", *chatId, fileName, messageText, OutgoingFileKind::Image,
                        messageId);
}

void ChatsController::replyWithChatVoiceMessage(qlonglong messageId, QString fileName, QString messageText)
{
    if (const utility::optional<qint64> chatId = replyTargetChatId("replyWithChatVoiceMessage", messageId))
        sendFileMessage("replyWithChatVoiceMessage", *chatId, fileName, messageText, OutgoingFileKind::Voice,
                        messageId);
}

// --- read status --------------------------------------------------------------------

void ChatsController::setMessageReadStatus(qlonglong messageId, bool readed)
{
    // targetId starts as the message asked for and may move to an earlier one; the later steps,
    // the final log line included, work on it. With a type other than 0 or 3, marking message 42
    // whose nearest earlier received message is 40 sets the status of 40.
    qint64 targetId = messageId;
    int type = 0;
    int result = userMessagesModel->getMessageType(targetId, type);
    if (result == 0) {
        // getPreviousMessageId rewrites targetId in place. When it finds none there is nothing to
        // mark, and the method ends without a warning.
        if (!chatsSendingKeepsReadTarget(type) && !userMessagesModel->getPreviousMessageId(&targetId))
            return;
        int status = 0;
        result = userMessagesModel->getMessageDeliveryStatus(targetId, status);
        if (result == 0) {
            // Already in the wanted state: readed true against status 2, or false against status
            // 1. With any other status the model is asked to make the change.
            if (status == (readed ? kChatsSendingRead : kChatsSendingDelivered))
                return;
            result = userMessagesModel->setMessageReadStatus(targetId, readed);
            if (result == 0)
                return;
        }
    }
    // Reached when one of the three calls that give a result code fails; the code logged is that
    // of the call that stopped the sequence.
    qCWarning(lcChatsController).noquote()
        << objectName() << "setMessageReadStatus failed, messageId=" << targetId << ", result=" << result;
}

}  // namespace CoreApi
