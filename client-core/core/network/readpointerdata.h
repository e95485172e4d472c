#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QMetaType>

class FrontBodyReader;

// Where a reader's pointer stands in a chat.
struct ReadPointerData
{
    enum PointerType {
        OwnPointer = 0,
        MemberPointer = 1,
        ServerPointer = 2,
    };

    // 0 when the pointer comes from the server.
    qint64 localChatId = 0;
    // Invalid when the pointer comes from the server.
    QDateTime messageDateTime;
    qint64 chatIdOnServer = 0;
    QByteArray readerLoginHash;
    qint64 lastReadMessageId = 0;
    int pointerType = ServerPointer;

    // The three fields the server sends; the others stay as they were.
    void read(FrontBodyReader& body);
};

QDataStream& operator>>(QDataStream& stream, ReadPointerData& data);

Q_DECLARE_METATYPE(ReadPointerData)
