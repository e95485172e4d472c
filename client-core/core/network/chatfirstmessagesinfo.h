#pragma once

#include <QDataStream>
#include <QList>
#include <QMetaType>
#include <QString>

// One chat's horizon: the first message the device keeps of it.
struct ChatFirstMessagesInfo
{
    qint64 chatId = 0;
    qint64 firstMessageId = 0;
    QString firstServiceMessageId;

    bool operator==(const ChatFirstMessagesInfo& other) const
    {
        return chatId == other.chatId && firstMessageId == other.firstMessageId
            && firstServiceMessageId == other.firstServiceMessageId;
    }
};

QDataStream& operator<<(QDataStream& stream, const ChatFirstMessagesInfo& info);
QDataStream& operator>>(QDataStream& stream, ChatFirstMessagesInfo& info);

Q_DECLARE_METATYPE(ChatFirstMessagesInfo)
