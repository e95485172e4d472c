/*
 * Runs two-party calls over three loopback sockets that share one table of sides. A login on the
 * signalling connection picks a side by its key, starts both cipher chains and hands out fresh
 * keys. The UDP socket and the second TCP listener match such keys to tie an address or a
 * connection to that side. Data from either path then meets in one forwarding step, which sends it
 * to the other side of the same call. Calls have to be added before their sides log in, since an
 * unknown key gets the connection aborted.
 */
#include "peers/callserver/loopbackcallserver.h"

#include "peers/callserver/callserverchain.h"

#include <QDataStream>
#include <QTcpSocket>
#include <QtEndian>

#include <openssl/evp.h>

namespace {

constexpr quint16 kCallServerLogin = 0x0801;
constexpr quint16 kCallServerForceTcp = 0x0802;
constexpr quint16 kCallServerEncapsulatedData = 0x0803;
constexpr quint16 kCallServerRelayUdpKeyReceived = 0x0804;
constexpr quint16 kCallServerRelayTcpKeyReceived = 0x0805;
constexpr quint16 kCallServerStopRinging = 0x0913;
constexpr quint16 kCallServerReadyForCall = 0x4006;
constexpr quint16 kCallServerBye = 0x4011;
constexpr quint16 kCallServerHostsAnnouncement = 0x4014;
constexpr quint16 kCallServerDirectCallHosts = 0x4015;
constexpr quint16 kCallServerRelayLoginResult = 0x8801;
constexpr quint16 kCallServerRelayForceTcpResult = 0x8802;
constexpr int kCallServerLoginSize = 12;

template <typename Write>
QByteArray callServerStream(Write write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Version and byte order are fixed here and again where host announcements are read, so the
    // encoding does not follow the default of the Qt in use.
    stream.setVersion(16);
    stream.setByteOrder(QDataStream::BigEndian);
    write(stream);
    return bytes;
}

}  // namespace

// One party of a call. It outlives its connections: keys, counters and the UDP address stay when
// the socket drops, so a relogin finds them again.
struct LoopbackCallServer::SideState
{
    Side side;
    quint64 callId = 0;
    int index = 0;  // 0 caller, 1 callee, of the call at callIndex
    int callIndex = 0;
    QTcpSocket* socket = nullptr;
    // Kept here and not with the connection, because scripted records are addressed by login key.
    // Null while the side is not connected.
    std::unique_ptr<CallServerChain> send;
    // Keys from earlier logins are kept, so an older one still works for a relogin.
    QList<quint64> reloginKeys;
    // Zero means none was issued yet; the lookups for this key and the next skip zero.
    quint64 testKey = 0;
    quint64 tcpRelayKey = 0;
    QHostAddress udpAddress;
    quint16 udpPort = 0;
    QTcpSocket* relaySocket = nullptr;
    QByteArray relayBuffer;
    // Set on both sides together, so the ready record goes out once per call.
    bool readyAnnounced = false;
    QList<quint16> received;
    int logins = 0;
    int relogins = 0;
    int udpTests = 0;
};

// The parsing state of one signalling socket: login bytes until twelve are in, then cipher text
// short of a block and plain text short of a record.
struct LoopbackCallServer::Connection
{
    QTcpSocket* socket = nullptr;
    QByteArray plainLogin;
    // Null until the login is accepted, which is how the reader knows the stream is still in
    // plain.
    SideState* side = nullptr;
    std::unique_ptr<CallServerChain> receive;
    QByteArray cipherText;
    QByteArray plainText;
};

LoopbackCallServer::LoopbackCallServer(QObject* parent)
    : QObject(parent)
{
    connect(&tcp_, &QTcpServer::newConnection, this, &LoopbackCallServer::onNewConnection);
    connect(&relayTcp_, &QTcpServer::newConnection, this, &LoopbackCallServer::onRelayConnection);
    connect(&udp_, &QUdpSocket::readyRead, this, &LoopbackCallServer::onUdpReadyRead);
}

LoopbackCallServer::~LoopbackCallServer()
{
    // The sockets are the listeners' children: they go before the tables
    // their handlers use.
    for (QTcpServer* listener : {&tcp_, &relayTcp_}) {
        for (QTcpSocket* socket : listener->findChildren<QTcpSocket*>()) {
            // abort() can emit disconnected at once, so the handlers are cut off first.
            socket->disconnect(this);
            socket->abort();
        }
    }
}

