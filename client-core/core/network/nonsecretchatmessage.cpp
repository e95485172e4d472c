/*
 * Writes a message field by field, with its five extra byte arrays last and uncounted.
 */
#include "core/network/nonsecretchatmessage.h"

QDataStream& operator<<(QDataStream& stream, const NonSecretChatMessage& message)
{
    stream << message.id1 << message.data1 << message.kind << message.data2 << message.id2;
    for (const QByteArray& bytes : message.extra)
        stream << bytes;
    return stream;
}
