#pragma once

#include "core/components/delegate.h"
#include "core/models/chatsmodeltypes.h"

#include <QPointer>
#include <QString>

class ChatsModelInterface;

namespace CoreApi {

using GetChatByJoinUrlResultDelegate = Delegate<void(GetChatResult, qint64 chatId)>;

// The join by URL that waits for the connection: when run, it hooks the
// caller's answer onto the chats model's join result and starts the join.
class DeferredChatJoin
{
public:
    DeferredChatJoin(ChatsModelInterface* chats, qint64 chatIdOnServer, qint64 key, const QString& referrerUrl,
                     bool join, const GetChatByJoinUrlResultDelegate& delegate);

    void operator()() const;

private:
    QPointer<ChatsModelInterface> chats_;
    qint64 chatIdOnServer_;
    qint64 key_;
    QString referrerUrl_;
    bool join_;
    GetChatByJoinUrlResultDelegate delegate_;
};

}  // namespace CoreApi