bool LoopbackCallServer::listen()
{
    const QHostAddress loopback(QHostAddress::LocalHost);
    // The system picks the ports, so read them from the getters after this succeeds.
    return tcp_.listen(loopback) && relayTcp_.listen(loopback) && udp_.bind(loopback, 0);
}

void LoopbackCallServer::addCall(quint64 callId, const Side& caller, const Side& callee)
{
    // The two sides of a call sit next to each other: the second call gets index 1 and entries 2
    // and 3. The lookup of the other side depends on this.
    const int callIndex = sides_.size() / 2;
    for (int i = 0; i < 2; ++i) {
        auto state = std::make_shared<SideState>();
        state->side = i == 0 ? caller : callee;
        state->callId = callId;
        state->index = i;
        state->callIndex = callIndex;
        sides_.append(state);
    }
}

void LoopbackCallServer::setCertificate(quint64 loginKey, const QByteArray& certificatePem)
{
    // Affects only announcements still to come, as the certificate is read when the ready record
    // is built. An unknown key is ignored.
    if (SideState* side = sideByLoginKey(loginKey))
        side->side.certificatePem = certificatePem;
}

LoopbackCallServer::SideState* LoopbackCallServer::sideByLoginKey(quint64 key)
{
    // The first match wins, so login keys must differ across all calls.
    for (const auto& side : sides_) {
        if (side->side.loginKey == key)
            return side.get();
    }
    return nullptr;
}

LoopbackCallServer::SideState* LoopbackCallServer::sideByAnyKey(quint64 key)
{
    if (SideState* side = sideByLoginKey(key))
        return side;
    for (const auto& side : sides_) {
        if (side->reloginKeys.contains(key))
            return side.get();
    }
    return nullptr;
}

LoopbackCallServer::SideState* LoopbackCallServer::other(const SideState& side)
{
    // For the caller of the second call this is 1 * 2 + (1 - 0) = 3, its callee.
    return sides_.value(side.callIndex * 2 + (1 - side.index)).get();
}

const LoopbackCallServer::SideState* LoopbackCallServer::find(quint64 loginKey) const
{
    for (const auto& side : sides_) {
        if (side->side.loginKey == loginKey)
            return side.get();
    }
    return nullptr;
}

void LoopbackCallServer::write(QTcpSocket* socket, const QByteArray& bytes)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (splitWrites_ <= 0) {
        socket->write(bytes);
        return;
    }
    // Flushing after each piece hands it to the system separately instead of letting Qt's buffer
    // join them. With a piece size of 16, 40 bytes go out as 16, 16 and 8.
    for (int offset = 0; offset < bytes.size(); offset += splitWrites_) {
        socket->write(bytes.mid(offset, splitWrites_));
        socket->flush();
    }
}

void LoopbackCallServer::sendRecords(quint64 loginKey, const QList<Record>& records)
{
    SideState* side = sideByLoginKey(loginKey);
    // Before a login, or after a disconnect, there is no chain to encrypt with and the records are
    // dropped.
    if (!side || !side->send)
        return;
    QByteArray plain;
    for (const Record& record : records) {
        // Zero padding to whole blocks, at least one; the length counts it.
        const int size = 4 + record.second.size();
        // The login answer has 26 bytes of payload: with the header 30, padded to 32, so the
        // length field says 28 and two zero bytes follow. A total of exactly 32 gets no padding.
        const int padded = qMax(16, (size + 15) / 16 * 16);
        plain += callServerHeader(record.first, padded - 4) + record.second + QByteArray(padded - size, '\0');
    }
    // All records pass through the chain in one run and leave in one write.
    write(side->socket, side->send->run(plain));
}

void LoopbackCallServer::sendRecord(quint64 loginKey, quint16 type, const QByteArray& payload)
{
    sendRecords(loginKey, {{type, payload}});
}

void LoopbackCallServer::sendStopRinging(quint64 loginKey, quint64 callId, quint64 reason)
{
    sendRecord(loginKey, kCallServerStopRinging, callServerStream([&](QDataStream& s) { s << callId << reason; }));
}

void LoopbackCallServer::closeConnection(quint64 loginKey)
{
    SideState* side = sideByLoginKey(loginKey);
    // abort() discards unsent data. The disconnected handler then clears the side's socket and
    // chain, while its keys remain for a relogin.
    if (side && side->socket)
        side->socket->abort();
}

