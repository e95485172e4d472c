/*
 * Carries the packets of a group call between its context and the relay, over UDP or inside the
 * relay's TCP connection. Start binds a socket and lends it to a RelayConnection, whose first
 * tunnel result is passed to the caller. Incoming datagrams are filtered by sender and emitted;
 * outgoing ones get a number in front and are written on this object's thread. The flags started_
 * and stopped_ guard both directions, and stop must run before another start takes effect. The
 * audio processor at the end strips the packet number and feeds the player.
 */
#include "core/api/calls/group_call_connection.h"

#include "core/components/postfunc.h"
#include "core/network/calls/calllogging.h"
#include "core/rtaudio/audioplayerinterface.h"
#include "core/utils/dcheckmessage.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <QtEndian>

GroupCallConnection::GroupCallConnection(CallTimeSource time)
    : time_(std::move(time))
    , receiveBuffer_(kReceiveBufferSize, '\0')
{
    registerCallMetaTypes();
    qRegisterMetaType<GroupCallServerKeysParams>("GroupCallServerKeysParams");
}

GroupCallConnection::~GroupCallConnection() { release(); }

void GroupCallConnection::start(GroupCallServerKeysParams params, bool isUdpBlocked, std::function<void(bool)> isOk)
{
    // The exchange lets one caller through even if two come at once. A repeated start returns
    // without calling isOk.
    if (started_.exchange(true))
        return;
    delete udpSocket_;
    udpSocket_ = new QUdpSocket;
    // Port 0 lets the system choose a free port.
    if (!udpSocket_->bind(bindAddress_, 0)) {
        qCWarning(lcCallsNt).noquote() << objectName() << "group call UDP bind failed" << udpSocket_->errorString();
        if (isOk)
            isOk(false);
        return;
    }
    connect(udpSocket_, &QUdpSocket::readyRead, this, &GroupCallConnection::onUdpReadyRead);
    delete relay_;
    relay_ = new RelayConnection(udpSocket_, time_);
    relay_->setObjectName(objectName());
    connect(relay_, &RelayConnectionInterface::callbackRelayEncapsulatedDataReceived, this,
            &GroupCallConnection::callbackIncomingPacket);
    connect(relay_, &RelayConnectionInterface::callbackError, this, &GroupCallConnection::callbackError);
    // Only the first tunnel result answers isOk.
    firstResult_ = connect(relay_, &RelayConnectionInterface::callbackRelayTunnelEstablishResult, this,
                           [this, isOk](RelayConnectionInterface::RelayTunnelResult result, CallId) {
                               // Disconnected before isOk is called, so a result that arrives
                               // during the callback cannot answer a second time.
                               disconnect(firstResult_);
                               const bool ok = result == RelayConnectionInterface::UdpTunnel
                                               || result == RelayConnectionInterface::TcpTunnel;
                               // isOk clears the stopped flag on success, so
                               // what came before the confirmation is read now.
                               if (isOk)
                                   isOk(ok);
                               // Socket and flag are looked at again because isOk may have stopped
                               // the connection, which deletes the socket.
                               if (ok && udpSocket_ && udpSocket_->hasPendingDatagrams() && !stopped_.load())
                                   onUdpReadyRead();
                           });
    RelayConnectionInterface::StartParams relayParams;
    relayParams.callId = CallId(params.groupCallId);
    // A numeric address is passed on in Qt's own notation; a host name does not parse as an
    // address and goes through unchanged.
    relayParams.host = QHostAddress(params.host).isNull() ? params.host : QHostAddress(params.host).toString();
    relayParams.tcpPort = params.port;
    relayParams.loginKey = quint64(params.loginKey);
    relayParams.keyMaterial = params.serverKeys;
    relayParams.forceTcp = isUdpBlocked;
    relay_->start(relayParams);
}

void GroupCallConnection::stop()
{
    // The flag is set before anything is deleted, so senders and the read loop turn away first.
    stopped_.store(true);
    started_.store(false);
    release();
}

void GroupCallConnection::release()
{
    disconnect(firstResult_);
    // The relay goes before the socket, since it holds a plain pointer to it. The null pointers
    // tell later reads and writes that nothing is left.
    delete relay_;
    relay_ = nullptr;
    delete udpSocket_;
    udpSocket_ = nullptr;
}

void GroupCallConnection::onUdpReadyRead()
{
    if (stopped_.load() || !udpSocket_ || !relay_)
        return;
    while (udpSocket_->hasPendingDatagrams()) {
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 read = udpSocket_->readDatagram(receiveBuffer_.data(), kReceiveBufferSize, &sender, &senderPort);
        if (read < 0)
            break;
        // Only the relay speaks to this socket; an empty datagram is skipped
        // without stranding the ones behind it.
        if (read == 0 || senderPort != relay_->relayPort() || !sender.isEqual(relay_->peerAddress()))
            continue;
        // Receivers get bytes of their own, which the next read into the shared buffer does not
        // change.
        emit callbackIncomingPacket(receiveBuffer_.left(int(read)));
        // A receiver may have called stop during the emit; the loop condition would then use a
        // deleted socket.
        if (stopped_.load() || !udpSocket_)
            break;
    }
}

void GroupCallConnection::sendAudioPacket(QByteArray packet, int number) { sendPacket(packet, number); }

bool GroupCallConnection::sendPacket(const QByteArray& packet, int number)
{
    if (stopped_.load())
        return false;
    QByteArray datagram(4, '\0');
    // Four bytes in network order come before the payload: number 258 becomes 00 01 02 after a
    // leading 00.
    qToBigEndian<qint32>(qint32(number), datagram.data());
    datagram.append(packet);
    // Sockets belong to this object's thread; a posted function announces the
    // datagram's hand-over to the thread checker.
    postFunc(this, [this, datagram] { writePacket(datagram); });
    // True means that the datagram was queued, not that it was sent.
    return true;
}

void GroupCallConnection::writePacket(const QByteArray& datagram)
{
    // Checked again, because stop may have run between the posting and this call.
    if (stopped_.load() || !relay_)
        return;
    if (relay_->isForceTcp()) {
        relay_->sendTcpEncapsulatedData(datagram);
        return;
    }
    // While the relay has no port yet, the datagram is dropped and not kept for later.
    if (udpSocket_ && relay_->relayPort() != 0)
        udpSocket_->writeDatagram(datagram, relay_->peerAddress(), relay_->relayPort());
}

bool GroupCallConnection::sendSignalPacket(const QByteArray&)
{
    DCHECK(false) << "UNIMPLEMENTED";
    return false;
}

void GroupCallAudioProcessor::onIncomingPacket(QByteArray packet)
{
    // Two bytes hold the number, so a packet needs at least three to carry any audio.
    if (paused_ || !player_ || packet.size() <= 2)
        return;
    // The top bit is not part of the number: the bytes 80 05 read as 32773, and the mask leaves 5.
    const quint16 number = qFromBigEndian<quint16>(packet.constData());
    // The player takes the wire's 15-bit number and unwraps it itself.
    player_->pushPacket(packet.constData() + 2, packet.size() - 2, int(number & 0x7FFF));
}
