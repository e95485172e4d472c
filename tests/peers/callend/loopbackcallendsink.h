#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUdpSocket>

// The call-end service on loopback: a UDP sink on 127.0.0.1 that answers
// nothing and records every datagram with the time it arrived. A reject is
// 24 bytes, three 64-bit fields in big-endian order: call id, reject key,
// callee device id.
class LoopbackCallEndSink : public QObject
{
    Q_OBJECT

public:
    struct Datagram
    {
        QByteArray bytes;
        qint64 receivedAtMs = 0;  // milliseconds since the epoch
        QHostAddress sender;
        quint16 senderPort = 0;
    };

    struct RejectFields
    {
        quint64 callId = 0;
        quint64 key = 0;
        quint64 calleeDeviceId = 0;
        friend bool operator==(const RejectFields& a, const RejectFields& b)
        {
            return a.callId == b.callId && a.key == b.key && a.calleeDeviceId == b.calleeDeviceId;
        }
    };

    explicit LoopbackCallEndSink(QObject* parent = nullptr);

    // On 127.0.0.1, a free port.
    bool listen();
    quint16 port() const { return udp_.localPort(); }

    const QList<Datagram>& datagrams() const { return datagrams_; }
    // The fields of a datagram of exactly 24 bytes; false for any other size.
    static bool readReject(const QByteArray& bytes, RejectFields& fields);

private:
    void onReadyRead();

    QUdpSocket udp_;
    QList<Datagram> datagrams_;
};