void LoopbackCallServer::onNewConnection()
{
    while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
        ++connectionCount_;
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connections_.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            auto connection = connections_.take(socket);
            // Clears the side only if this socket is still its current one; otherwise the end of
            // an old connection would cut off a newer login.
            if (connection && connection->side && connection->side->socket == socket) {
                connection->side->socket = nullptr;
                connection->side->send.reset();
            }
            // Deferred, because the socket is still emitting the signal being handled.
            socket->deleteLater();
        });
    }
}

void LoopbackCallServer::handleLogin(Connection& connection, quint64 key)
{
    SideState* side = sideByAnyKey(key);
    if (!side) {
        connection.socket->abort();
        return;
    }
    // Any accepted key other than the side's own login key came from an earlier login answer.
    const bool relogin = side->side.loginKey != key;
    connection.side = side;
    // The old socket goes first: its disconnected handler clears the side's socket and send chain,
    // and would wipe the new ones if they were already set.
    if (side->socket && side->socket != connection.socket)
        side->socket->abort();
    side->socket = connection.socket;
    // Both chains start again from the side's initial vectors at every login, relogins included,
    // so the client has to restart its own as well.
    connection.receive = std::make_unique<CallServerChain>(side->side.key, side->side.clientIv, false);
    side->send = std::make_unique<CallServerChain>(side->side.key, side->side.serverIv, true);
    relogin ? ++side->relogins : ++side->logins;
    // Replaces the previous test key, so a UDP test with an older one is no longer recognised.
    side->testKey = nextKey_++;
    const quint64 reloginKey = nextKey_++;
    side->reloginKeys.append(reloginKey);
    const quint16 udpPort = relayUdpPort();
    const quint64 testKey = side->testKey;
    sendRecord(side->side.loginKey, kCallServerRelayLoginResult,
               callServerStream([&](QDataStream& s) { s << quint64(0) << udpPort << testKey << reloginKey; }));
    // A relogin ends here with or without the restore record; the ready announcement belongs to
    // first logins.
    if (relogin) {
        if (restoreOnRelogin_)
            sendRecord(side->side.loginKey, 0x4013);
        return;
    }
    SideState* peer = other(*side);
    // Holds for whichever side logs in second, when both are connected. The flag keeps a repeated
    // login from announcing again.
    if (peer && peer->socket && !side->readyAnnounced) {
        side->readyAnnounced = peer->readyAnnounced = true;
        for (SideState* to : {peer, side}) {
            // Each side gets the other's certificate, written as a Qt byte array with its 32-bit
            // length in front.
            const QByteArray certificate = other(*to)->side.certificatePem;
            sendRecord(to->side.loginKey, kCallServerReadyForCall, callServerStream([&](QDataStream& s) { s << certificate; }));
        }
    }
}

void LoopbackCallServer::onReadyRead(QTcpSocket* socket)
{
    // This copy of the shared pointer keeps the connection's buffers alive if a handler below
    // removes it from the table.
    const auto connection = connections_.value(socket);
    if (!connection)
        return;
    QByteArray bytes = socket->readAll();
    if (!connection->side) {
        // Takes no more than the login still lacks, since what follows is already encrypted. Of a
        // first chunk of 44 bytes, 12 are login and 32 are two cipher blocks.
        const int take = qMin(bytes.size(), kCallServerLoginSize - connection->plainLogin.size());
        connection->plainLogin += bytes.left(take);
        bytes.remove(0, take);
        if (connection->plainLogin.size() < kCallServerLoginSize)
            return;
        const auto* login = reinterpret_cast<const uchar*>(connection->plainLogin.constData());
        if (qFromBigEndian<quint16>(login) != kCallServerLogin || qFromBigEndian<quint16>(login + 2) != 8) {
            socket->abort();
            return;
        }
        handleLogin(*connection, qFromBigEndian<quint64>(login + 4));
        // An unknown key leaves the side null, and the socket is already aborted.
        if (!connection->side)
            return;
    }
    connection->cipherText += bytes;
    // Only whole blocks are decrypted: with 40 bytes buffered, 32 go through the chain and 8 wait
    // for the next chunk.
    const int whole = connection->cipherText.size() / 16 * 16;
    connection->plainText += connection->receive->run(connection->cipherText.left(whole));
    connection->cipherText.remove(0, whole);
    QByteArray& plain = connection->plainText;
    while (plain.size() >= 4) {
        const auto* head = reinterpret_cast<const uchar*>(plain.constData());
        const quint16 type = qFromBigEndian<quint16>(head);
        const int length = qFromBigEndian<quint16>(head + 2);
        // A record can span several chunks. Its length includes the padding, so removing it leaves
        // the next header at the front.
        if (plain.size() < 4 + length)
            break;
        const QByteArray payload = plain.mid(4, length);
        plain.remove(0, 4 + length);
        handleRecord(*connection->side, type, payload);
        // Handling a record emits signals, and a listener may close this connection. The records
        // left over are then dropped.
        if (!connections_.contains(socket))
            return;
    }
}

