#pragma once

#include "core/network/calls/calltimesource.h"
#include "core/network/calls/directconnectioninterface.h"

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

// A peer-to-peer UDP path by hole punching: both sides probe the other's
// announced local and public addresses at its port and answer the probes
// they receive; a path is established once a probe and an answer have
// crossed on it. Answers go to the announced addresses, never to a
// datagram's source, and only datagrams from the announced addresses at the
// peer's port count.
class DirectConnection : public QObject, public DirectConnectionInterface
{
    Q_OBJECT

public:
    enum Path : int { NotEstablished = 0, PublicPath = 1, LocalPath = 2 };
    enum Code : quint16 { LocalProbe = 0x4801, LocalAnswer = 0x4802, PublicProbe = 0x4803, PublicAnswer = 0x4804 };
    static constexpr int kMaxDatagram = 1472;
    static constexpr int kMaxCycles = 8;
    static constexpr int kCycleIntervalMs = 400;

    explicit DirectConnection(CallTimeSource time = CallTimeSource::system(), QObject* parent = nullptr);
    ~DirectConnection() override;

    // Binds an ephemeral port on any address; false when the bind fails.
    bool start();
    void setPeer(const QHostAddress& localAddress, const QHostAddress& publicAddress, quint16 port);
    // One probe cycle; the next follows 400 ms later, at most 8 in all.
    void testRoutine();

    int established() const override { return established_; }
    qint64 send(const QByteArray& datagram) override;
    quint16 localPort() const { return socket_.localPort(); }
    int probeCycles() const { return probeCycles_; }

signals:
    void callbackIncomingPacket(const QByteArray& data);

public slots:
    void onUdpReadyRead();

private:
    enum Seen : int { PublicProbeSeen = 1, PublicAnswerSeen = 2, LocalProbeSeen = 4, LocalAnswerSeen = 8 };

    void sendCode(quint16 code, const QHostAddress& to);
    bool fromPeer(const QHostAddress& sender, quint16 port) const;
    bool fromChosenPath(const QHostAddress& sender, quint16 port) const;
    void handleProbes(const char* data, int size);

    QHostAddress peerLocalAddress_;
    QHostAddress peerPublicAddress_;
    quint16 peerPort_ = 0;
    QUdpSocket socket_;
    QByteArray receiveBuffer_;
    int probeCycles_ = 0;
    int established_ = NotEstablished;
    int seen_ = 0;
    std::unique_ptr<CallTimer> cycleTimer_;
};
