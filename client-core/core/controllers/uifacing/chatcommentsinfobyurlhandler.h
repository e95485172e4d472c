#pragma once

#include "core/components/delegate.h"
#include "core/models/chatsmodeltypes.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class ChatsModelInterface;
class ContactsModelInterface;

namespace CoreApi {

using ChatCommentsInfoByUrlResultDelegate =
    Delegate<void(ChatCommentsInfoByUrlResult, int commentsCount, const QList<qint64>& contactIds)>;

// Waits for the chats model's comments information of one normalised URL and
// answers the caller once with the senders of the last comments as contacts.
// The connection goes before the answer.
class ChatCommentsInfoByUrlHandler
{
public:
    static void connectTo(ChatsModelInterface* chats, ContactsModelInterface* contacts, const QString& normalizedUrl,
                          const ChatCommentsInfoByUrlResultDelegate& delegate);

    void operator()(const QString& normalizedUrl, ChatCommentsInfoByUrlResult result, int commentsCount,
                    const QList<QPair<QByteArray, QByteArray>>& lastCommentsVCards);

private:
    ChatCommentsInfoByUrlHandler(ContactsModelInterface* contacts, const QString& normalizedUrl,
                                 const ChatCommentsInfoByUrlResultDelegate& delegate);

    ContactsModelInterface* contacts_;
    QString normalizedUrl_;
    ChatCommentsInfoByUrlResultDelegate delegate_;
};

}  // namespace CoreApi
