/*
 * Assembles packets in memory and takes them apart again. A packet goes through beginPacket,
 * writes to stream() and then finishPacket, which corrects the length once the body size is known.
 * The static builders run that sequence on a writer of their own.
 */
#include "core/network/frontpacketwriter.h"

#include "core/utils/dcheckmessage.h"

void FrontPacketWriter::beginPacket(quint16 command, quint16 lengthHint)
{
    buffer_ = QByteArray();
    provisionalLength_ = lengthHint;
    if (lengthHint != 0)
        buffer_.reserve(int(lengthHint) + kHeaderSize);
    stream_ = std::make_unique<QDataStream>(&buffer_, QIODevice::WriteOnly);
    stream_->setVersion(kStreamVersion);
    *stream_ << qint16(command) << qint16(lengthHint);
}

QByteArray FrontPacketWriter::finishPacket()
{
    DCHECK(buffer_.size() - kHeaderSize <= 0xFFFF) << "packet body does not fit the length field";
    const quint16 length = quint16(buffer_.size() - kHeaderSize);
    // With hint 0 and a 12-byte body, the stream goes back to offset 2, past the command, and
    // writes 12. It then stands at offset 4, so a later write would overwrite the body.
    if (provisionalLength_ != length) {
        stream_->device()->seek(2);
        *stream_ << qint16(length);
    }
    return QByteArray(buffer_);
}

QByteArray FrontPacketWriter::envelopePacket(quint64 opaque, quint16 command, int part, const QByteArray& data)
{
    FrontPacketWriter writer;
    writer.beginPacket(command, 0);
    // The byte array brings its own 4-byte length, so a 65000-byte slice makes a body of 8 + 1 + 4
    // + 65000 = 65013 bytes.
    writer.stream() << qint64(opaque) << qint8(part) << data;
    return writer.finishPacket();
}

QByteArray FrontPacketWriter::opaqueOnlyPacket(quint16 command, quint64 opaque)
{
    FrontPacketWriter writer;
    // The hint equals the opaque's 8 bytes, so finishPacket has no length to rewrite.
    writer.beginPacket(command, 8);
    writer.stream() << qint64(opaque);
    return writer.finishPacket();
}

FrontPacketWriter::Split FrontPacketWriter::splitPacket(const QByteArray& packet)
{
    Split split;
    if (packet.size() >= 2)
        split.command = quint16((quint8(packet.at(0)) << 8) | quint8(packet.at(1)));
    // The length field is not compared with the body; a packet of four bytes or fewer gives an
    // empty one.
    split.body = packet.mid(kHeaderSize);
    return split;
}
