#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QPair>

// Chat messages as the servers announce them, before their content is read.
struct GetChatMessagesRawResult
{
    // One incoming chat message as the front server announces it.
    struct MessageData
    {
        qint64 messageId = -1;
        QByteArray senderLoginHash;
        // Empty when the content must be fetched.
        QByteArray serializedMessageData;
        QDateTime created;
        qint64 senderDeviceHash = 0;
        // The content is then fetched as a file.
        bool secretChat = false;
        QByteArray serviceMessageId;
        // (url, size) of each attached file, in the order sent.
        QList<QPair<QByteArray, qint64>> files;
    };
};

Q_DECLARE_METATYPE(GetChatMessagesRawResult)
Q_DECLARE_METATYPE(GetChatMessagesRawResult::MessageData)
