/*
 * Reads the call's keys and server address in wire order.
 */
#include "core/network/groupcallserverkeysparams.h"

#include "core/network/frontbodyreader.h"

void GroupCallServerKeysParams::read(FrontBodyReader& body)
{
    resultCode = body.readUInt64();
    groupCallId = body.readInt64();
    loginKey = body.readInt64();
    serverKeys = body.readByteArray();
    host = body.readString();
    // Read as signed, then cast: port 50000 arrives as -15536.
    port = quint16(body.readInt16());
}
