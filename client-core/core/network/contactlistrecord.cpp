/*
 * Reads a contact's three fields in wire order, with the stream operator running read() inside the
 * front record framing.
 */
#include "core/network/contactlistrecord.h"

#include "core/network/frontrecordstream.h"

void ContactListRecord::read(FrontBodyReader& body)
{
    loginHash = body.readByteArray();
    value = body.readInt64();
    flags = body.readInt16();
}

QDataStream& operator>>(QDataStream& stream, ContactListRecord& record)
{
    return readFrontRecord(stream, [&record](FrontBodyReader& body) { record.read(body); });
}
