#pragma once

#include "core/api/calls/call_end_point.h"
#include "core/network/calls/callrecordreader.h"
#include "core/network/calls/callrecords.h"
#include "core/network/calls/calltimesource.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QObject>
#include <QTcpSocket>

#include <memory>

class CallContextCrypto;
class QUdpSocket;

// The path of a group call through its relay server.
class RelayConnectionInterface : public QObject
{
    Q_OBJECT

public:
    enum RelayTunnelResult : int { UdpTunnel = 0, TcpTunnel = 1, Timeout = 2 };
    Q_ENUM(RelayTunnelResult)

    struct StartParams
    {
        CallId callId = 0;
        QString host;
        quint16 tcpPort = 0;
        quint64 loginKey = 0;
        // Bytes 0-31 the key, 32-47 the IV of the relay's records, 48-63 the
        // IV of the client's.
        QByteArray keyMaterial;
        bool forceTcp = false;
    };

    using QObject::QObject;

    virtual void start(const StartParams& params) = 0;
    virtual void setProxy(const QString& host, quint16 port, QNetworkProxy::ProxyType type, const QString& user,
                          const QString& password, bool useCredentials) = 0;
    virtual QHostAddress peerAddress() const = 0;
    virtual quint16 relayPort() const = 0;

signals:
    void callbackRelayTunnelEstablishResult(RelayConnectionInterface::RelayTunnelResult result, CallId callId);
    void callbackRelayEncapsulatedDataReceived(const QByteArray& data);
    void callbackError(CoreApi::CalledPartyReturnCode err);

public slots:
    virtual void sendTcpEncapsulatedData(const QByteArray& data) = 0;
};

// A TCP connection to the relay that logs in, then tests UDP from the group
// call's socket and falls back to TCP encapsulation. The client's records go
// in plain; only the relay's are encrypted. Reports its outcome once.
class RelayConnection : public RelayConnectionInterface, private CallRecordHandler
{
    Q_OBJECT

public:
    static constexpr int kKeyMaterialSize = 64;
    static constexpr int kTunnelTimeoutMs = 20000;
    static constexpr int kFirstTestMs = 20;
    static constexpr int kTestIntervalMs = 300;
    static constexpr int kTestSteps = 10;

    explicit RelayConnection(QUdpSocket* udpSocket, CallTimeSource time = CallTimeSource::system(),
                             QObject* parent = nullptr);
    ~RelayConnection() override;

    void start(const StartParams& params) override;
    void setProxy(const QString& host, quint16 port, QNetworkProxy::ProxyType type, const QString& user,
                  const QString& password, bool useCredentials) override;
    QHostAddress peerAddress() const override { return tcpSocket_.peerAddress(); }
    quint16 relayPort() const override { return relayPort_; }
    void sendTcpEncapsulatedData(const QByteArray& data) override;
    // A record on the client's chain; nothing unless the TCP connection and
    // the keys are there.
    bool sendEncryptedRecord(quint16 type, const QByteArray& payload);
    bool isForceTcp() const { return forceTcp_; }

    int testCount() const { return testCount_; }
    bool isTunnelTimerActive() const { return tunnelTimer_->isActive(); }
    bool isUdpTestTimerActive() const { return udpTestTimer_->isActive(); }

private slots:
    void onTcpConnected();
    void onReadyRead();
    void onTcpSocketError(QAbstractSocket::SocketError error);

private:
    bool onEncapsulatedData(const QByteArray& payload) override;
    bool onRelayUdpKeyReceived() override;
    bool onRelayLoginResult(const RelayLoginResultRecord& record) override;

    void onTimerTimeout();
    void onUdpTestTimerTimeout();
    void forceToTcp();
    void stopTimers();

    QUdpSocket* const udpSocket_;
    CallId callId_ = 0;
    quint64 loginKey_ = 0;
    bool forceTcp_ = false;
    quint16 relayPort_ = 0;
    quint64 peerKey_ = 0;
    quint64 loginResult_ = 0;
    QTcpSocket tcpSocket_;
    bool proxyConfigured_ = false;
    std::unique_ptr<CallTimer> tunnelTimer_;
    std::unique_ptr<CallTimer> udpTestTimer_;
    int testCount_ = 0;
    bool confirmed_ = false;
    QNetworkProxy proxy_;
    std::unique_ptr<CallContextCrypto> crypto_;
    std::unique_ptr<CallRecordReader> reader_;
    // Bytes of the relay's stream so far, for its 16-byte boundaries.
    qint64 streamOffset_ = 0;
    // Received bytes not yet handed to the reader.
    QByteArray pending_;
};
