#include "core/controllers/uifacing/chatscontroller.h"

#include "core/controllers/uifacing/chatmessagespagingadapter.h"
#include "core/models/chatsmodelinterface.h"

#include <QLoggingCategory>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcChatsController)

namespace CoreApi {

namespace {

// The answer of a page request that never reached the messages model.
MessagesIdsResultV2 chatsPagesRefusal(GetChatMessagesResult result)
{
    MessagesIdsResultV2 answer;
    answer.result = result;
    answer.anchorIndex = 0;
    return answer;
}

}  // namespace

void ChatsController::requestChatMessagesFromMessageV4(qlonglong requestId, qlonglong chatId,
                                                       qlonglong fromMessageId, int offset, int count,
                                                       ChatMessagesResultDelegateV4 delegate)
{
    qCDebug(lcChatsController).noquote() << objectName() << "requestChatMessagesFromMessageV4 chatId:" << chatId
                                         << "fromMessageId:" << fromMessageId << "offset:" << offset << "count"
                                         << count;
    // 0 names the newest message, -1 the first unread one.
    RelativeMessageType relative = RelativeMessageType::MessageId;
    if (fromMessageId == 0)
        relative = RelativeMessageType::LastMessage;
    else if (fromMessageId == -1)
        relative = RelativeMessageType::FirstUnreadMessage;
    requestChatMessagesPage(requestId, chatId, relative, fromMessageId, offset, count, delegate, true);
}

void ChatsController::requestChatMessagesFromMessageV5(qlonglong requestId, qlonglong chatId,
                                                       RelativeMessageType relativeMessage, qlonglong fromMessageId,
                                                       int offset, int count, ChatMessagesResultDelegateV4 delegate)
{
    requestChatMessagesPage(requestId, chatId, relativeMessage, fromMessageId, offset, count, delegate, false);
}

void ChatsController::requestChatMessagesPage(qint64 requestId, qint64 chatId, RelativeMessageType relative,
                                              qint64 fromMessageId, int offset, int count,
                                              const ChatMessagesResultDelegateV4& delegate, bool logged)
{
    // The answer runs on this thread; the caller hands it on itself.
    ChatMessagesResultDelegateV4 caller = delegate.asDirect();
    if (!chatsModel->containsChat(chatId)) {
        caller.callAndRelease(chatsPagesRefusal(GetChatMessagesInvalidId));
        return;
    }
    const ChatMessagesResultDelegateV4 adapter =
        ChatMessagesPagingAdapter(this, userMessagesModel.get(), chatId, caller, logged).toDelegate();
    switch (relative) {
    case RelativeMessageType::MessageId:
        userMessagesModel->requestChatMessagesFromMessageV4(requestId, chatId, fromMessageId, offset, count, adapter);
        return;
    case RelativeMessageType::LastMessage:
        userMessagesModel->requestChatMessagesFromLastV2(requestId, chatId, 0, count, adapter);
        return;
    case RelativeMessageType::FirstUnreadMessage:
        userMessagesModel->requestChatMessagesFromFirstUnread(requestId, chatId, offset, count, adapter);
        return;
    case RelativeMessageType::FistUnreadMentionMessage:
        userMessagesModel->requestChatMessagesFromFirstUnreadMention(requestId, chatId, offset, count, adapter);
        return;
    case RelativeMessageType::FirstMessage:
        userMessagesModel->requestChatMessagesFromFirst(requestId, chatId, count, adapter);
        return;
    case RelativeMessageType::PositionFromLast:
        userMessagesModel->requestChatMessagesFromLastV2(requestId, chatId, std::max(offset, 0), count, adapter);
        return;
    }
    // A kind the interface does not know: answered rather than left waiting.
    caller.callAndRelease(chatsPagesRefusal(GetChatMessagesUnknownError));
}

bool ChatsController::chatHeldOrWarn(qint64 chatId, const char* operation)
{
    if (chatsModel->containsChat(chatId))
        return true;
    qCWarning(lcChatsController).noquote()
        << objectName() << QLatin1String(operation) + QLatin1String(" unexist chat, chatId=") << chatId;
    return false;
}

void ChatsController::requestChatFirstUnreadMessage(qlonglong chatId)
{
    if (!chatHeldOrWarn(chatId, "requestChatFirstUnreadMessage"))
        return;
    // The model answers within the call; the wiring passes the answer on.
    userMessagesModel->requestChatFirstUnreadMessage(chatId);
}

void ChatsController::requestChatFirstUnreadMessageV2(qlonglong chatId, ChatFirstUnreadMessageDelegateV2 delegate)
{
    // The model checks the chat itself.
    userMessagesModel->requestChatFirstUnreadMessageV2(chatId, delegate);
}

void ChatsController::requestChatSendingMessages(qlonglong chatId)
{
    if (!chatHeldOrWarn(chatId, "requestChatSendingMessages"))
        return;
    userMessagesModel->requestChatSendingMessages(chatId);
}

}  // namespace CoreApi
