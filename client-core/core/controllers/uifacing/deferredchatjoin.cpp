/*
 * Holds the arguments of a join to a chat and carries it out when called, at most once and only if
 * chats_ still yields a model, then hands the model's answer to the stored delegate.
 */
#include "core/controllers/uifacing/deferredchatjoin.h"

#include "core/models/chatsmodelinterface.h"

namespace CoreApi {

DeferredChatJoin::DeferredChatJoin(ChatsModelInterface* chats, qint64 chatIdOnServer, qint64 key,
                                   const QString& referrerUrl, bool join,
                                   const GetChatByJoinUrlResultDelegate& delegate, JoinAnswers answers)
    : chats_(chats)
    , chatIdOnServer_(chatIdOnServer)
    , key_(key)
    , referrerUrl_(referrerUrl)
    , join_(join)
    , delegate_(delegate)
    , answers_(std::move(answers))
{
}

void DeferredChatJoin::operator()() const
{
    ChatsModelInterface* chats = chats_.data();
    if (!chats || *ran_)
        return;
    *ran_ = true;
    JoinAnswers answers = answers_;
    // Registered before the request below, so that an answer arriving during that call is not
    // missed.
    answers.add(chats, &ChatsModelInterface::callbackJoinToChatResult,
                [delegate = delegate_](qlonglong chatId, GetChatResult result) mutable {
                    delegate.callAndRelease(result, chatId);
                });
    chats->requestJoinToChat(chatIdOnServer_, key_, referrerUrl_, !join_);
}

}  // namespace CoreApi
