// The chat presenter's chat actions (join, leave, close, delete, clear,
// mute) and their results.

#include "presenters/chatpresenter.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"
#include "services/ichatservice.h"
#include "services/servicelookup.h"

#include <QDebug>

namespace {

// Sends the user's chat actions to the chat repository or the chat service and turns the results
// into signals of the presenter. The action methods start a request and return; apart from
// leaveChat(), which can refuse by itself, they tell the user nothing. The result handlers drop a
// result for a chat other than the bound one, log a failure with the enumerator's name and emit
// chatActionError with a translated text. A missing repository or service ends an action without a
// signal.
const char* deleteResultName(CoreApi::DeleteChatResult result)
{
    switch (result) {
    case CoreApi::DeleteChatResult::Ok: return "Ok";
    case CoreApi::DeleteChatResult::InvalidId: return "InvalidId";
    case CoreApi::DeleteChatResult::UnknownError: return "UnknownError";
    }
    // With no default case above, a compiler that checks enum switches can warn about an
    // enumerator left out. A value outside the enum falls through to this text, so the caller
    // never streams a null pointer.
    return "::CoreApi::DeleteChatResult(<Invalid>)";
}

const char* closeResultName(CoreApi::CloseChatResult result)
{
    switch (result) {
    case CoreApi::CloseChatResult::Ok: return "Ok";
    case CoreApi::CloseChatResult::InvalidId: return "InvalidId";
    case CoreApi::CloseChatResult::InsufficientPrivileges: return "InsufficientPrivileges";
    case CoreApi::CloseChatResult::UnknownError: return "UnknownError";
    case CoreApi::CloseChatResult::NetworkError: return "NetworkError";
    case CoreApi::CloseChatResult::NotForSingleChat: return "NotForSingleChat";
    }
    return "::CoreApi::CloseChatResult(<Invalid>)";
}

const char* leaveResultName(CoreApi::LeaveChatResult result)
{
    switch (result) {
    case CoreApi::LeaveChatResult::Ok: return "Ok";
    case CoreApi::LeaveChatResult::InvalidId: return "InvalidId";
    case CoreApi::LeaveChatResult::LastAdminError: return "LastAdminError";
    case CoreApi::LeaveChatResult::UnknownError: return "UnknownError";
    case CoreApi::LeaveChatResult::NetworkError: return "NetworkError";
    case CoreApi::LeaveChatResult::NotForSingleChat: return "NotForSingleChat";
    }
    return "::CoreApi::LeaveChatResult(<Invalid>)";
}

// "<what> failed." and the reason, joined by a blank.
QString failedText(const QString& failed, const QString& reason) { return failed + QLatin1Char(' ') + reason; }

}  // namespace

void ChatPresenter::join()
{
    // Needs the chat object, not just its id, to see whether it is joined already; in that case
    // nothing is sent.
    if (!chat_ || chat_->isJoined())
        return;
    if (IChatService* service = ChatServiceLookup::current())
        service->requestJoinChat(chat_->id());
}

void ChatPresenter::closeChat()
{
    // The id comes from boundChatId(), so unlike join() this does not look at chat_ and sends the
    // request even while chat_ is null.
    if (const auto chats = ServiceRegistry::instance().get<ChatRepository>())
        chats->requestCloseChat(boundChatId());
}

void ChatPresenter::deleteGroupChat()
{
    if (const auto chats = ServiceRegistry::instance().get<ChatRepository>())
        chats->requestDeleteAndCloseChat(boundChatId());
}

void ChatPresenter::deleteChat()
{
    if (const auto chats = ServiceRegistry::instance().get<ChatRepository>())
        chats->requestDeleteChat(boundChatId());
}

void ChatPresenter::clearHistory()
{
    if (const auto chats = ServiceRegistry::instance().get<ChatRepository>())
        chats->requestClearChatMessages(boundChatId());
}

void ChatPresenter::setChatMuted(bool muted)
{
    // A null chat_ makes the call do nothing, so the setting is not kept for a chat that is bound
    // later.
    if (!chat_)
        return;
    if (IChatService* service = ChatServiceLookup::current())
        service->setChatMuted(chat_->id(), muted);
}

// Keeps the only administrator from leaving while others remain. Without admin rights, or with
// exactly one member, the request goes out unchecked. With admin rights, five members and no
// second administrator, chatActionError is emitted and nothing is sent. A null chat_ counts as 0
// members, which is not 1, so the check runs then too.
void ChatPresenter::leaveChat()
{
    const auto chats = ServiceRegistry::instance().get<ChatRepository>();
    if (!chats)
        return;
    // The chat's whole list, not the count shown, tells who is alone in it.
    if (hasAdminRights_ && (chat_ ? chat_->membersCount() : 0) != 1) {
        const auto contacts = ServiceRegistry::instance().get<ContactRepository>();
        if (!contacts)
            return;
        const qint64 self = contacts->getMyContact()->id();
        const QList<ChatMember> members = chatMemberList();
        // The user's own entry is skipped, as an administrator would otherwise count as the other
        // administrator and the check would pass every time.
        const bool otherAdmin = std::any_of(members.cbegin(), members.cend(), [self](const ChatMember& member) {
            return member.contactId != self && member.role == Chat::Admin;
        });
        // An empty member list ends here as well, because any_of over nothing is false: leaving is
        // then refused.
        if (!otherAdmin) {
            emit chatActionError(chatType() == Chat::GroupChat
                                     ? tr("You can't leave group because you're the only administrator. You should "
                                          "make other user administrator or delete group.")
                                     : tr("You can't leave channel because you're the only administrator. You "
                                          "should make other user administrator or delete channel."));
            return;
        }
    }
    // The check above knows only the local member list. The result can still be LastAdminError,
    // which onLeaveGroupResult() handles.
    chats->requestLeaveChat(boundChatId());
}