void LoopbackCallServer::handleRecord(SideState& side, quint16 type, const QByteArray& payload)
{
    // Logged and signalled before the switches are looked at, so a request left unanswered on
    // purpose still counts.
    side.received.append(type);
    emit recordReceived(side.side.loginKey, type);
    if (type == kCallServerBye) {
        emit byeReceived(side.callId, side.side.loginKey);
        return;
    }
    if (type == kCallServerForceTcp && answerForceTcp_) {
        // A new key for each request; only the latest one opens a tunnel.
        side.tcpRelayKey = nextKey_++;
        const quint16 port = relayTcpPort();
        const quint64 key = side.tcpRelayKey;
        sendRecord(side.side.loginKey, kCallServerRelayForceTcpResult,
                   callServerStream([&](QDataStream& s) { s << quint64(0) << port << key; }));
    } else if (type == kCallServerHostsAnnouncement && forwardHosts_) {
        // The payload may end in zero padding, so bytes left after the three fields are no error.
        // One that is too short fails the status check.
        QDataStream in(payload);
        in.setVersion(16);
        in.setByteOrder(QDataStream::BigEndian);
        QHostAddress local;
        QHostAddress announcedPublic;
        quint16 port = 0;
        in >> local >> announcedPublic >> port;
        SideState* peer = other(side);
        if (in.status() != QDataStream::Ok || !peer || !side.socket)
            return;
        // The public address is what the server sees of the side.
        QHostAddress seen = side.socket->peerAddress();
        // An IPv4 peer can show up in mapped form, such as ::ffff:127.0.0.1. It is turned into
        // plain IPv4 so that it is written to the stream as such.
        bool isV4 = false;
        const quint32 v4 = seen.toIPv4Address(&isV4);
        if (isV4)
            seen = QHostAddress(v4);
        sendRecord(peer->side.loginKey, kCallServerDirectCallHosts,
                   callServerStream([&](QDataStream& s) { s << local << seen << port; }));
    }
}

void LoopbackCallServer::onRelayConnection()
{
    while (QTcpSocket* socket = relayTcp_.nextPendingConnection()) {
        relayGreetings_.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRelayReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            relayGreetings_.remove(socket);
            // With the tunnel gone, forwarding to this side falls back to its UDP address, if it
            // has one.
            for (const auto& side : sides_) {
                if (side->relaySocket == socket)
                    side->relaySocket = nullptr;
            }
            socket->deleteLater();
        });
    }
}

void LoopbackCallServer::onRelayReadyRead(QTcpSocket* socket)
{
    // A socket no side owns yet is still sending its 8-byte key; an owned one carries records.
    SideState* bound = nullptr;
    for (const auto& side : sides_) {
        if (side->relaySocket == socket)
            bound = side.get();
    }
    if (!bound) {
        QByteArray& greeting = relayGreetings_[socket];
        // Reads only the missing key bytes, so records sent right behind the key stay in the
        // socket for the read further down.
        greeting += socket->read(8 - greeting.size());
        if (greeting.size() < 8)
            return;
        const quint64 key = qFromBigEndian<quint64>(greeting.constData());
        for (const auto& side : sides_) {
            // Without the zero check, a greeting of zeros would match a side that never asked for
            // a tunnel.
            if (side->tcpRelayKey != 0 && side->tcpRelayKey == key)
                bound = side.get();
        }
        if (!bound) {
            socket->abort();
            return;
        }
        bound->relaySocket = socket;
        // Half a record from an earlier tunnel must not run into the new stream.
        bound->relayBuffer.clear();
        // The confirmation travels on the signalling connection, not through the tunnel.
        sendRecord(bound->side.loginKey, kCallServerRelayTcpKeyReceived);
    }
    bound->relayBuffer += socket->readAll();
    QByteArray& buffer = bound->relayBuffer;
    // Tunnel records are in plain and unpadded, unlike signalling ones: a 100-byte datagram takes
    // 104 bytes. Types other than encapsulated data are skipped.
    while (buffer.size() >= 4) {
        const auto* head = reinterpret_cast<const uchar*>(buffer.constData());
        const quint16 type = qFromBigEndian<quint16>(head);
        const int length = qFromBigEndian<quint16>(head + 2);
        if (buffer.size() < 4 + length)
            break;
        const QByteArray payload = buffer.mid(4, length);
        buffer.remove(0, 4 + length);
        if (type == kCallServerEncapsulatedData)
            forward(*bound, payload);
    }
}

