/*
 * Brings up a group call's path through its relay: a TCP login first, then a choice between UDP
 * and TCP. start sets up keys and reader and connects; onTcpConnected logs in, and onReadyRead
 * feeds the relay's bytes to the reader, whose records come back through the handler methods. A
 * good login result either settles on TCP at once or starts a series of UDP test datagrams, which
 * the relay confirms over TCP. The tunnel timer runs across all these stages, and setProxy must
 * come before start to have an effect on the connection.
 */
#include "core/network/calls/relayconnection.h"

#include "core/network/calls/callcontextcrypto.h"
#include "core/network/calls/calllogging.h"
#include "core/network/calls/callrecordwriter.h"

#include <QUdpSocket>
#include <QtEndian>

RelayConnection::RelayConnection(QUdpSocket* udpSocket, CallTimeSource time, QObject* parent)
    : RelayConnectionInterface(parent)
    , udpSocket_(udpSocket)
    , tcpSocket_(this)
    , tunnelTimer_(time.makeTimer(CallTimeSource::Mode::SingleShot, [this] { onTimerTimeout(); }))
    , udpTestTimer_(time.makeTimer(CallTimeSource::Mode::SingleShot, [this] { onUdpTestTimerTimeout(); }))
    , proxy_(QNetworkProxy::NoProxy)
{
    // Queued signal connections can carry these argument types only once they are registered.
    qRegisterMetaType<RelayConnectionInterface::RelayTunnelResult>("RelayConnectionInterface::RelayTunnelResult");
    registerCallMetaTypes();
    connect(&tcpSocket_, &QTcpSocket::readyRead, this, &RelayConnection::onReadyRead);
    connect(&tcpSocket_, &QTcpSocket::connected, this, &RelayConnection::onTcpConnected);
    connect(&tcpSocket_, &QAbstractSocket::errorOccurred, this, &RelayConnection::onTcpSocketError);
    if (udpSocket_)
        qCInfo(lcCallsNt).noquote() << objectName() << "RelayConnection" << udpSocket_->state()
                                    << udpSocket_->localAddress() << udpSocket_->localPort();
}

RelayConnection::~RelayConnection()
{
    qCInfo(lcCallsNt).noquote() << objectName() << "~RelayConnection";
    // Disconnected first, so that closing the socket cannot call slots of an object being
    // destroyed.
    tcpSocket_.disconnect(this);
    tcpSocket_.close();
}

void RelayConnection::start(const StartParams& params)
{
    if (params.keyMaterial.size() != kKeyMaterialSize) {
        qCWarning(lcCallsNt).noquote() << objectName() << "relay key material of" << params.keyMaterial.size()
                                       << "bytes";
        emit callbackError(CoreApi::CalledPartyReturnCode::UnknownError);
        return;
    }
    // The two IVs are passed in the reverse of their order in the key material: bytes 48-63, the
    // client's, come before bytes 32-47, the relay's.
    crypto_ = CallContextCrypto::newCrypto(params.keyMaterial.left(32), params.keyMaterial.mid(48, 16),
                                           params.keyMaterial.mid(32, 16));
    if (!crypto_) {
        emit callbackError(CoreApi::CalledPartyReturnCode::UnknownError);
        return;
    }
    // The reader works on a bare pointer to crypto_, so replacing crypto_ calls for a new reader
    // as well.
    reader_ = std::make_unique<CallRecordReader>(crypto_.get(), static_cast<CallRecordHandler&>(*this),
                                                 CallRecords::Connection::Relay);
    // Offset and leftover bytes belong to one connection; old values would shift the 16-byte
    // boundaries against the new stream.
    streamOffset_ = 0;
    pending_.clear();
    callId_ = params.callId;
    loginKey_ = params.loginKey;
    forceTcp_ = params.forceTcp;
    // An explicit NoProxy keeps the socket from picking up the application-wide proxy that Qt uses
    // by default.
    tcpSocket_.setProxy(proxyConfigured_ ? proxy_ : QNetworkProxy(QNetworkProxy::NoProxy));
    // Started before connecting, so the 20 s cover the TCP connect, the login and the UDP tests
    // together.
    tunnelTimer_->start(kTunnelTimeoutMs);
    tcpSocket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    tcpSocket_.connectToHost(params.host, params.tcpPort);
}

void RelayConnection::setProxy(const QString& host, quint16 port, QNetworkProxy::ProxyType type, const QString& user,
                               const QString& password, bool useCredentials)
{
    proxy_ = QNetworkProxy(type, host, port);
    if (useCredentials) {
        proxy_.setUser(user);
        proxy_.setPassword(password);
    }
    proxyConfigured_ = true;
}

void RelayConnection::onTcpConnected()
{
    qCInfo(lcCallsNt).noquote() << objectName() << "RELAY TCP_CONNECTED";
    tcpSocket_.write(CallRecordWriter::loginRecord(loginKey_));
}

void RelayConnection::sendTcpEncapsulatedData(const QByteArray& data)
{
    // Written in plain, so it leaves the client's encryption chain where it is.
    tcpSocket_.write(CallRecordWriter::plainRecord(CallRecordType::EncapsulatedData, data));
}

bool RelayConnection::sendEncryptedRecord(quint16 type, const QByteArray& payload)
{
    // Checked before encrypting: a record that moved the chain on but was never sent would leave
    // the relay unable to decrypt the next one.
    if (!crypto_ || tcpSocket_.state() != QAbstractSocket::ConnectedState)
        return false;
    QByteArray bytes;
    if (!CallRecordWriter::encryptedRecord(CallRecordType(type), payload, *crypto_, bytes))
        return false;
    // Success means that the socket took all the bytes into its buffer, not that the relay has
    // received them.
    return tcpSocket_.write(bytes) == bytes.size();
}

