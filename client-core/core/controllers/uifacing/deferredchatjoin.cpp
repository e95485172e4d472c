#include "core/controllers/uifacing/deferredchatjoin.h"

#include "core/models/chatsmodelinterface.h"

#include <memory>

namespace CoreApi {

DeferredChatJoin::DeferredChatJoin(ChatsModelInterface* chats, qint64 chatIdOnServer, qint64 key,
                                   const QString& referrerUrl, bool join,
                                   const GetChatByJoinUrlResultDelegate& delegate)
    : chats_(chats)
    , chatIdOnServer_(chatIdOnServer)
    , key_(key)
    , referrerUrl_(referrerUrl)
    , join_(join)
    , delegate_(delegate)
{
}

void DeferredChatJoin::operator()() const
{
    ChatsModelInterface* chats = chats_.data();
    if (!chats)
        return;
    // Hooked before the join starts, so that an answer given inside the call is
    // caught; it answers once and then lets go.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        chats, &ChatsModelInterface::callbackJoinToChatResult, chats,
        [connection, delegate = delegate_](qlonglong chatId, GetChatResult result) mutable {
            QObject::disconnect(*connection);
            delegate.callAndRelease(result, chatId);
        },
        Qt::DirectConnection);
    chats->requestJoinToChat(chatIdOnServer_, key_, referrerUrl_, !join_);
}

}  // namespace CoreApi
