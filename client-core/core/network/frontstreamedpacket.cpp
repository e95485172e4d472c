/*
 * Writes the body first, then puts a hand-made header in front of it.
 */
#include "core/network/frontstreamedpacket.h"

#include "core/network/frontpacketwriter.h"
#include "core/network/frontstreambytes.h"

#include <QtEndian>

QByteArray FrontStreamedPacket::packet(quint16 command, const std::function<void(QDataStream&)>& writeBody)
{
    const QByteArray body = frontStreamBytes(writeBody);
    // 65535 bytes still fit; from 65536 on the caller gets an empty array and must check for it.
    if (body.size() > 0xFFFF)
        return QByteArray();
    QByteArray framed(FrontPacketWriter::kHeaderSize, Qt::Uninitialized);
    // The two writes fill all four uninitialized header bytes.
    qToBigEndian<quint16>(command, framed.data());
    qToBigEndian<quint16>(quint16(body.size()), framed.data() + 2);
    return framed + body;
}
