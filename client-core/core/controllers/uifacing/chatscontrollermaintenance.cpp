#include "core/controllers/uifacing/chatscontroller.h"

#include "core/models/callmodelinterface.h"
#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"
#include "messenger/jsonobjectreader.h"

#include <QJsonObject>

// Chat upkeep without the server: drafts, messages and unread counters, and
// the cancelling of page requests.
namespace CoreApi {

namespace {

const QByteArray kChatsMaintenanceMissedCall = QByteArrayLiteral("com.zorvek.service.missedcall");
const QString kChatsMaintenanceChatCreated = QStringLiteral("com.zorvek.service.singlechat.created");

// Only these message types count as unread.
bool chatsMaintenanceCountsAsUnread(int type)
{
    return type == 0 || type == 3;
}

}  // namespace

bool ChatsController::clearChatDraft(qlonglong chatId)
{
    return chatsModel->updateChatDraftV2Struct(chatId, ChatDraftV2{});
}

BoolResult ChatsController::cancelChatMessagesRequest(qlonglong requestId)
{
    userMessagesModel->cancelChatMessagesRequest(requestId);
    BoolResult answer;
    answer.value = true;
    return answer;
}

BoolResult ChatsController::cancelAllChatMessagesRequests()
{
    userMessagesModel->cancelAllChatMessagesRequests();
    BoolResult answer;
    answer.value = true;
    return answer;
}

bool ChatsController::clearChatUnreadMessageCount(qlonglong chatId)
{
    if (!userMessagesModel->readChatUnreadMessages(chatId))
        return false;
    int unread = 0;
    if (chatsModel->getChatUnreadMessageCount(chatId, unread) != 0)
        return false;
    if (unread != 0)
        resetChatUnreadCounters(chatId);
    return true;
}

bool ChatsController::clearChatMessages(qlonglong chatId)
{
    if (!chatHeldOrWarn(chatId, "clearChatMessages"))
        return false;
    QDateTime created;
    if (chatsModel->getChatCreationDate(chatId, created) != 0)
        created = QDateTime();
    userMessagesModel->removeChatMessagesOfChat(chatId, true);
    // The chat starts again as it started when it was made.
    addChatCreatedServiceMessage(chatId, created);
    clearChatDraft(chatId);
    int unread = 0;
    if (chatsModel->getChatUnreadMessageCount(chatId, unread) == 0 && unread != 0)
        resetChatUnreadCounters(chatId);
    callModel->deleteChatCallHistoryRecords(chatId);
    return true;
}

void ChatsController::resetChatUnreadCounters(qint64 chatId)
{
    // Mentions -1 keeps them, but an unread count of 0 clears them too.
    if (ChatInfoInterface* info = chatInfo())
        info->setChatUnreadCounters(chatId, 0, -1, {});
}

void ChatsController::addChatCreatedServiceMessage(qint64 chatId, const QDateTime& date)
{
    auto entry = std::make_shared<UserMessagesModelInterface::SeviceMessageData>();
    entry->chatId = chatId;
    entry->mimeType = kChatsMaintenanceChatCreated;
    entry->date = date;
    userMessagesModel->addChatServiceMessage(entry);
}

void ChatsController::updateUnreadCountersForMessage(qint64 chatId, qint64 messageId, bool increase)
{
    const int delta = increase ? 1 : -1;
    int type = 0;
    if (userMessagesModel->getMessageType(messageId, type) != UserMessagesModelInterface::Success
        || !chatsMaintenanceCountsAsUnread(type))
        return;
    // A missed call whose stored call ended with result 0 counts for nothing.
    const utility::optional<CallRecordEntity> call = missedCallRecordOf(messageId);
    if (call && call->callResult == 0)
        return;
    int unread = 0;
    if (chatsModel->getChatUnreadMessageCount(chatId, unread) != 0)
        unread = 0;
    if (unread == 0 && delta < 0)
        return;
    bool mentioned = false;
    if (userMessagesModel->getMessageMentionedFlag(messageId, mentioned) != UserMessagesModelInterface::Success)
        mentioned = false;
    ChatInfoInterface* info = chatInfo();
    if (!info)
        return;
    info->addChatUnreadCounters(chatId, delta, mentioned ? delta : 0);
    qint64 serverMessageId = 0;
    if (!mentioned)
        return;
    if (userMessagesModel->getMessageServerMessageId(messageId, serverMessageId) != UserMessagesModelInterface::Success)
        return;
    if (increase)
        info->addChatUnreadMention(chatId, serverMessageId);
    else
        info->removeChatUnreadMention(chatId, serverMessageId);
}

utility::optional<CallRecordEntity> ChatsController::missedCallRecordOf(qint64 messageId)
{
    const ByteArrayResult mimeType = getMessageMimeType(messageId);
    if (mimeType.code != APIResult::Ok || mimeType.value != kChatsMaintenanceMissedCall)
        return {};
    // Its text is a JSON object whose "id" holds the call id.
    QString text;
    if (userMessagesModel->getMessageText(messageId, text) != UserMessagesModelInterface::Success)
        return {};
    // Read without Qt's parser, which leaks on some repeated keys.
    const std::optional<QJsonObject> object = Messenger::readJsonObject(text.toUtf8());
    if (!object)
        return {};
    const QJsonValue callId = object->value(QStringLiteral("id"));
    if (!callId.isString() || callId.toString().isEmpty())
        return {};
    return callModel->getCallRecordByCallId(callId.toString());
}

}  // namespace CoreApi
