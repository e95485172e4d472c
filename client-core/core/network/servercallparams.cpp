/*
 * Reads a call notification front to back, one value per field. The order and width of the reads
 * are the wire layout, so a moved or resized read would shift the fields after it.
 */
#include "core/network/servercallparams.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontcallhostaddress.h"

void ServerCallParams::read(FrontBodyReader& body)
{
    callId = body.readInt64();
    field2 = body.readInt8();
    field3 = body.readInt16();
    field4 = body.readInt16();
    field5 = body.readByteArray();
    address1 = readFrontCallHostAddress(body);
    address2 = readFrontCallHostAddress(body);
    field8 = body.readInt16();
    field9 = body.readInt64();
    field10 = body.readByteArray();
    field11 = body.readByteArray();
    oldCallId = body.readInt64();
    field13 = body.readByteArray();
    field14 = body.readInt64();
}
