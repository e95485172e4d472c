#include "core/models/usermessagesmodel.h"

#include "core/api/messages/records/messagedestinationinfo.h"
#include "core/api/messages/records/messagemetainfo.h"
#include "messenger/text/textentity.h"
#include "messenger/text/textentitydetection.h"

#include <QRegularExpression>

namespace {

constexpr char kUserMessagesSendText[] = "com.zorvek.textmessage";

bool userMessagesIsPlainText(const QString& type)
{
    return type == QLatin1String(kUserMessagesSendText) || type == QLatin1String("com.zorvek.textmessagewithpreview")
        || type == QLatin1String("com.zorvek.minibubble");
}

// A text that is exactly one http or https link.
bool userMessagesIsLinkOnly(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(((?:http|https)://)((?:[^: \t]+:)?[^ \t@]+@)?[[:alnum:]]{1}[[:word:]\-.]{0,}[[:alnum:]]{1,}(:[[:digit:]]{1,5})?(/[[:word:]\-./&?=()#%+:\{\}]{0,}[[:word:]#/\{\}]{0,})?)$)"));
    return pattern.match(text.toLower()).hasMatch();
}

}  // namespace

int UserMessagesModel::sendChatMessage(qint64 chatId, const QString& text, const QString& type,
                                       const CoreApi::SendOptions& options, qint64* messageId)
{
    OutgoingTextMessage message;
    message.text = text;
    message.textEntities = options.textEntities;
    if (message.textEntities.isEmpty()) {
        // A text without entities carries none: its body is the text alone.
        const auto detected = CoreApi::detectTextEntities(text);
        if (!detected.isEmpty())
            message.textEntities = CoreApi::TextEntity::listToJson(detected);
    }
    message.type = type;
    message.replyToMessageId = options.replyToMessageId;
    message.checkLinkOnly = options.linkPreview;
    return sendTextMessage(chatId, message, messageId);
}

int UserMessagesModel::sendTextMessage(qint64 chatId, const OutgoingTextMessage& message, qint64* messageId)
{
    std::shared_ptr<ChatInfoInterface> chats = chatInfo.get();
    if (!chats)
        return Failed;
    NewMessageInfo info;
    info.chatId = chatId;
    info.text = message.text;
    info.textEntities = message.textEntities;
    info.type = 1;
    info.dateTime = QDateTime::currentDateTimeUtc().addMSecs(-messageApi->serverTimeDelta());
    info.contactId = contactsModel->getMyContactId();
    info.senderHash = contactsModel->getMyHash();
    info.attributes = static_cast<quint64>(message.attributes);
    info.chatIdOnServer = chats->getChatIdOnServer(chatId);
    if (info.chatIdOnServer == 0)
        return Failed;

    if (message.replyToMessageId != 0) {
        if (const MessagePtr target = findMessage(message.replyToMessageId)) {
            info.replyMessageId = target->senderMessageId;
            info.replyMessageSenderHash = target->senderHash;
        } else {
            qCWarning(lcUserMessagesModel).noquote()
                << objectName() << "SendChatMessage, replyToMessageId passed but message not found, replyToMessageId="
                << message.replyToMessageId;
        }
    }

    MessageContentInfo content;
    content.fileMimeType = message.type.toUtf8();
    qint64 id = 0;
    const bool added = userMessagesIsPlainText(message.type)
                           ? messagesStorage->addNewMessage(info, id, false)
                           : messagesStorage->addNewMessageWithContent(info, content, id, &content.thumbnailId, false);
    if (!added)
        return Failed;

    const MessagePtr record = makeMessageRecord();
    record->id = id;
    record->text = info.text;
    record->textEntities = info.textEntities;
    record->chatId = chatId;
    record->type = 1;
    record->dateTime = info.dateTime;
    record->contactId = info.contactId;
    record->senderHash = info.senderHash;
    record->attributes = info.attributes;
    record->replyMessageId = info.replyMessageId;
    record->replyMessageSenderHash = info.replyMessageSenderHash;
    record->senderMessageId = id;
    record->deliveryStatus = 3;
    record->contentState = 4;
    record->content = content;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    messagesStorage->setMessageStatus(id, record->senderHash, now, 3);
    messagesStorage->addMessageStatus(id, record->senderHash, now, 4);
    cacheMessage(record);

    const bool toGroup = !chats->isChatSingle(chatId) && !chats->isChatPrivate(chatId);
    CoreApi::ApiV2::MessageMetaInfo meta;
    meta.mimeType = content.fileMimeType;
    meta.senderDisplayName = chats->getSenderDisplayName(chatId).toUtf8();
    CoreApi::ApiV2::MessageDestinationInfo destination;
    meta.text = buildMessageBody(record->text, record->replyMessageSenderHash, record->replyMessageId,
                                 record->textEntities, {}, &destination.mentionList);
    meta.attributeFlags = message.attributes;
    // The message record's group id names group chats only: a one-to-one
    // message goes to its receivers.
    meta.groupId = toGroup ? info.chatIdOnServer : 0;
    meta.isGroupChat = toGroup;
    meta.senderMessageId = id;
    meta.chatId = chatId;
    if (message.checkLinkOnly && message.type == QLatin1String(kUserMessagesSendText)
        && userMessagesIsLinkOnly(message.text))
        meta.previewUrl = message.text.toUtf8();

    destination.senderHash = info.senderHash;
    if (!toGroup) {
        destination.receivers = chats->getMembersHashes(chatId);
        if (!chats->isChatPrivate(chatId))
            destination.receivers.append(info.senderHash);
    }
    messageApi->requestSendTextMessage(meta, destination, message.forwardSource != nullptr);

    emit callbackMessageAdded(chatId, id);
    if (messageId)
        *messageId = id;
    return Success;
}

qint64 UserMessagesModel::addMissedCallMessage(qint64 chatId, const QString& payload, bool flag)
{
    auto entry = std::make_shared<SeviceMessageData>();
    entry->chatId = chatId;
    entry->payload = payload;
    entry->mimeType = QStringLiteral("com.zorvek.service.missedcall");
    entry->senderContactId = contactsModel->getMyContactId();
    entry->direction = 1;
    entry->received = false;
    entry->withNotification = !flag;
    entry->announce = true;
    entry->date = QDateTime::currentDateTimeUtc();
    return addChatServiceMessage(entry);
}

qint64 UserMessagesModel::addConferenceCallStartedMessage(qint64 chatId)
{
    auto entry = std::make_shared<SeviceMessageData>();
    entry->chatId = chatId;
    entry->payload = QStringLiteral("none");
    entry->mimeType = QStringLiteral("com.zorvek.service.conferencecall.started");
    entry->senderContactId = contactsModel->getMyContactId();
    entry->direction = 3;
    entry->received = false;
    entry->announce = true;
    entry->date = QDateTime::currentDateTimeUtc();
    return addChatServiceMessage(entry);
}
