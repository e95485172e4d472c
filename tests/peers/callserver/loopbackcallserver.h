#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUdpSocket>

#include <functional>
#include <memory>

class QTcpSocket;

// A call server on loopback for one-to-one calls, written from the call
// signalling protocol: records of a 16-bit type and a 16-bit length
// (big-endian), the 12-byte login in plain and every other record under
// AES-256-CBC, each direction one running chain; payloads on a Qt data
// stream of version 16. It logs both sides in, announces each the other's
// certificate, relays UDP between them, tunnels it over a second TCP
// connection when asked, passes host announcements on and can be scripted
// to end, break or restore a call.
class LoopbackCallServer : public QObject
{
    Q_OBJECT

public:
    struct Side
    {
        quint64 loginKey = 0;
        QByteArray key;       // 32 bytes
        QByteArray clientIv;  // the chain of the records the client sends
        QByteArray serverIv;  // the chain of the records the server sends
        QByteArray certificatePem;
    };
    using Record = QPair<quint16, QByteArray>;
    // What happens to a relayed UDP datagram: the datagrams to send in its place.
    using UdpFault = std::function<QList<QByteArray>(const QByteArray& datagram)>;

    explicit LoopbackCallServer(QObject* parent = nullptr);
    ~LoopbackCallServer() override;

    bool listen();
    quint16 port() const { return tcp_.serverPort(); }
    quint16 relayUdpPort() const { return udp_.localPort(); }
    quint16 relayTcpPort() const { return relayTcp_.serverPort(); }

    void addCall(quint64 callId, const Side& caller, const Side& callee);
    // The certificate announced for a side, when it is known only once the
    // side's device has taken the call.
    void setCertificate(quint64 loginKey, const QByteArray& certificatePem);

    // Scripted records, each in one write; several in one write make one chunk.
    void sendRecord(quint64 loginKey, quint16 type, const QByteArray& payload = QByteArray());
    void sendRecords(quint64 loginKey, const QList<Record>& records);
    void sendStopRinging(quint64 loginKey, quint64 callId, quint64 reason);
    void closeConnection(quint64 loginKey);

    // Faults and switches.
    void setDropUdp(bool drop) { dropUdp_ = drop; }
    void setUdpFault(UdpFault fault) { udpFault_ = std::move(fault); }
    // Server records go out in pieces of this many bytes (0: whole).
    void setSplitWrites(int pieceSize) { splitWrites_ = pieceSize; }
    void setRestoreOnRelogin(bool restore) { restoreOnRelogin_ = restore; }
    void setForwardHosts(bool forward) { forwardHosts_ = forward; }
    void setAnswerForceTcp(bool answer) { answerForceTcp_ = answer; }

    // What a side did.
    QList<quint16> receivedTypes(quint64 loginKey) const;
    int receivedCount(quint64 loginKey, quint16 type) const;
    int logins(quint64 loginKey) const;
    int relogins(quint64 loginKey) const;
    // Test datagrams that reached the server, also those dropped after.
    int udpTests(quint64 loginKey) const;
    bool tunnelled(quint64 loginKey) const;
    // The side's relay UDP socket, once it sent a test.
    QHostAddress udpAddress(quint64 loginKey) const;
    quint16 udpPort(quint64 loginKey) const;
    int relayedDatagrams() const { return relayedDatagrams_; }
    int relayedOverTcp() const { return relayedOverTcp_; }
    int connections() const { return connectionCount_; }

signals:
    void recordReceived(quint64 loginKey, quint16 type);
    // A side left the call.
    void byeReceived(quint64 callId, quint64 loginKey);

private:
    struct SideState;
    struct Connection;

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void onRelayConnection();
    void onRelayReadyRead(QTcpSocket* socket);
    void onUdpReadyRead();
    void handleRecord(SideState& side, quint16 type, const QByteArray& payload);
    void handleLogin(Connection& connection, quint64 key);
    void forward(SideState& from, const QByteArray& datagram);
    void write(QTcpSocket* socket, const QByteArray& bytes);
    SideState* sideByLoginKey(quint64 key);
    SideState* sideByAnyKey(quint64 key);
    SideState* other(const SideState& side);
    const SideState* find(quint64 loginKey) const;

    QTcpServer tcp_;
    QTcpServer relayTcp_;
    QUdpSocket udp_;
    QList<std::shared_ptr<SideState>> sides_;
    QHash<QTcpSocket*, std::shared_ptr<Connection>> connections_;
    QHash<QTcpSocket*, QByteArray> relayGreetings_;
    bool dropUdp_ = false;
    UdpFault udpFault_;
    int splitWrites_ = 0;
    bool restoreOnRelogin_ = true;
    bool forwardHosts_ = true;
    bool answerForceTcp_ = true;
    int relayedDatagrams_ = 0;
    int relayedOverTcp_ = 0;
    int connectionCount_ = 0;
    quint64 nextKey_ = 0x5EED000000000001ull;
};
