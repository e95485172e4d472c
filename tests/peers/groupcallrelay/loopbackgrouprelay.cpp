/*
 * Members are registered under a login key first; a connection belongs to nobody until its login
 * record names such a key. From then on sockets_ leads from the connection to the member, and the
 * member holds its cipher chain, UDP address and counters. TCP bytes pass through onReadyRead and
 * handleRecord, datagrams through onUdpReadyRead, and the audio of both meets in forward, which
 * picks TCP or UDP for each receiver. Everything encrypted leaves through writeEncrypted, because
 * the chain runs on from record to record and the bytes must go out in the order they were
 * enciphered.
 */
#include "peers/groupcallrelay/loopbackgrouprelay.h"

#include "peers/callserver/callserverchain.h"

#include <QTcpSocket>
#include <QtEndian>

namespace {

constexpr quint16 kGroupRelayLogin = 0x0801;
constexpr quint16 kGroupRelayForceTcp = 0x0802;
constexpr quint16 kGroupRelayEncapsulatedData = 0x0803;
constexpr quint16 kGroupRelayUdpKeyReceived = 0x0804;
constexpr quint16 kGroupRelayLoginResult = 0x8801;
constexpr quint64 kGroupRelayLoginRefused = 0x4000000500000001ull;

template <typename T>
QByteArray groupRelayBigEndian(T value)
{
    QByteArray bytes(int(sizeof(T)), '\0');
    qToBigEndian<T>(value, bytes.data());
    return bytes;
}

}  // namespace

// What the relay knows of one login key. It outlives connections: a new login restarts the chain,
// the received bytes and the UDP state, while the counters and nextNumber run on.
struct LoopbackGroupRelay::Member
{
    quint64 loginKey = 0;
    qint8 id = 0;
    QByteArray keys;
    quint64 testKey = 0;
    QTcpSocket* socket = nullptr;
    std::unique_ptr<CallServerChain> send;
    // Ciphertext bytes since the last login; sendZeroFiller reads the block position from it.
    qint64 sentBytes = 0;
    QHostAddress udpAddress;
    // Zero until a test key has arrived by UDP since the last login.
    quint16 udpPort = 0;
    bool forcedTcp = false;
    quint16 nextNumber = 0;
    QByteArray plain;
    QByteArray raw;
    int logins = 0;
    int udpTests = 0;
    // audioFrom counts a packet even if forward then drops it for its size; audioTo counts a
    // bundle even if the UDP fault keeps it from leaving.
    int audioFrom = 0;
    int audioTo = 0;
    QByteArray lastAudio;
};

LoopbackGroupRelay::LoopbackGroupRelay(QObject* parent)
    : QObject(parent)
{
    connect(&tcp_, &QTcpServer::newConnection, this, &LoopbackGroupRelay::onNewConnection);
    connect(&udp_, &QUdpSocket::readyRead, this, &LoopbackGroupRelay::onUdpReadyRead);
}

LoopbackGroupRelay::~LoopbackGroupRelay()
{
    // The sockets are children of tcp_, which is destroyed after the maps. A disconnected signal
    // sent at that point would run the handlers below on maps that are gone.
    for (QTcpSocket* socket : tcp_.findChildren<QTcpSocket*>())
        socket->disconnect(this);
}

bool LoopbackGroupRelay::listen()
{
    // Both sockets take a free port of the system's choice; UDP is not bound if the TCP listen
    // fails.
    return tcp_.listen(QHostAddress(QHostAddress::LocalHost)) && udp_.bind(QHostAddress(QHostAddress::LocalHost), 0);
}

void LoopbackGroupRelay::addMember(quint64 loginKey, qint8 memberId, const QByteArray& keys)
{
    auto member = std::make_shared<Member>();
    member->loginKey = loginKey;
    member->id = memberId;
    member->keys = keys;
    // Counted up for each member, so a test datagram points to one member.
    member->testKey = nextTestKey_++;
    members_.insert(loginKey, member);
}

LoopbackGroupRelay::Member* LoopbackGroupRelay::find(quint64 loginKey) const
{
    const auto it = members_.constFind(loginKey);
    return it == members_.constEnd() ? nullptr : it->get();
}

void LoopbackGroupRelay::onNewConnection()
{
    while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
        buffers_.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            if (Member* member = sockets_.take(socket)) {
                // After a second login the member already points to its newer connection; the
                // older one closing must neither clear that nor report the member as gone.
                if (member->socket == socket) {
                    member->socket = nullptr;
                    emit memberLeft(member->loginKey);
                }
            }
            // Deferred, because this runs inside a signal of the same socket.
            socket->deleteLater();
        });
    }
}

