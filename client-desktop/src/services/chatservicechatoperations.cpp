/*
 * Carries out the operations on whole chats, mostly by posting a function to the chats manager's
 * thread and answering through the caller's delegate. postToChats is the main path: its function
 * gets a manager pointer that may be null, so an operation can still answer when the core has
 * stopped meanwhile. Where the manager is missing from the start, nothing is posted, and an
 * operation that owes an answer must give it beforehand. Failed creations and deletions come back
 * separately, as manager signals that connectChatResultHandlers turns into alerts.
 */
#include "services/chatservice.h"

// The chat-level operations of the chat service: avatars, sort dates, the
// one-to-one chat, creating, deleting and joining chats, unread counts,
// histories, muting and mention suggestions, and the alerts of failed
// creations and deletions.

#include "repositories/chatrepository.h"
#include "repositories/imessagerepository.h"
#include "serviceregistry.h"
#include "services/corecalls.h"

#include "core/components/postfunc.h"

using ChatsManager = CoreApi::ChatsGeneratedInterface;

namespace {

// Avatars up to this size in both directions are the small one.
constexpr int kChatSmallAvatarSide = 128;
// Three seconds, for failed creations and failed deletions alike.
constexpr int kChatFailureAlertMs = 3000;

QString newChatResultName(CoreApi::NewChatResult result)
{
    switch (result) {
    case CoreApi::NewChatOk:
        return QStringLiteral("Ok");
    case CoreApi::NewChatUnknownError:
        return QStringLiteral("UnknownError");
    case CoreApi::NewChatNetworkError:
        return QStringLiteral("NetworkError");
    case CoreApi::NewChatUnacceptableGroupName:
        return QStringLiteral("UnacceptableGroupName");
    case CoreApi::NewChatAvatarOversize:
        return QStringLiteral("AvatarOversize");
    }
    // Reached by values without a case above. A 99 would read
    // Unknown_::CoreApi::NewChatResult_state(99), which keeps the number visible in the alert.
    return QStringLiteral("Unknown_::CoreApi::NewChatResult_state(%1)").arg(int(result));
}

QString closeChatResultName(CoreApi::CloseChatResult result)
{
    using Close = CoreApi::CloseChatResult;
    switch (result) {
    case Close::Ok:
        return QStringLiteral("Ok");
    case Close::InvalidId:
        return QStringLiteral("InvalidId");
    case Close::InsufficientPrivileges:
        return QStringLiteral("InsufficientPrivileges");
    case Close::UnknownError:
        return QStringLiteral("UnknownError");
    case Close::NetworkError:
        return QStringLiteral("NetworkError");
    case Close::NotForSingleChat:
        return QStringLiteral("NotForSingleChat");
    }
    return QStringLiteral("Unknown_::CoreApi::CloseChatResult_state(%1)").arg(int(result));
}

// The sort date of a chat: its last message's, else its creation's. The read
// codes are not looked at; a failed read gives an invalid date.
QDateTime chatSortDate(ChatsManager& manager, qint64 chatId)
{
    // Call it on the manager's thread, as the posted functions below do. An ID of 0 means that
    // there is no last message, and a chat without messages is then sorted by its creation date.
    const qint64 lastMessageId = manager.getChatLastMessageId(chatId).value;
    return lastMessageId != 0 ? manager.getMessageDateTime(lastMessageId).value
                              : manager.getChatCreationDate(chatId).value;
}

}  // namespace

template <typename Fn>
void ChatService::postToChats(const std::shared_ptr<ChatsManager>& chats, Fn fn) const
{
    // With no manager there is no thread to post to, and fn never runs. Callers that must answer
    // test for this themselves before posting.
    if (!chats)
        return;
    // The manager stays alive until the function ran, so a caller waiting for
    // an answer gets one even when the core stopped meanwhile.
    const std::weak_ptr<CoreService> core = core_;
    // Here fn runs even if the core is gone, and then gets null, so each function posted this way
    // has to test its pointer. Holding chats in the function is what keeps the thread's receiver
    // alive until then.
    postFunc(chats.get(), [chats, core, fn = std::move(fn)]() mutable {
        const std::shared_ptr<CoreService> service = core.lock();
        const std::shared_ptr<ChatsManager> again = service ? service->chatsManager() : nullptr;
        // The local shared pointer holds the manager for the length of the call; fn must not keep
        // the raw pointer.
        fn(again.get());
    }, objectName().toUtf8());
}

