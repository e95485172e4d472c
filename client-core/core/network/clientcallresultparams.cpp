/*
 * Takes nine fields in wire order; even unused ones must be read with their exact widths, or the
 * following fields would shift.
 */
#include "core/network/clientcallresultparams.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontcallhostaddress.h"

void ClientCallResultParams::read(FrontBodyReader& body)
{
    field1 = body.readInt64();
    field2 = body.readInt8();
    field3 = body.readInt16();
    field4 = body.readByteArray();
    address = readFrontCallHostAddress(body);
    field6 = body.readInt16();
    field7 = body.readInt64();
    field8 = body.readByteArray();
    field9 = body.readInt64();
}
