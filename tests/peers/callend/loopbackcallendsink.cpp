/*
 * Binds one UDP socket to loopback and queues whatever arrives, unchecked. Decoding is a separate
 * static step, so a test can inspect a datagram of the wrong size as well.
 */
#include "peers/callend/loopbackcallendsink.h"

#include <QDateTime>
#include <QNetworkDatagram>

namespace {

constexpr int kCallEndRejectSize = 24;

quint64 callEndBigEndianU64(const QByteArray& bytes, int offset)
{
    quint64 value = 0;
    // The quint8 cast keeps a byte such as 0x80 from being sign-extended over the bits already
    // shifted in. Bytes ending in 01 02 give 0x0102.
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(bytes[offset + i]);
    return value;
}

}  // namespace

LoopbackCallEndSink::LoopbackCallEndSink(QObject* parent)
    : QObject(parent)
{
    connect(&udp_, &QUdpSocket::readyRead, this, &LoopbackCallEndSink::onReadyRead);
}

bool LoopbackCallEndSink::listen() { return udp_.bind(QHostAddress(QHostAddress::LocalHost), 0); }

bool LoopbackCallEndSink::readReject(const QByteArray& bytes, RejectFields& fields)
{
    if (bytes.size() != kCallEndRejectSize)
        return false;
    fields.callId = callEndBigEndianU64(bytes, 0);
    fields.key = callEndBigEndianU64(bytes, 8);
    fields.calleeDeviceId = callEndBigEndianU64(bytes, 16);
    return true;
}

void LoopbackCallEndSink::onReadyRead()
{
    // Drains the queue, because Qt emits no further readyRead while a datagram is still waiting.
    while (udp_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = udp_.receiveDatagram();
        Datagram record;
        record.bytes = datagram.data();
        record.receivedAtMs = QDateTime::currentMSecsSinceEpoch();
        record.sender = datagram.senderAddress();
        record.senderPort = quint16(datagram.senderPort());
        datagrams_.append(record);
    }
}
