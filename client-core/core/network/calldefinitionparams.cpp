/*
 * Fills the call parameters from the reply body; each read consumes bytes, so the order is the
 * wire format.
 */
#include "core/network/calldefinitionparams.h"

#include "core/network/frontbodyreader.h"

void CallDefinitionParams::read(FrontBodyReader& body)
{
    opaqueData = body.readUInt64();
    resultCode = body.readUInt64();
    callId = body.readInt64();
    loginKey = body.readInt64();
    key = body.readByteArray();
    sendIv = body.readByteArray();
    receiveIv = body.readByteArray();
    host = body.readString();
    // A port above 32767 arrives negative: -15536 becomes 50000.
    port = quint16(body.readInt16());
}
