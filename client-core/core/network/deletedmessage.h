#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QMetaType>

// One message to delete, named by its sender and the sender's message id.
struct DeletedMessage
{
    QByteArray senderHash;
    qint64 senderMessageId = 0;

    bool operator==(const DeletedMessage& other) const
    {
        return senderHash == other.senderHash && senderMessageId == other.senderMessageId;
    }
};

QDataStream& operator<<(QDataStream& stream, const DeletedMessage& message);
QDataStream& operator>>(QDataStream& stream, DeletedMessage& message);

Q_DECLARE_METATYPE(DeletedMessage)
