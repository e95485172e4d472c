/*
 * Streams a message's sender hash and id, in the same order both ways; the reader goes through the
 * front record framing.
 */
#include "core/network/deletedmessage.h"

#include "core/network/frontrecordstream.h"

QDataStream& operator<<(QDataStream& stream, const DeletedMessage& message)
{
    return stream << message.senderHash << message.senderMessageId;
}

QDataStream& operator>>(QDataStream& stream, DeletedMessage& message)
{
    return readFrontRecord(stream, [&message](FrontBodyReader& body) {
        message.senderHash = body.readByteArray();
        message.senderMessageId = body.readInt64();
    });
}
