#include "core/controllers/uifacing/chatscontroller.h"

#include "core/models/chatsmodelinterface.h"
#include "messenger/text/textentity.h"
#include "messenger/text/textentitydetection.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcChatsController)

namespace CoreApi {

namespace {

// The messages model's answer for a reply whose original is not held here.
constexpr int kChatsMessagesReplyNotHeld = 4;

}  // namespace

APIResult ChatsController::messagesLookUpCode(int result) const
{
    if (result == UserMessagesModelInterface::Success)
        return APIResult::Ok;
    if (result != UserMessagesModelInterface::NoSuchMessage)
        qCWarning(lcChatsController).noquote() << objectName() << "unhandled result type" << result;
    return APIResult::InvalidId;
}

namespace {

template <typename Result, typename Value, typename Lookup>
Result chatsMessagesLookUp(const ChatsController& controller, APIResult (ChatsController::*code)(int) const,
                           Lookup&& lookup)
{
    Result answer;
    Value value{};
    answer.code = (controller.*code)(lookup(value));
    if (answer.code == APIResult::Ok)
        answer.value = value;
    return answer;
}

}  // namespace

#define CHATS_MESSAGES_LOOK_UP(Result, Value, method)                                                     \
    chatsMessagesLookUp<Result, Value>(*this, &ChatsController::messagesLookUpCode, [&](Value& value) { \
        return userMessagesModel->method(messageId, value);                                             \
    })

MessagesIdsResult ChatsController::getChatMessagesIds(qlonglong chatId, int position, int count)
{
    MessagesIdsResult answer;
    answer.code = APIResult::InvalidId;
    if (!chatsModel->containsChat(chatId))
        return answer;
    answer.code = APIResult::Ok;
    answer.ids = userMessagesModel->getChatMessagesIds(chatId, position, count);
    return answer;
}

MessagesIdsResult ChatsController::getChatMessagesIdsFromMessage(qlonglong chatId, qlonglong fromMessageId,
                                                                 int offset, int count)
{
    MessagesIdsResult answer;
    answer.code = APIResult::InvalidId;
    if (!chatsModel->containsChat(chatId))
        return answer;
    int anchorIndex = -1;
    answer.code = APIResult::Ok;
    answer.ids = userMessagesModel->getChatMessagesIdsFromMessage(chatId, fromMessageId, offset, count, &anchorIndex);
    answer.anchorIndex = anchorIndex;
    return answer;
}

MessageTypeResult ChatsController::getMessageType(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(MessageTypeResult, int, getMessageType);
}

StringResult ChatsController::getMessageText(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(StringResult, QString, getMessageText);
}

ByteArrayResult ChatsController::getMessageTextEntities(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(ByteArrayResult, QByteArray, getMessageTextEntities);
}

StringResult ChatsController::getMessageData(qlonglong messageId)
{
    return getMessageText(messageId);
}

DateTimeResult ChatsController::getMessageDateTime(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(DateTimeResult, QDateTime, getMessageDateTime);
}

DateTimeResult ChatsController::getMessageDestructionDateTime(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(DateTimeResult, QDateTime, getMessageDestructionDateTime);
}

StringResult ChatsController::getMessageContentFileName(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(StringResult, QString, getMessageContentFileName);
}

Int64Result ChatsController::getMessageContentFileSize(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(Int64Result, qint64, getMessageContentFileSize);
}

MessageMimeTypeResult ChatsController::getMessageMimeTypeEnum(qlonglong messageId)
{
    MessageMimeTypeResult answer;
    const ByteArrayResult identifier = getMessageMimeType(messageId);
    answer.code = identifier.code;
    if (answer.code == APIResult::Ok)
        answer.value = MessageTypeMapping::mimeTypeOf(identifier.value);
    return answer;
}

ServiceMessageType ChatsController::serviceMessageTypeInChat(const QByteArray& typeIdentifier, qint64 chatId,
                                                             bool& known)
{
    int chatType = 0;
    ChatProperties properties;
    known = chatsModel->getChatType(chatId, chatType, properties) == 0;
    return known ? MessageTypeMapping::serviceMessageTypeOf(typeIdentifier, chatType == Channel) : 0;
}

ServiceMessageTypeResult ChatsController::getServiceMessageTypeEnum(qlonglong messageId)
{
    ServiceMessageTypeResult answer;
    answer.code = APIResult::InvalidId;
    QByteArray identifier;
    qint64 chatId = 0;
    if (userMessagesModel->getMessageMimeType(messageId, identifier) != 0
        || userMessagesModel->getMessageChatId(messageId, chatId) != 0)
        return answer;
    bool known = false;
    const ServiceMessageType type = serviceMessageTypeInChat(identifier, chatId, known);
    if (!known)
        return answer;
    answer.code = APIResult::Ok;
    answer.value = type;
    return answer;
}

ByteArrayResult ChatsController::getMessageMimeType(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(ByteArrayResult, QByteArray, getMessageMimeType);
}

Int64Result ChatsController::getMessageFileProgress(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(Int64Result, int, getMessageFileProgress);
}

Int64Result ChatsController::getMessageChatId(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(Int64Result, qint64, getMessageChatId);
}

Int64Result ChatsController::getMessageContactId(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(Int64Result, qint64, getMessageContactId);
}

MessageDeliveryStatusResult ChatsController::getMessageDeliveryStatus(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(MessageDeliveryStatusResult, int, getMessageDeliveryStatus);
}

MessageContentStateResult ChatsController::getMessageContentState(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(MessageContentStateResult, int, getMessageContentState);
}

BoolResult ChatsController::getMessageEditedFlag(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(BoolResult, bool, getMessageEditedFlag);
}

DateTimeResult ChatsController::getMessageEditedDateTime(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(DateTimeResult, QDateTime, getMessageEditedDateTime);
}

BoolResult ChatsController::getMessageForwardedFlag(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(BoolResult, bool, getMessageForwardedFlag);
}

Int64Result ChatsController::getMessageReplyId(qlonglong messageId)
{
    Int64Result answer;
    qint64 replyId = 0;
    const int result = userMessagesModel->getMessageReplyId(messageId, replyId);
    if (result == UserMessagesModelInterface::Success) {
        answer.value = replyId;
    } else if (result == kChatsMessagesReplyNotHeld) {
        answer.value = -1;
    } else {
        answer.code = APIResult::InvalidId;
    }
    return answer;
}

Int64Result ChatsController::getContactMessageContactId(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(Int64Result, qint64, getContactMessageContactId);
}

MessagePreviewInfoResult ChatsController::getMessagePreviewInfo(qlonglong messageId)
{
    MessagePreviewInfoResult answer;
    MessagePreviewInfo preview;
    if (userMessagesModel->getMessagePreviewInfo(messageId, preview) != 0) {
        answer.code = APIResult::InvalidId;
        return answer;
    }
    answer.value = preview;
    return answer;
}

ByteArrayResult ChatsController::getMessageThumbnail(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(ByteArrayResult, QByteArray, getMessageThumbnail);
}

MessageInfoResult ChatsController::getMessageInfo(qlonglong messageId)
{
    MessageInfoResult answer;
    answer.code = APIResult::InvalidId;
    MessageInfo info;
    if (userMessagesModel->getMessageInfo(messageId, info) != 0)
        return answer;
    bool known = false;
    const ServiceMessageType serviceType = serviceMessageTypeInChat(info.typeIdentifier, info.chatId, known);
    if (!known)
        return answer;
    info.serviceMessageType = serviceType;
    info.mimeType = MessageTypeMapping::mimeTypeOf(info.typeIdentifier);
    answer.code = APIResult::Ok;
    answer.value = info;
    return answer;
}

ImageMessageResizesResult ChatsController::getImageMessageResizes(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(ImageMessageResizesResult, QList<MessageImageResize>, getImageMessageResizes);
}

MessageNewDeviceInfoResult ChatsController::getMessageNewDeviceInfo(qlonglong messageId)
{
    return CHATS_MESSAGES_LOOK_UP(MessageNewDeviceInfoResult, MessageNewDeviceInfo, getMessageNewDeviceInfo);
}

#undef CHATS_MESSAGES_LOOK_UP

QByteArray ChatsController::findTextEntities(QString text)
{
    return TextEntity::listToJson(detectTextEntities(text, {}));
}

QByteArray ChatsController::findTextEntitiesV2(QString text, QByteArray preexistEntities)
{
    QList<TextEntity> entities = TextEntity::listFromJson(preexistEntities);
    sortTextEntities(entities);
    return TextEntity::listToJson(detectTextEntities(text, entities));
}

int ChatsController::getTotalUnreadMessagesCount()
{
    return totalUnreadMessagesCount;
}

}  // namespace CoreApi
