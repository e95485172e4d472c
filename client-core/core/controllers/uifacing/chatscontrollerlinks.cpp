#include "core/controllers/uifacing/chatscontroller.h"

#include "core/controllers/uifacing/chatscontrollerlookup.h"
#include "core/controllers/uifacing/messagelink.h"
#include "core/models/chatsmodelinterface.h"

namespace CoreApi {

StringResult ChatsController::getChatReferrerUrl(qlonglong chatId)
{
    return chatsControllerLookUp<StringResult, QString>(
        [&](QString& url) { return chatsModel->getChatReferrerUrl(chatId, url); });
}

StringResult ChatsController::getReferrerToMessage(qlonglong messageId)
{
    StringResult answer;
    answer.code = APIResult::InvalidId;
    qint64 chatId = 0;
    qint64 chatIdOnServer = 0;
    if (userMessagesModel->getMessageChatId(messageId, chatId) != UserMessagesModelInterface::Success
        || chatsModel->getChatIdOnServer(chatId, chatIdOnServer) != 0)
        return answer;
    MessagePreviewInfo preview;
    const bool previewed = userMessagesModel->getMessagePreviewInfo(messageId, preview) == UserMessagesModelInterface::Success;
    answer.code = APIResult::Ok;
    answer.value = MessageLink::write(chatIdOnServer, messageId, previewed ? &preview : nullptr);
    return answer;
}

// The chat's referrer when it is a message link; false for another link or an unknown chat.
bool ChatsController::messageLinkReferrer(qint64 chatId, QString& link)
{
    const StringResult referrer = getChatReferrerUrl(chatId);
    if (referrer.code != APIResult::Ok || getLinkKind(referrer.value) != MessageLink::LinkToMessage)
        return false;
    link = referrer.value;
    return true;
}

StringResult ChatsController::getChatIVOriginalUrl(qlonglong chatId)
{
    StringResult answer;
    answer.code = APIResult::InvalidId;
    QString link;
    if (!messageLinkReferrer(chatId, link))
        return answer;
    answer.code = APIResult::Ok;
    answer.value = MessageLink::decodedValue(link, QStringLiteral("url"));
    return answer;
}

StringResult ChatsController::getChatIVTitle(qlonglong chatId)
{
    StringResult answer;
    answer.code = APIResult::InvalidId;
    QString link;
    QString title;
    if (messageLinkReferrer(chatId, link))
        title = MessageLink::decodedValue(link, QStringLiteral("title"));
    // Without a title of its own the page goes by the chat's stored name.
    if (title.isEmpty() && chatsModel->getChatName(chatId, title) != 0)
        return answer;
    answer.code = APIResult::Ok;
    answer.value = title;
    return answer;
}

Int64Result ChatsController::getReferrerChatIdForCommentsChat(qlonglong chatId)
{
    Int64Result answer;
    answer.code = APIResult::InvalidId;
    QString link;
    if (!messageLinkReferrer(chatId, link))
        return answer;
    // Not a number: server id 0, which names no chat.
    const qint64 chatIdOnServer = MessageLink::value(link, QStringLiteral("chid")).toLongLong();
    qint64 localChatId = 0;
    if (chatIdOnServer == 0 || chatsModel->getChatId(chatIdOnServer, localChatId) != 0)
        return answer;
    answer.code = APIResult::Ok;
    answer.value = localChatId;
    return answer;
}

}  // namespace CoreApi
