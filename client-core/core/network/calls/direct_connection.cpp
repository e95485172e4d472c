/*
 * Finds a working UDP path to a peer and then carries datagrams over it. start binds the socket,
 * setPeer stores where the peer is, and testRoutine sends probes and rearms its timer;
 * onUdpReadyRead hands incoming codes to handleProbes until a path is established, and from then
 * on emits datagrams as data. seen_ gathers the codes received so far, and established_ decides
 * how input is read and where send writes.
 */
#include "core/network/calls/direct_connection.h"

#include "core/network/calls/calllogging.h"
#include "core/utils/dcheckmessage.h"

#include <QNetworkDatagram>
#include <QtEndian>

#include <utility>

namespace {
// The line that the report of a send before establishment names.
constexpr int kDirectConnectionNotEstablishedLine = 170;
}  // namespace

DirectConnection::DirectConnection(CallTimeSource time, QObject* parent)
    : QObject(parent)
    , socket_(this)
    , receiveBuffer_(kMaxDatagram, Qt::Uninitialized)
{
    cycleTimer_ = time.makeTimer(CallTimeSource::Mode::SingleShot, [this] { testRoutine(); });
}

DirectConnection::~DirectConnection() = default;

bool DirectConnection::start()
{
    if (!socket_.bind(QHostAddress(QHostAddress::Any), quint16(0))) {
        qCWarning(lcCallsNt).noquote() << objectName() << "start: bind failed:" << socket_.errorString();
        return false;
    }
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // UniqueConnection keeps a repeated start from connecting the slot twice, which would run it
    // twice for each signal.
    connect(&socket_, &QUdpSocket::readyRead, this, &DirectConnection::onUdpReadyRead, Qt::UniqueConnection);
    return true;
}

// Has to come before testRoutine, whose probes go to these addresses. Until then fromPeer accepts
// nothing, because null addresses match no sender.
void DirectConnection::setPeer(const QHostAddress& localAddress, const QHostAddress& publicAddress, quint16 port)
{
    peerLocalAddress_ = localAddress;
    peerPublicAddress_ = publicAddress;
    peerPort_ = port;
}

void DirectConnection::testRoutine()
{
    if (established_ != NotEstablished)
        return;
    // The count rises before the comparison: cycles 1 to 8 send at about 0, 400 and so on up to
    // 2800 ms, and the ninth call stops without rearming the timer. Probes that arrive later are
    // still answered and can still establish a path.
    if (++probeCycles_ > kMaxCycles)
        return;
    qCDebug(lcCallsNt).noquote() << objectName() << "testRoutine" << peerLocalAddress_.toString()
                                 << peerPublicAddress_.toString() << peerPort_;
    sendCode(PublicProbe, peerPublicAddress_);
    sendCode(LocalProbe, peerLocalAddress_);
    cycleTimer_->start(kCycleIntervalMs);
}

void DirectConnection::sendCode(quint16 code, const QHostAddress& to)
{
    char bytes[2];
    qToBigEndian<quint16>(code, bytes);
    socket_.writeDatagram(bytes, sizeof bytes, to, peerPort_);
}

// The null check matters because two null addresses compare equal, so an address that was never
// set would otherwise match a null sender.
static bool sameHost(const QHostAddress& a, const QHostAddress& b)
{
    // An IPv4 peer may show up as an IPv4-mapped IPv6 source on a dual-stack
    // socket.
    return !a.isNull() && a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

bool DirectConnection::fromPeer(const QHostAddress& sender, quint16 port) const
{
    return port == peerPort_ && (sameHost(sender, peerLocalAddress_) || sameHost(sender, peerPublicAddress_));
}

bool DirectConnection::fromChosenPath(const QHostAddress& sender, quint16 port) const
{
    const QHostAddress& chosen = established_ == PublicPath ? peerPublicAddress_ : peerLocalAddress_;
    return port == peerPort_ && sameHost(sender, chosen);
}

void DirectConnection::onUdpReadyRead()
{
    while (socket_.hasPendingDatagrams()) {
        const qint64 pending = socket_.pendingDatagramSize();
        QHostAddress sender;
        quint16 senderPort = 0;
        // A single byte cannot hold a 2-byte code. The read with size 0 discards the datagram,
        // which must leave the queue or the loop would meet it again.
        if (pending > kMaxDatagram || pending == 1) {
            socket_.readDatagram(nullptr, 0);
            continue;
        }
        const qint64 read = socket_.readDatagram(receiveBuffer_.data(), kMaxDatagram, &sender, &senderPort);
        if (read < 0)
            return;
        // An empty datagram is dropped like any other that carries nothing;
        // stopping here would leave the ones behind it waiting.
        if (read == 0)
            continue;
        if (established_ != NotEstablished) {
            // The signal carries a deep copy, since receiveBuffer_ is overwritten by the next
            // datagram.
            if (fromChosenPath(sender, senderPort))
                emit callbackIncomingPacket(QByteArray(receiveBuffer_.constData(), int(read)));
            continue;
        }
        if (fromPeer(sender, senderPort))
            handleProbes(receiveBuffer_.constData(), int(read));
    }
}

void DirectConnection::handleProbes(const char* data, int size)
{
    // One answer of each kind per datagram: an answer only tells that a probe
    // came, and a datagram of repeated probes must not send hundreds of them
    // to the announced addresses.
    bool localAnswered = false;
    bool publicAnswered = false;
    // A datagram may hold several codes, and an odd last byte is ignored. The bytes 48 03 48 04
    // are PublicProbe and PublicAnswer: one answer goes out, seen_ becomes 1 | 2 = 3 and the
    // public path is established.
    for (int offset = 0; offset + 2 <= size; offset += 2) {
        switch (qFromBigEndian<quint16>(data + offset)) {
        case LocalProbe:
            seen_ |= LocalProbeSeen;
            if (!std::exchange(localAnswered, true))
                sendCode(LocalAnswer, peerLocalAddress_);
            break;
        case LocalAnswer:
            seen_ |= LocalAnswerSeen;
            break;
        case PublicProbe:
            seen_ |= PublicProbeSeen;
            if (!std::exchange(publicAnswered, true))
                sendCode(PublicAnswer, peerPublicAddress_);
            break;
        case PublicAnswer:
            seen_ |= PublicAnswerSeen;
            break;
        default:
            break;
        }
    }
    // The bits add up over datagrams, so the probe and the answer may arrive separately. The
    // public path wins when both are complete, and the choice is final, because later datagrams no
    // longer reach this method.
    if ((seen_ & (PublicProbeSeen | PublicAnswerSeen)) == (PublicProbeSeen | PublicAnswerSeen)) {
        established_ = PublicPath;
        qCDebug(lcCallsNt).noquote() << objectName() << "Remote DC established!";
    } else if ((seen_ & (LocalProbeSeen | LocalAnswerSeen)) == (LocalProbeSeen | LocalAnswerSeen)) {
        established_ = LocalPath;
        qCDebug(lcCallsNt).noquote() << objectName() << "Local DC established!";
    }
    if (established_ != NotEstablished)
        cycleTimer_->stop();
}

qint64 DirectConnection::send(const QByteArray& datagram)
{
    if (established_ == NotEstablished) {
        // Call logs are matched on this report; it names that line wherever
        // the statement stands, and the lines after it keep their numbers.
        DCheckMessage(__FILE__, kDirectConnectionNotEstablishedLine).stream() << "";
        return 0;
    }
    const QHostAddress& to = established_ == PublicPath ? peerPublicAddress_ : peerLocalAddress_;
    return socket_.writeDatagram(datagram, to, peerPort_);
}
