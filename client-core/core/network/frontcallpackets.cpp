/*
 * Builds call packets by handing FrontStreamedPacket a function that writes the body fields in
 * wire order.
 */
#include "core/network/frontcallpackets.h"

#include "core/network/frontstreamedpacket.h"

QByteArray FrontCallPackets::withId(quint16 command, qint64 id)
{
    return FrontStreamedPacket::packet(command, [id](QDataStream& s) { s << id; });
}

QByteArray FrontCallPackets::withAddress(quint16 command, qint64 callId, const QHostAddress& address, quint16 port)
{
    // The cast keeps all 16 bits of the port.
    return FrontStreamedPacket::packet(command, [&](QDataStream& s) { s << callId << address << qint16(port); });
}