void RelayConnection::onReadyRead()
{
    if (!reader_)
        return;
    pending_ += tcpSocket_.readAll();
    while (!pending_.isEmpty()) {
        const int intoBlock = int(streamOffset_ % 16);
        if (intoBlock == 0) {
            // The relay's filler: four zero bytes where a block would start,
            // outside the chain. Decided only once four bytes are there.
            if (pending_.size() < 4)
                return;
            if (pending_.startsWith(QByteArray(4, '\0'))) {
                pending_.remove(0, 4);
                continue;
            }
        }
        // No piece crosses a block boundary, so the filler test runs at each one. At offset 20, 4
        // bytes into a block, at most 12 bytes are taken. Filler is not added to streamOffset_, as
        // it would shift the later boundaries.
        const QByteArray piece = pending_.left(16 - intoBlock);
        pending_.remove(0, piece.size());
        streamOffset_ += piece.size();
        if (reader_->read(piece) == CallRecordReader::Result::Failed) {
            qCWarning(lcCallsNt).noquote() << objectName() << "relay records that do not decrypt";
            // A fresh reader on the same chain: what cannot be read is dropped.
            reader_->reset(crypto_.get());
        }
        if (!reader_)
            return;
    }
}

bool RelayConnection::onEncapsulatedData(const QByteArray& payload)
{
    emit callbackRelayEncapsulatedDataReceived(payload);
    return true;
}

bool RelayConnection::onRelayUdpKeyReceived()
{
    qCInfo(lcCallsNt).noquote() << objectName() << "RELAY confirm of rcv datagram";
    confirmed_ = true;
    // The tunnel timer must stop as well, or it would report Timeout for a tunnel that is already
    // up.
    stopTimers();
    emit callbackRelayTunnelEstablishResult(UdpTunnel, callId_);
    return true;
}

bool RelayConnection::onRelayLoginResult(const RelayLoginResultRecord& record)
{
    loginResult_ = record.result;
    // A refused login sends no signal here; the tunnel timer keeps running and reports Timeout.
    if (record.result != 0) {
        qCWarning(lcCallsNt).noquote() << objectName() << "onReadyRead" << QString::number(record.result, 16);
        return true;
    }
    relayPort_ = record.relayUdpPort;
    peerKey_ = record.udpTestKey;
    qCInfo(lcCallsNt).noquote() << objectName() << "onReadyRead"
                                << "Successfull logged to relay server. Relay Port" << relayPort_;
    // With TCP forced, the UDP tests are skipped and the tunnel counts as up as soon as the relay
    // has been told.
    if (forceTcp_) {
        tunnelTimer_->stop();
        forceToTcp();
        emit callbackRelayTunnelEstablishResult(TcpTunnel, callId_);
        return true;
    }
    testCount_ = 0;
    udpTestTimer_->start(kFirstTestMs);
    return true;
}

void RelayConnection::forceToTcp()
{
    qCInfo(lcCallsNt).noquote() << objectName() << "forceToTcp";
    tcpSocket_.write(CallRecordWriter::plainRecord(CallRecordType::ForceTcp));
}

void RelayConnection::onUdpTestTimerTimeout()
{
    // The count rises before the test, so steps 1 to 9 can send and step 10 gives up: 20 ms plus
    // nine times 300 ms, about 2.7 s after the login. forceTcp_ is set before the signal, so a
    // slot that asks isForceTcp() already gets true.
    if (++testCount_ >= kTestSteps) {
        stopTimers();
        forceToTcp();
        forceTcp_ = true;
        emit callbackError(CoreApi::CalledPartyReturnCode::NetworkError);
        return;
    }
    if (confirmed_ || !udpSocket_)
        return;
    // The datagram is just the key from the login result, 8 bytes in big-endian order. It goes to
    // the address of the TCP peer, at the UDP port the relay named.
    QByteArray key(8, '\0');
    qToBigEndian(peerKey_, key.data());
    udpSocket_->writeDatagram(key, peerAddress(), relayPort_);
    qCDebug(lcCallsNt).noquote() << objectName() << "onUdpTestTimerTimeout" << "Sending datagramm" << testCount_
                                 << "to relay server" << peerAddress() << " port" << relayPort_ << "from port"
                                 << udpSocket_->localPort() << "via proxy: " << proxy_.type() << proxy_.hostName()
                                 << proxy_.port();
    // The timer is single-shot, so each step has to arm the next; a lost datagram is made up for
    // by the following one.
    udpTestTimer_->start(kTestIntervalMs);
}

void RelayConnection::onTimerTimeout()
{
    // Only the timers end here; the TCP connection stays open.
    stopTimers();
    emit callbackRelayTunnelEstablishResult(Timeout, callId_);
}

void RelayConnection::onTcpSocketError(QAbstractSocket::SocketError error)
{
    qCWarning(lcCallsNt).noquote() << objectName() << "relay connection onTcpSocketError" << error;
    // The slot stays connected after login, so a failed connect and a later loss of the connection
    // are reported alike.
    emit callbackError(CoreApi::CalledPartyReturnCode::NetworkError);
}

void RelayConnection::stopTimers()
{
    tunnelTimer_->stop();
    udpTestTimer_->stop();
}
