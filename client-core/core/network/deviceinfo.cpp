/*
 * Reads one device's fields in wire order; the stream operator wraps that in the front record
 * framing, and read() itself reports no failure.
 */
#include "core/network/deviceinfo.h"

#include "core/network/frontrecordstream.h"

void DeviceInfo::read(FrontBodyReader& body)
{
    value = body.readInt64();
    devHash = body.readInt64();
    name = body.readByteArray();
    registered = body.readDateTime();
    ip = body.readByteArray();
    os = body.readInt8();
}

QDataStream& operator>>(QDataStream& stream, DeviceInfo& info)
{
    return readFrontRecord(stream, [&info](FrontBodyReader& body) { info.read(body); });
}
