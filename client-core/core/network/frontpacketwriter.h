#pragma once

#include <QByteArray>
#include <QDataStream>

#include <memory>

// Builds one front packet: a big-endian header of command and body length,
// then a body written through stream() in the Qt 5.4 data-stream format.
class FrontPacketWriter
{
public:
    struct Split
    {
        quint16 command = 0;
        QByteArray body;
    };

    // lengthHint is written as the provisional length; builders pass 0.
    void beginPacket(quint16 command, quint16 lengthHint = 0);
    QDataStream& stream() { return *stream_; }
    // Fixes the length field and returns a copy of the packet.
    QByteArray finishPacket();

    // One envelope packet: opaque, part index and the (slice of the) payload.
    static QByteArray envelopePacket(quint64 opaque, quint16 command, int part, const QByteArray& data);
    static Split splitPacket(const QByteArray& packet);
    // A request whose body is its opaque alone.
    static QByteArray opaqueOnlyPacket(quint16 command, quint64 opaque);

    static constexpr int kHeaderSize = 4;
    static constexpr int kStreamVersion = QDataStream::Qt_5_4;

private:
    QByteArray buffer_;
    std::unique_ptr<QDataStream> stream_;
    quint16 provisionalLength_ = 0;
};
