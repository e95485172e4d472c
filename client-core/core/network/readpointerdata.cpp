/*
 * Fills a read pointer from a server record: the stream operator has the record opened and passes
 * its body to read().
 */
#include "core/network/readpointerdata.h"

#include "core/network/frontrecordstream.h"

void ReadPointerData::read(FrontBodyReader& body)
{
    chatIdOnServer = body.readInt64();
    readerLoginHash = body.readByteArray();
    lastReadMessageId = body.readInt64();
}

QDataStream& operator>>(QDataStream& stream, ReadPointerData& data)
{
    return readFrontRecord(stream, [&data](FrontBodyReader& body) { data.read(body); });
}
