#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// The history horizon of a chat on this device. Whether chatId is the local
// or the server id depends on the operation that carries it.
struct ChatFirstMessagesInfo
{
    qint64 chatId = 0;
    qint64 firstMessageId = 0;
    QString firstServiceMessage;

    bool operator==(const ChatFirstMessagesInfo& other) const
    {
        return chatId == other.chatId && firstMessageId == other.firstMessageId
               && firstServiceMessage == other.firstServiceMessage;
    }
};

Q_DECLARE_METATYPE(ChatFirstMessagesInfo)
Q_DECLARE_METATYPE(QList<ChatFirstMessagesInfo>)
