/*
 * Converts between packets and raw bytes, in both directions. frame() puts a four-byte header
 * before a body and unframe() takes such packets back out of a stream; envelopeBodies() cuts a
 * payload into enveloped bodies and envelope() reads one of them. An envelope is itself the body
 * of a packet, so a large payload passes through envelopeBodies() first and then frame() for each
 * part.
 */
#include "peers/frontpeerpacket.h"

#include <QtEndian>

QByteArray FrontPeerPacket::frame(quint16 command, const QByteArray& body)
{
    QByteArray packet(4, '\0');
    qToBigEndian<quint16>(command, packet.data());
    // The length is cut to 16 bits here without a check, so the body must not exceed kMaxBody;
    // FrontPeerSession::send() tests that first.
    qToBigEndian<quint16>(quint16(body.size()), packet.data() + 2);
    return packet + body;
}

QByteArray FrontPeerPacket::envelopeBody(quint64 opaque, qint8 part, const QByteArray& data)
{
    QByteArray body(13, '\0');
    qToBigEndian<quint64>(opaque, body.data());
    body[8] = char(part);
    qToBigEndian<quint32>(quint32(data.size()), body.data() + 9);
    return body + data;
}

QList<QByteArray> FrontPeerPacket::envelopeBodies(quint64 opaque, const QByteArray& payload)
{
    constexpr int kPart = 65000;
    constexpr int kLimit = 8255000;
    // An empty list means only this refusal: an empty payload still yields one envelope.
    if (payload.size() >= kLimit)
        return {};
    if (payload.size() < kPart)
        return {envelopeBody(opaque, -1, payload)};
    QList<QByteArray> bodies;
    for (int from = 0, index = 0; from < payload.size(); from += kPart, ++index) {
        // 130000 bytes give parts 0 and 127, and exactly 65000 give a single part 127. Below the
        // limit there are at most 127 slices, so the index fits qint8.
        const bool last = payload.size() - from <= kPart;
        bodies.append(envelopeBody(opaque, last ? qint8(127) : qint8(index), payload.mid(from, kPart)));
    }
    return bodies;
}

FrontPeerPacket::Envelope FrontPeerPacket::envelope() const
{
    Envelope result;
    if (body.size() < 13)
        return result;
    result.opaque = qFromBigEndian<quint64>(body.constData());
    result.part = qint8(body.at(8));
    const quint32 length = qFromBigEndian<quint32>(body.constData() + 9);
    if (length == 0xFFFFFFFFu) {
        result.isNull = true;
        result.valid = body.size() == 13;
        return result;
    }
    // Added in 64 bits, since 13 plus a length near 2^32 would wrap in 32.
    if (quint64(body.size()) != 13 + quint64(length))
        return result;
    result.data = body.mid(13);
    result.valid = true;
    return result;
}

QList<FrontPeerPacket> FrontPeerPacket::unframe(QByteArray* buffer)
{
    QList<FrontPeerPacket> packets;
    int offset = 0;
    while (buffer->size() - offset >= 4) {
        const quint16 length = qFromBigEndian<quint16>(buffer->constData() + offset + 2);
        if (buffer->size() - offset - 4 < length)
            break;
        FrontPeerPacket packet;
        packet.command = qFromBigEndian<quint16>(buffer->constData() + offset);
        packet.body = buffer->mid(offset + 4, length);
        packets.append(packet);
        offset += 4 + length;
    }
    // An incomplete packet at the end stays in the buffer for the next call.
    buffer->remove(0, offset);
    return packets;
}
