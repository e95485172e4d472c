#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QMetaType>

#include <array>

// A message to a chat that is not secret, as the chat requests send it. The
// fields take their meaning from the chat request that fills them.
struct NonSecretChatMessage
{
    qint64 id1 = 0;
    QByteArray data1;
    quint32 kind = 0;
    QByteArray data2;
    qint64 id2 = 0;
    std::array<QByteArray, 5> extra;
};

// Write-only: the client never receives the record.
QDataStream& operator<<(QDataStream& stream, const NonSecretChatMessage& message);

Q_DECLARE_METATYPE(NonSecretChatMessage)
