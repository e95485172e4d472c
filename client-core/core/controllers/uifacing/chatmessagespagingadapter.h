#pragma once

#include "core/models/usermessagesmodeltypes.h"

#include <QObject>
#include <QPointer>

class UserMessagesModelInterface;

namespace CoreApi {

// Sits between the messages model's page answer and the caller: messages that
// are still being sent move to the end of the page, in sending order. Runs on
// the controller's thread and answers the caller there, directly.
class ChatMessagesPagingAdapter
{
public:
    ChatMessagesPagingAdapter(QObject* controller, UserMessagesModelInterface* messages, qint64 chatId,
                              const ChatMessagesResultDelegateV4& callerDelegate, bool logged);

    // The delegate to hand to the messages model: the adapter, run on the
    // controller's thread.
    ChatMessagesResultDelegateV4 toDelegate() const;

    void operator()(const MessagesIdsResultV2& result);

    static QList<qint64> sendingMessagesLast(const QList<qint64>& page, const QList<qint64>& sending);

private:
    QPointer<QObject> controller_;
    UserMessagesModelInterface* messages_;
    qint64 chatId_;
    ChatMessagesResultDelegateV4 callerDelegate_;
    bool logged_;
};

}  // namespace CoreApi