// Sends no delete request. It raises the repository's own deleteChatResult signal with Ok, so
// whatever is connected to that signal sees an ordinary successful deletion.
void ChatPresenter::removeDeletedChat(qlonglong chatId)
{
    if (const auto chats = ServiceRegistry::instance().get<ChatRepository>())
        emit chats->deleteChatResult(chats->getChatById(chatId), CoreApi::DeleteChatResult::Ok);
}

// For the bound chat only the presenter's signal goes out and the repository's does not, so the
// chat is not yet reported as deleted. removeDeletedChat() raises that repository signal from the
// chat's id and can complete the step. A chat that is not bound is reported at once.
void ChatPresenter::onChatClosedAndDeletedNotify(QSharedPointer<Chat> chat)
{
    if (isBoundChat(chat)) {
        emit chatClosedAndDeletedNotify(chat->id());
        return;
    }
    if (const auto chats = ServiceRegistry::instance().get<ChatRepository>())
        emit chats->deleteChatResult(chat, CoreApi::DeleteChatResult::Ok);
}

void ChatPresenter::onDeleteChatResult(QSharedPointer<Chat> chat, CoreApi::DeleteChatResult result)
{
    if (!isBoundChat(chat))
        return;
    if (result == CoreApi::DeleteChatResult::Ok) {
        emit chatDeleted();
        return;
    }
    qWarning() << "onDeleteChatResult"
               << "Delete chat failed! Chat ID:" << chat->id() << "Result:" << deleteResultName(result);
    QString text;
    // A value outside the enum leaves the text empty, and the signal below is emitted all the
    // same, so its receivers must cope with an empty string.
    if (result == CoreApi::DeleteChatResult::InvalidId || result == CoreApi::DeleteChatResult::UnknownError) {
        // For a single chat the finished text reads "Delete chat failed. Try again later."
        const QString what = chat->type() == Chat::SingleChat ? tr("chat") : tr("group");
        text = failedText(tr("Delete %1 failed.").arg(what), tr("Try again later."));
    }
    emit chatActionError(text);
}

void ChatPresenter::onCloseGroupResult(QSharedPointer<Chat> chat, CoreApi::CloseChatResult result)
{
    // Success ends here without a signal, whereas deleting and leaving announce it with
    // chatDeleted() and chatLeft().
    if (!isBoundChat(chat) || result == CoreApi::CloseChatResult::Ok)
        return;
    qWarning() << "onCloseGroupResult"
               << "Close group error! Chat ID:" << chat->id() << "Result:" << closeResultName(result);
    const QString failed = chat->type() == Chat::Channel ? tr("Close channel failed.") : tr("Close group failed.");
    QString text;
    switch (result) {
    case CoreApi::CloseChatResult::NetworkError:
        text = failedText(failed, tr("Network error."));
        break;
    case CoreApi::CloseChatResult::InvalidId:
    case CoreApi::CloseChatResult::InsufficientPrivileges:
    case CoreApi::CloseChatResult::UnknownError:
    case CoreApi::CloseChatResult::NotForSingleChat:
        text = failedText(failed, tr("Try again later."));
        break;
    // An unknown value keeps the text empty but is still logged and signalled.
    default:
        break;
    }
    emit chatActionError(text);
}

void ChatPresenter::onLeaveGroupResult(QSharedPointer<Chat> chat, CoreApi::LeaveChatResult result)
{
    if (!isBoundChat(chat))
        return;
    if (result == CoreApi::LeaveChatResult::Ok) {
        emit chatLeft();
        return;
    }
    qWarning() << "onLeaveGroupResult"
               << "Leave group error! Chat ID:" << chat->id() << "Result:" << leaveResultName(result);
    const bool channel = chat->type() == Chat::Channel;
    const QString failed = channel ? tr("Close channel failed.") : tr("Close group failed.");
    QString text;
    switch (result) {
    // This text says what to do next, so it stands alone without the "failed" sentence that the
    // other cases put in front.
    case CoreApi::LeaveChatResult::LastAdminError:
        text = channel ? tr("Select a new channel administrator to leave the channel")
                       : tr("Select a new group administrator to leave the group");
        break;
    case CoreApi::LeaveChatResult::NetworkError:
        text = failedText(failed, tr("Network error."));
        break;
    case CoreApi::LeaveChatResult::InvalidId:
    case CoreApi::LeaveChatResult::UnknownError:
    case CoreApi::LeaveChatResult::NotForSingleChat:
        text = failedText(failed, tr("Try again later."));
        break;
    default:
        break;
    }
    emit chatActionError(text);
}

void ChatPresenter::onClearHistoryResult(QSharedPointer<Chat> chat, bool result)
{
    // True means success and stays silent; only a failure for the bound chat reaches the user.
    if (!isBoundChat(chat) || result)
        return;
    qWarning() << "onClearHistoryResult"
               << "Clear history failed! Chat ID:" << chat->id();
    emit chatActionError(failedText(tr("Clear history failed."), tr("Try again later.")));
}
