#include "services/chatservice.h"

// The chat-level operations of the chat service (avatars, sort dates, opening,
// creating, deleting and joining chats, unread counts, histories, muting and
// mention suggestions) are not built yet: each says so and drops its call.

namespace {

void chatOperationNotBuilt(const QString& service, const char* operation)
{
    qCWarning(lcChatService).noquote() << service << operation << "Not available in this build";
}

}  // namespace

void ChatService::requestChatAvatar(qint64, QSize, ChatAvatarDelegate)
{
    chatOperationNotBuilt(objectName(), "requestChatAvatar");
}
void ChatService::requestChatsSortDates(QSet<qint64>, ChatsSortDatesDelegate)
{
    chatOperationNotBuilt(objectName(), "requestChatsSortDates");
}
void ChatService::requestChatSortDate(qint64, ChatSortDateDelegate)
{
    chatOperationNotBuilt(objectName(), "requestChatSortDate");
}
void ChatService::requestOpenSingleChat(qint64, OpenChatResultDelegate)
{
    chatOperationNotBuilt(objectName(), "requestOpenSingleChat");
}
void ChatService::requestCreateGroupChat(const NewChatParameters&, ChatIdDelegate)
{
    chatOperationNotBuilt(objectName(), "requestCreateGroupChat");
}
void ChatService::requestCreateChannel(const NewChatParameters&, ChatIdDelegate)
{
    chatOperationNotBuilt(objectName(), "requestCreateChannel");
}
void ChatService::requestDeleteChat(qint64) { chatOperationNotBuilt(objectName(), "requestDeleteChat"); }
void ChatService::requestJoinChatByMessageId(qint64, qint64, ChatIdDelegate)
{
    chatOperationNotBuilt(objectName(), "requestJoinChatByMessageId");
}
void ChatService::requestJoinChatByUrl(const QString&, const QString&, ChatIdDelegate)
{
    chatOperationNotBuilt(objectName(), "requestJoinChatByUrl");
}
void ChatService::requestJoinChat(qint64) { chatOperationNotBuilt(objectName(), "requestJoinChat"); }
void ChatService::clearChatUnreadMessageCount(qint64)
{
    chatOperationNotBuilt(objectName(), "clearChatUnreadMessageCount");
}
void ChatService::clearChatMessages(qint64) { chatOperationNotBuilt(objectName(), "clearChatMessages"); }
void ChatService::setChatMuted(qint64, bool) { chatOperationNotBuilt(objectName(), "setChatMuted"); }
void ChatService::requestChatSuggestedContacts(qint64, const QString&, SuggestedContactsDelegate)
{
    chatOperationNotBuilt(objectName(), "requestChatSuggestedContacts");
}