void LoopbackCallServer::onUdpReadyRead()
{
    while (udp_.hasPendingDatagrams()) {
        // The pending size can be -1, which must not become an array size.
        QByteArray datagram(int(qMax<qint64>(udp_.pendingDatagramSize(), 0)), '\0');
        QHostAddress from;
        quint16 fromPort = 0;
        udp_.readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
        SideState* sender = nullptr;
        // Size alone does not make a test: eight bytes that match no key go on as ordinary data.
        if (datagram.size() == 8) {
            const quint64 key = qFromBigEndian<quint64>(datagram.constData());
            for (const auto& side : sides_) {
                if (side->testKey != 0 && side->testKey == key)
                    sender = side.get();
            }
            if (sender) {
                // Seen, but lost on the way in while UDP is dropped.
                ++sender->udpTests;
                // No address is learnt and nothing is confirmed, so to the client the test looks
                // lost.
                if (dropUdp_)
                    continue;
                sender->udpAddress = from;
                sender->udpPort = fromPort;
                sendRecord(sender->side.loginKey, kCallServerRelayUdpKeyReceived);
                continue;
            }
        }
        if (dropUdp_)
            continue;
        // Ordinary datagrams carry no key. The sender is known by the address and port its last
        // accepted test came from, and strangers are ignored.
        for (const auto& side : sides_) {
            if (side->udpPort == fromPort && side->udpAddress.isEqual(from))
                sender = side.get();
        }
        if (sender)
            forward(*sender, datagram);
    }
}

void LoopbackCallServer::forward(SideState& from, const QByteArray& datagram)
{
    SideState* to = other(from);
    if (!to)
        return;
    // The fault sees tunnelled data too, as both paths end here. An empty list loses the datagram,
    // and a list with it twice duplicates it.
    const QList<QByteArray> out = udpFault_ ? udpFault_(datagram) : QList<QByteArray>{datagram};
    for (const QByteArray& d : out) {
        // The receiver's path decides, so one side can be tunnelled while the other stays on UDP.
        // With neither path the datagram is dropped uncounted.
        if (to->relaySocket) {
            ++relayedOverTcp_;
            to->relaySocket->write(callServerHeader(kCallServerEncapsulatedData, d.size()) + d);
        } else if (to->udpPort != 0) {
            ++relayedDatagrams_;
            udp_.writeDatagram(d, to->udpAddress, to->udpPort);
        }
    }
}

QList<quint16> LoopbackCallServer::receivedTypes(quint64 loginKey) const
{
    // An unknown key reads as nothing received, and the getters below likewise return zero, false
    // or a null address.
    const SideState* side = find(loginKey);
    return side ? side->received : QList<quint16>();
}

int LoopbackCallServer::receivedCount(quint64 loginKey, quint16 type) const
{
    return receivedTypes(loginKey).count(type);
}

int LoopbackCallServer::logins(quint64 loginKey) const
{
    const SideState* side = find(loginKey);
    return side ? side->logins : 0;
}

int LoopbackCallServer::relogins(quint64 loginKey) const
{
    const SideState* side = find(loginKey);
    return side ? side->relogins : 0;
}

int LoopbackCallServer::udpTests(quint64 loginKey) const
{
    const SideState* side = find(loginKey);
    return side ? side->udpTests : 0;
}

bool LoopbackCallServer::tunnelled(quint64 loginKey) const
{
    const SideState* side = find(loginKey);
    // True only while the tunnel connection is open, not for a side that merely asked for one.
    return side && side->relaySocket;
}

QHostAddress LoopbackCallServer::udpAddress(quint64 loginKey) const
{
    const SideState* side = find(loginKey);
    // Stays set after a disconnect or relogin, until another accepted test replaces it.
    return side ? side->udpAddress : QHostAddress();
}

quint16 LoopbackCallServer::udpPort(quint64 loginKey) const
{
    const SideState* side = find(loginKey);
    return side ? side->udpPort : 0;
}
