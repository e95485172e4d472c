#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// The front server's view of one packet, framed by hand from the protocol's
// byte layout (independently of the client's writer, so that a misreading on
// one side shows against the other).
struct FrontPeerPacket
{
    quint16 command = 0;
    QByteArray body;
    qint64 msSinceConnect = 0;  // when the peer received it
    qint64 receivedAtMs = 0;    // the same moment on the process's monotonic clock

    static QByteArray frame(quint16 command, const QByteArray& body);
    // An envelope body: big-endian opaque, one part byte, 32-bit length, data.
    static QByteArray envelopeBody(quint64 opaque, qint8 part, const QByteArray& data);
    // A payload as the server sends it: one body with part -1 below 65,000
    // bytes, else slices of 65,000 (the one that empties it numbered 127,
    // the others 0, 1, 2, ...); nothing from 8,255,000 bytes on.
    static QList<QByteArray> envelopeBodies(quint64 opaque, const QByteArray& payload);
    // A body's length field holds 16 bits.
    static constexpr int kMaxBody = 65535;

    struct Envelope
    {
        bool valid = false;
        quint64 opaque = 0;
        qint8 part = 0;
        QByteArray data;
        bool isNull = false;  // length 0xFFFFFFFF
    };
    Envelope envelope() const;

    // Takes every complete packet off the front of the buffer.
    static QList<FrontPeerPacket> unframe(QByteArray* buffer);
};