void LoopbackGroupRelay::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    const QByteArray bytes = socket->readAll();
    if (Member* member = sockets_.value(socket))
        member->raw += bytes;
    buffer += bytes;
    // TCP keeps no record borders, so only whole records are taken. A login is 4 + 8 = 12 bytes:
    // with 10 received it waits for more, with 20 it is handled and 8 stay for the next round.
    while (buffer.size() >= 4) {
        const quint16 type = qFromBigEndian<quint16>(buffer.constData());
        const int length = qFromBigEndian<quint16>(buffer.constData() + 2);
        if (buffer.size() < 4 + length)
            return;
        const QByteArray payload = buffer.mid(4, length);
        if (Member* member = sockets_.value(socket))
            member->plain += buffer.left(4 + length);
        buffer.remove(0, 4 + length);
        if (type != kGroupRelayLogin && type != kGroupRelayForceTcp && type != kGroupRelayEncapsulatedData) {
            // Not a record of the client's: the stream cannot be followed.
            buffer.clear();
            return;
        }
        handleRecord(socket, type, payload);
    }
}

// A login of the wrong size or with an unknown key gets no answer, and the connection stays
// without a member; its later ForceTcp and audio records are then ignored. Past the two type
// checks only EncapsulatedData is left, as onReadyRead lets no other type through.
void LoopbackGroupRelay::handleRecord(QTcpSocket* socket, quint16 type, const QByteArray& payload)
{
    if (type == kGroupRelayLogin) {
        if (payload.size() != 8)
            return;
        Member* member = find(qFromBigEndian<quint64>(payload.constData()));
        if (!member)
            return;
        ++member->logins;
        // On a connection's first login the socket was not yet mapped when onReadyRead took this
        // record out, so the record is put back together here.
        member->plain = callServerHeader(type, payload.size()) + payload;
        member->raw = member->plain;
        member->socket = socket;
        sockets_.insert(socket, member);
        // A fresh chain for each login: the first record after it starts from the IV again, and
        // sentBytes from zero with it.
        member->send = std::make_unique<CallServerChain>(member->keys.left(32), member->keys.mid(32, 16), true);
        member->sentBytes = 0;
        member->udpPort = 0;
        member->forcedTcp = false;
        // Refused only after the chain and socket are set, since the refusal itself is an
        // encrypted record.
        if (refuseLogin_) {
            writeEncrypted(*member, kGroupRelayLoginResult, groupRelayBigEndian<quint64>(kGroupRelayLoginRefused));
            return;
        }
        writeEncrypted(*member, kGroupRelayLoginResult,
                       groupRelayBigEndian<quint64>(0) + groupRelayBigEndian<quint16>(udp_.localPort())
                           + groupRelayBigEndian<quint64>(member->testKey));
        return;
    }
    Member* member = sockets_.value(socket);
    if (!member)
        return;
    if (type == kGroupRelayForceTcp) {
        member->forcedTcp = true;
        return;
    }
    ++member->audioFrom;
    member->lastAudio = payload;
    forward(*member, payload);
}

// A datagram is either a test key, which ties its source address to a member, or audio, which is
// matched to a member by that address. Audio from an address that has sent no test key is dropped.
void LoopbackGroupRelay::onUdpReadyRead()
{
    while (udp_.hasPendingDatagrams()) {
        QByteArray datagram(int(qMax<qint64>(udp_.pendingDatagramSize(), 0)), '\0');
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 read = udp_.readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
        if (read < 0)
            continue;
        datagram.resize(int(read));
        Member* sender = nullptr;
        for (const auto& member : qAsConst(members_)) {
            if (datagram.size() == 8 && qFromBigEndian<quint64>(datagram.constData()) == member->testKey) {
                ++member->udpTests;
                member->udpAddress = from;
                member->udpPort = fromPort;
                if (confirmUdp_ && member->socket)
                    writeEncrypted(*member, kGroupRelayUdpKeyReceived, QByteArray());
                // A member may test again from an address it already holds, so the walk may have
                // found it as sender before the key matched. Cleared, or the test would be
                // forwarded as audio.
                sender = nullptr;
                break;
            }
            if (member->udpPort == fromPort && member->udpAddress.isEqual(from))
                sender = member.get();
        }
        if (sender && !dropUdpAudio_) {
            ++sender->audioFrom;
            sender->lastAudio = datagram;
            forward(*sender, datagram);
        }
    }
}

