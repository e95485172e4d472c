#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QUdpSocket>

#include <memory>

class QTcpSocket;

// The relay server of group calls on loopback, written from the relay
// protocol: the client's records in plain (a 16-bit type and length,
// big-endian: Login 0x0801 with an 8-byte key, ForceTcp 0x0802,
// EncapsulatedData 0x0803), the relay's own under AES-256-CBC on one running
// chain (key bytes 0-31, IV bytes 32-47 of the member's 64 key bytes). It
// answers a login with RelayLoginResult 0x8801 (0, its UDP port, the
// member's test key), confirms the test key arriving by UDP with 0x0804, and
// forwards each member's audio (a signed 32-bit number and the frame) to
// every other member as one bundle entry (member id, length, the member's
// packet), behind a 16-bit number of the relay's own per receiver: by UDP,
// or in EncapsulatedData once the member asked for TCP.
class LoopbackGroupRelay : public QObject
{
    Q_OBJECT

public:
    explicit LoopbackGroupRelay(QObject* parent = nullptr);
    ~LoopbackGroupRelay() override;

    bool listen();
    quint16 port() const { return tcp_.serverPort(); }
    quint16 udpPort() const { return udp_.localPort(); }

    // The 64 key bytes a member logs in with under its login key.
    void addMember(quint64 loginKey, qint8 memberId, const QByteArray& keys);

    // Faults.
    void setRefuseLogin(bool refuse) { refuseLogin_ = refuse; }
    void setConfirmUdp(bool confirm) { confirmUdp_ = confirm; }
    void setDropUdpAudio(bool drop) { dropUdpAudio_ = drop; }
    // The relay's records go out in pieces of this many bytes (0: whole).
    void setSplitWrites(int pieceSize) { splitWrites_ = pieceSize; }
    // Four zero bytes at a block boundary of the member's stream.
    void sendZeroFiller(quint64 loginKey);
    // An encrypted record of the relay's own to the member.
    void sendRecord(quint64 loginKey, quint16 type, const QByteArray& payload = QByteArray());
    // Raw bytes from the relay's UDP port to the member's tested address.
    void sendUdp(quint64 loginKey, const QByteArray& datagram);
    // The relay's next receiver number for the member starts here.
    void setNextNumber(quint64 loginKey, quint16 number);

    // What a member did.
    int logins(quint64 loginKey) const;
    int udpTests(quint64 loginKey) const;
    bool forcedTcp(quint64 loginKey) const;
    int audioFrom(quint64 loginKey) const;
    int audioTo(quint64 loginKey) const;
    QByteArray plainReceived(quint64 loginKey) const;
    // Every byte of the member's connection from its login on.
    QByteArray rawReceived(quint64 loginKey) const;
    // The member's last audio packet as it arrived, its number first.
    QByteArray lastAudio(quint64 loginKey) const;
    QHostAddress udpAddress(quint64 loginKey) const;
    quint16 memberUdpPort(quint64 loginKey) const;

signals:
    // A logged-in member's connection closed.
    void memberLeft(quint64 loginKey);

private:
    struct Member;

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void onUdpReadyRead();
    void handleRecord(QTcpSocket* socket, quint16 type, const QByteArray& payload);
    void forward(Member& from, const QByteArray& packet);
    void writeEncrypted(Member& member, quint16 type, const QByteArray& payload);
    void write(QTcpSocket* socket, const QByteArray& bytes);
    Member* find(quint64 loginKey) const;
    template <typename T>
    T field(quint64 loginKey, T Member::*member) const;

    QTcpServer tcp_;
    QUdpSocket udp_;
    QHash<quint64, std::shared_ptr<Member>> members_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QHash<QTcpSocket*, Member*> sockets_;
    bool refuseLogin_ = false;
    bool confirmUdp_ = true;
    bool dropUdpAudio_ = false;
    int splitWrites_ = 0;
    quint64 nextTestKey_ = 0x7E57000000000001ull;
};