void ChatService::connectChatResultHandlers()
{
    const auto chats = this->chats();
    // Without a manager at this point no alert is ever connected, which is why the core has to be
    // started before start is called.
    if (!chats)
        return;
    // Queued under the names the manager's signals spell.
    qRegisterMetaType<CoreApi::NewChatResult>("::CoreApi::NewChatResult");
    qRegisterMetaType<CoreApi::CloseChatResult>("::CoreApi::CloseChatResult");
    // Queued, so the handler runs on this service's thread rather than the manager's. Unique, so a
    // repeated start does not raise the same alert twice; Qt supports that for member functions,
    // not for lambdas.
    connect(chats.get(), &ChatsManager::callbackCreateGroupChatV3Result, this, &ChatService::onCreateGroupChatResult,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(chats.get(), &ChatsManager::callbackDeleteAndCloseChatResult, this,
            &ChatService::onDeleteAndCloseChatResult,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void ChatService::onCreateGroupChatResult(qlonglong chatId, CoreApi::NewChatResult result)
{
    // Success is silent here: the caller already got the chat's ID from the creating call.
    if (result == CoreApi::NewChatOk)
        return;
    // Only the sentence is translated, the result's name is not. Chat 12 with a network error
    // reads "Failed to create chat #12: NetworkError".
    emit alertRequested(tr("Failed to create chat #%1: %2").arg(chatId).arg(newChatResultName(result)),
                        kChatFailureAlertMs);
}

void ChatService::onDeleteAndCloseChatResult(qlonglong chatId, CoreApi::CloseChatResult result)
{
    if (result == CoreApi::CloseChatResult::Ok)
        return;
    emit alertRequested(tr("Failed to delete chat #%1: %2").arg(chatId).arg(closeChatResultName(result)),
                        kChatFailureAlertMs);
}

// Answers on every path shown here: no manager now, no manager later and a failed read all give an
// empty array under the same chat ID.
void ChatService::requestChatAvatar(qint64 chatId, QSize size, ChatAvatarDelegate result)
{
    const auto chats = this->chats();
    if (!chats) {
        result(chatId, QByteArray());
        return;
    }
    // One side over the limit is enough: 128 by 128 takes the small avatar, 128 by 129 the big
    // one.
    const bool big = size.width() > kChatSmallAvatarSide || size.height() > kChatSmallAvatarSide;
    postToChats(chats, [chatId, big, result](ChatsManager* manager) {
        if (!manager) {
            result(chatId, QByteArray());
            return;
        }
        const CoreApi::ByteArrayResult read =
            big ? manager->getChatBigAvatarV2(chatId) : manager->getChatSmallAvatarV2(chatId);
        result(chatId, read.code == CoreApi::APIResult::Ok ? read.value : QByteArray());
    });
}

void ChatService::requestChatsSortDates(QSet<qint64> chatIds, ChatsSortDatesDelegate result)
{
    // The whole set is read in one posted function and answered once. Without a manager there is
    // no answer at all.
    postToChats(chats(), [chatIds, result](ChatsManager* manager) {
        if (!manager)
            return;
        QList<QPair<QDateTime, qint64>> dates;
        dates.reserve(chatIds.size());
        // A QSet has no fixed order, so the list comes unsorted. The date stands first in each
        // pair, so comparing pairs sorts by date, then by ID. A chat whose reads failed stays in
        // the list with an invalid date.
        for (const qint64 chatId : chatIds)
            dates.append({chatSortDate(*manager, chatId), chatId});
        result(dates);
    });
}

void ChatService::requestChatSortDate(qint64 chatId, ChatSortDateDelegate result)
{
    postToChats(chats(), [chatId, result](ChatsManager* manager) {
        if (manager)
            result(chatId, chatSortDate(*manager, chatId));
    });
}

void ChatService::requestOpenSingleChat(qint64 contactId, OpenChatResultDelegate result)
{
    const auto chats = this->chats();
    if (!chats) {
        result(OpenChatResult::NoChatManager, 0);
        return;
    }
    // The signal goes out before the delegate is called, and for failures too, with whatever chat
    // ID the core gave. Listeners of the signal do not see the code.
    const OpenSingleChatResultDelegate inner(this, [this, result](CoreApi::OpenSingleChatResult code, qint64 chatId) {
        emit callbackOpenSingleChatResult(chatId);
        result(openChatResultFromCore(int(code)), chatId);
    });
    postToChats(chats, [contactId, inner, result](ChatsManager* manager) {
        // Answered through result and not through inner, so callbackOpenSingleChatResult is not
        // emitted in this case.
        if (!manager) {
            result(OpenChatResult::NoChatManager, 0);
            return;
        }
        manager->requestOpenSingleChatV2(contactId, inner);
    });
}

void ChatService::requestCreateGroupChat(const NewChatParameters& parameters, ChatIdDelegate result)
{
    postToChats(chats(), [parameters, result](ChatsManager* manager) {
        // 0 is the answer for no chat. It is given if the manager goes away after posting; if
        // there was none to begin with, the delegate is not called.
        if (!manager) {
            result(0);
            return;
        }
        // Both core methods share one signature, so the flag only picks the method and the call
        // below is written once. An unencrypted group is always created free to join.
        const auto create = parameters.encrypted ? &ChatsManager::requestCreateGroupChatWithAvatarV2
                                                 : &ChatsManager::requestCreateUnencryptedFreeToJoinGroupChat;
        // The ID is handed on without waiting for the outcome; a failed creation is told by
        // onCreateGroupChatResult.
        result((manager->*create)(parameters.members, parameters.name, parameters.bigAvatar, parameters.smallAvatar));
    });
}

void ChatService::requestCreateChannel(const NewChatParameters& parameters, ChatIdDelegate result)
{
    const auto chats = this->chats();
    // Unlike the group variant, a manager missing at the start is logged here; the delegate stays
    // uncalled in both.
    if (refused(!chats, "requestCreateChannel", "Chat manager is not available!"))
        return;
    postToChats(chats, [parameters, result](ChatsManager* manager) {
        if (!manager) {
            result(0);
            return;
        }
        const auto create = parameters.encrypted ? &ChatsManager::requestCreateChannelWithAvatar
                                                 : &ChatsManager::requestCreateUnencryptedChannel;
        result((manager->*create)(parameters.members, parameters.name, parameters.bigAvatar, parameters.smallAvatar));
    });
}

// Gives the caller no answer. A failure reported by the core reaches the user through
// onDeleteAndCloseChatResult.
void ChatService::requestDeleteChat(qint64 chatId)
{
    postToChats(chats(), [chatId](ChatsManager* manager) {
        if (manager)
            manager->requestDeleteChat(chatId);
    });
}

void ChatService::requestJoinChatByMessageId(qint64 chatId, qint64 messageId, ChatIdDelegate)
{
    qCDebug(lcChatService).noquote() << objectName() << "requestJoinChatByMessageId"
                                     << "chatId" << chatId << "messageId" << messageId;
    if (refused(!ServiceRegistry::instance().get<IMessageRepository>(), "requestJoinChatByMessageId",
                "Message repository is not available!"))
        return;
    // The join address of a message is read from its cached entry, and no
    // entry carries one: the operation ends here, as the entries stand.
}

void ChatService::requestJoinChatByUrl(const QString& url, const QString& referrerUrl, ChatIdDelegate result)
{
    const auto chats = this->chats();
    if (refused(!chats, "requestJoinChatByUrl", "Chat manager is not available!"))
        return;
    // The core's result code is dropped, so the caller can judge only by the chat ID.
    const CoreApi::GetChatByParentUrlResultDelegate inner(
        this, [result](CoreApi::GetChatResult, qint64 chatId) { result(chatId); });
    postToChats(chats, [url, referrerUrl, inner, result](ChatsManager* manager) {
        if (!manager) {
            result(0);
            return;
        }
        manager->requestGetChatByParentUrl(url, referrerUrl, true, inner);
    });
}

void ChatService::requestJoinChat(qint64 chatId)
{
    // From a later turn of the event loop, as the chat list expects.
    postFunc(this, [this, chatId] {
        // The manager is looked up in the later turn, not when the request is made, so the check
        // holds for the moment of posting.
        const auto chats = this->chats();
        if (refused(!chats, "operator ()", "Chat manager is not available!"))
            return;
        const CoreApi::JoinChatByChatIdResultDelegate inner(this, [this](CoreApi::GetChatResult code, qint64 id) {
            // A failed join ends here without a log line or an alert.
            if (code != CoreApi::GetChatOk)
                return;
            const auto repository = ServiceRegistry::instance().get<ChatRepository>();
            if (refused(!repository, "operator ()", "Chat repository is not available!"))
                return;
            // The repository's own signal is emitted on its behalf, so its listeners learn of the
            // joined chat. The ID is the one the core returned, not the one requested.
            emit repository->chatJoined(id, true);
        });
        CoreCalls::postToReceiver(chats, [chatId, inner](ChatsManager& manager) {
            manager.requestJoinChatByChatId(chatId, inner);
        });
    });
}

void ChatService::clearChatUnreadMessageCount(qint64 chatId)
{
    // No answer is owed, so queueToChats fits: the call is dropped if the manager is gone, and the
    // function needs no null test.
    queueToChats(chats(), [chatId](ChatsManager& manager) { manager.clearChatUnreadMessageCount(chatId); });
}

void ChatService::clearChatMessages(qint64 chatId)
{
    postToChats(chats(), [chatId](ChatsManager* manager) {
        if (manager)
            manager->clearChatMessages(chatId);
    });
}

void ChatService::setChatMuted(qint64 chatId, bool muted)
{
    postToChats(chats(), [chatId, muted](ChatsManager* manager) {
        if (manager)
            manager->setChatMuted(chatId, muted);
    });
}

void ChatService::requestChatSuggestedContacts(qint64 chatId, const QString& text, SuggestedContactsDelegate result)
{
    postToChats(chats(), [chatId, text, result](ChatsManager* manager) {
        // Suggestions are given only while the manager exists. Otherwise the delegate is not
        // called, so a caller must not take silence for an empty list.
        if (manager)
            result(manager->getChatSuggestedContacts(chatId, text));
    });
}