// Dropped for all receivers are packets under 5 bytes, which hold a number and no frame, and those
// over 255, whose length does not fit the entry's single byte. A 20-byte packet of member 3
// becomes the entry 03 14 and the packet, 22 bytes, or 24 behind the receiver's number.
void LoopbackGroupRelay::forward(Member& from, const QByteArray& packet)
{
    // One entry per bundle: the member's id, the length of its packet (its
    // 32-bit number and frame), the packet.
    if (packet.size() < 5 || packet.size() > 255)
        return;
    QByteArray entry;
    entry.append(char(from.id));
    entry.append(char(quint8(packet.size())));
    entry.append(packet);
    for (const auto& to : qAsConst(members_)) {
        if (to.get() == &from || !to->socket)
            continue;
        // The number is used up before the route is chosen, so a bundle lost to dropUdpAudio_
        // leaves a gap the receiver can see. After 65535 comes 0.
        const QByteArray incoming = groupRelayBigEndian<quint16>(to->nextNumber++) + entry;
        ++to->audioTo;
        // UDP needs a tested address and confirmation switched on; until then audio goes over TCP
        // without being asked for.
        if (to->forcedTcp || to->udpPort == 0 || !confirmUdp_)
            writeEncrypted(*to, kGroupRelayEncapsulatedData, incoming);
        else if (!dropUdpAudio_)
            udp_.writeDatagram(incoming, to->udpAddress, to->udpPort);
    }
}

// Does nothing before the member's login or after its connection closed.
void LoopbackGroupRelay::writeEncrypted(Member& member, quint16 type, const QByteArray& payload)
{
    if (!member.socket || !member.send)
        return;
    const int size = 4 + payload.size();
    // Rounded up to whole 16-byte blocks, with the zero padding counted in the header's length. A
    // login answer has 18 payload bytes: 22 with its header, padded to 32, length 28.
    const int padded = qMax(16, (size + 15) / 16 * 16);
    QByteArray record = callServerHeader(type, padded - 4) + payload;
    record.append(padded - size, '\0');
    const QByteArray cipher = member.send->run(record);
    member.sentBytes += cipher.size();
    write(member.socket, cipher);
}

void LoopbackGroupRelay::write(QTcpSocket* socket, const QByteArray& bytes)
{
    if (splitWrites_ <= 0) {
        socket->write(bytes);
        socket->flush();
        return;
    }
    // With pieces of 10, a 32-byte record goes out as 10, 10, 10 and 2, each flushed by itself so
    // that the client may read a record in fragments.
    for (int at = 0; at < bytes.size(); at += splitWrites_) {
        socket->write(bytes.mid(at, splitWrites_));
        socket->flush();
        socket->waitForBytesWritten(0);
    }
}

void LoopbackGroupRelay::sendZeroFiller(quint64 loginKey)
{
    Member* member = find(loginKey);
    // The zeros bypass the chain and are not added to sentBytes, so the next record is enciphered
    // as if they had not been sent.
    if (member && member->socket && member->sentBytes % 16 == 0) {
        member->socket->write(QByteArray(4, '\0'));
        member->socket->flush();
    }
}

void LoopbackGroupRelay::sendRecord(quint64 loginKey, quint16 type, const QByteArray& payload)
{
    if (Member* member = find(loginKey))
        writeEncrypted(*member, type, payload);
}

void LoopbackGroupRelay::sendUdp(quint64 loginKey, const QByteArray& datagram)
{
    if (Member* member = find(loginKey))
        udp_.writeDatagram(datagram, member->udpAddress, member->udpPort);
}

void LoopbackGroupRelay::setNextNumber(quint64 loginKey, quint16 number)
{
    if (Member* member = find(loginKey))
        member->nextNumber = number;
}

// An unknown login key reads as T(): zero, false or empty, the same as a member that has done
// nothing yet.
template <typename T>
T LoopbackGroupRelay::field(quint64 loginKey, T Member::*member) const
{
    const Member* m = find(loginKey);
    return m ? m->*member : T();
}

int LoopbackGroupRelay::logins(quint64 loginKey) const { return field(loginKey, &Member::logins); }
int LoopbackGroupRelay::udpTests(quint64 loginKey) const { return field(loginKey, &Member::udpTests); }
bool LoopbackGroupRelay::forcedTcp(quint64 loginKey) const { return field(loginKey, &Member::forcedTcp); }
int LoopbackGroupRelay::audioFrom(quint64 loginKey) const { return field(loginKey, &Member::audioFrom); }
int LoopbackGroupRelay::audioTo(quint64 loginKey) const { return field(loginKey, &Member::audioTo); }
QByteArray LoopbackGroupRelay::plainReceived(quint64 loginKey) const { return field(loginKey, &Member::plain); }
QByteArray LoopbackGroupRelay::rawReceived(quint64 loginKey) const { return field(loginKey, &Member::raw); }
QByteArray LoopbackGroupRelay::lastAudio(quint64 loginKey) const { return field(loginKey, &Member::lastAudio); }
QHostAddress LoopbackGroupRelay::udpAddress(quint64 loginKey) const { return field(loginKey, &Member::udpAddress); }
quint16 LoopbackGroupRelay::memberUdpPort(quint64 loginKey) const { return field(loginKey, &Member::udpPort); }
