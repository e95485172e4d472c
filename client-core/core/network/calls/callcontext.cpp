/*
 * Runs one voice call over a TCP connection to the call server, a UDP or TCP relay on the same
 * host, and a direct connection between the peers. Call definitions supply the address and keys;
 * after login, server records reach the handlers here and drive the call state. The peer's
 * readiness starts a key agreement, whose result keys the audio and signal ciphers and lets the
 * hosts for the direct path be announced. Outgoing datagrams meet in route, incoming ones in
 * processIncomingPacket. Sockets are written on the context's thread, while audio packets are
 * posted to it.
 */
#include "core/network/calls/callcontext.h"

#include "core/components/postfunc.h"
#include "core/controllers/corestategeneratedinterface.h"
#include "core/network/calls/audiopacketcrypto.h"
#include "core/network/calls/callcontextcrypto.h"
#include "core/network/calls/calldeathtables.h"
#include "core/network/calls/calllogging.h"
#include "core/network/calls/callrecordwriter.h"
#include "core/network/calls/direct_connection.h"
#include "core/network/calls/directconnectionencryptionestablisher.h"
#include "core/network/calls/directconnectionsignaltransportprotocolimpl.h"
#include "core/network/serverendpoint.h"
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/rtaudio/audioplayeropusdirect.h"
#include "core/utils/certificateutils.h"

#include <QNetworkInterface>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

#include <utility>

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallError;
using CoreApi::CallState;
using CoreApi::CallState2;

namespace {

// Eight bytes, most significant first, the form in which both relay keys are sent: 1 becomes seven
// zero bytes and then 01.
QByteArray bigEndian64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Handed to the input processor and to the player as a factory; each call makes a new cipher, so
// the two directions need not share a key or an OpenSSL context.
std::unique_ptr<AudioPacketCipher> makeAudioPacketCipher() { return std::make_unique<AudioPacketCrypto>(); }

// Takes the first match in the order Qt lists the addresses. Without one the result is a null
// address, which sendHosts takes as a reason to wait.
QHostAddress firstLocalIpv4()
{
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && address != QHostAddress(QHostAddress::LocalHost))
            return address;
    }
    return {};
}

}  // namespace

CallContext::CallContext(const CallEndPoint& endPoint, std::weak_ptr<CallApiInterface> api, QThread* thread,
                         bool incoming, CallTimeSource time)
    : CallContextBase(endPoint, std::move(api), thread, incoming, std::move(time))
    , receiveBuffer_(kMaxDatagram, '\0')
{
    // Queued signals copy their arguments through Qt's meta-type system, which has to know these
    // types by name at run time.
    qRegisterMetaType<CallDefinitionParams>("CallDefinitionParams");
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
}

CallContext::~CallContext()
{
    // The audio device may hold the processor on past the context, a call
    // ended without its stop among them: no packet may reach this one then.
    if (inputProcessor_)
        inputProcessor_->setSender(nullptr);
}

std::shared_ptr<AudioPlayerInterface> CallContext::audioPlayer() const { return player_; }

// Has to run on the context's thread, because the sockets become children of the context. The
// transport is made before the establisher that sends through it, and the base class starts last,
// with sockets, transport and audio objects in place.
void CallContext::start()
{
    tcpSocket_ = new QTcpSocket(this);
    connect(tcpSocket_, &QTcpSocket::readyRead, this, &CallContext::onReadyRead);
    connect(tcpSocket_, &QTcpSocket::connected, this, &CallContext::onTcpConnected);
    connect(tcpSocket_, &QAbstractSocket::errorOccurred, this, &CallContext::onTcpSocketError);
    transport_ = std::make_shared<DirectConnectionSignalTransportProtocolImpl>(this, time_);
    transport_->setObjectName("#DC TRANSPORT");
    establisher_ = std::make_shared<DirectConnectionEncryptionEstablisher>(transport_, time_);
    establisher_->setObjectName("#ENCRYPT-ESTABL:");
    connect(establisher_.get(), &DirectConnectionEncryptionEstablisher::callbackConnectionEstablised, this,
            &CallContext::onConnectionEstablised);
    connect(establisher_.get(), &DirectConnectionEncryptionEstablisher::callbackHandshakingError, this,
            &CallContext::onHandshakingError);
    inputProcessor_ = std::make_shared<AudioInputProcessorOpusDirect>(makeAudioPacketCipher);
    // The processor holds the context without owning it: stop and the
    // destructor take the context away from it.
    inputProcessor_->setSender(std::shared_ptr<DirectConnectionSenderInterface>(
        std::shared_ptr<void>(), static_cast<DirectConnectionSenderInterface*>(this)));
    player_ = std::make_shared<AudioPlayerOpusDirect>(makeAudioPacketCipher);
    CallContextBase::start();
}

// Each socket is disconnected from the context before it is closed, so that closing it cannot call
// a handler here, such as the one that ends the call on an error. deleteLater keeps the object
// valid for a caller still inside one of its signals, and the nulled pointers are what the other
// methods test.
void CallContext::stop()
{
    CallContextBase::stop();
    online_ = false;
    udpKeepAliveTimer_.reset();
    tcpKeepAliveTimer_.reset();
    udpTestTimer_.reset();
    reconnectTimer_.reset();
    if (tcpSocket_) {
        tcpSocket_->disconnect(this);
        tcpSocket_->close();
        tcpSocket_->deleteLater();
        tcpSocket_ = nullptr;
    }
    if (udpSocket_) {
        udpSocket_->disconnect(this);
        udpSocket_->close();
        udpSocket_->deleteLater();
        udpSocket_ = nullptr;
    }
    // Another holder of the shared pointer may keep the transport alive past the reset, so its
    // timers are stopped explicitly.
    if (transport_)
        transport_->stopTimers();
    transport_.reset();
    establisher_.reset();
    if (inputProcessor_)
        inputProcessor_->setSender(nullptr);
    inputProcessor_.reset();
    player_.reset();
}

// Guards the socket writes, as Qt sockets may be used only from their own thread. A call from
// another thread is counted and logged and asserts in debug builds; in release builds false makes
// the caller drop the write.
bool CallContext::onContextThread()
{
    if (QThread::currentThread() == thread())
        return true;
    ++foreignThreadWrites_;
    qCCritical(lcCallsNt).noquote() << objectName() << "socket write off the context's thread";
    Q_ASSERT(false);
    return false;
}

// Drops the record without a report when the server connection is not up, so timers may call it
// during a reconnection. The checks come before the encryption, so that no record is encrypted
// just to be dropped by them.
void CallContext::sendRecord(quint16 type, const QByteArray& payload)
{
    if (!onContextThread() || !tcpSocket_ || !tcpSocket_->isValid()
        || tcpSocket_->state() != QAbstractSocket::ConnectedState || !connectionCipher_)
        return;
    QByteArray bytes;
    if (CallRecordWriter::encryptedRecord(CallRecordType(type), payload, *connectionCipher_, bytes))
        tcpSocket_->write(bytes);
}

// Definitions and the server connection.

void CallContext::onCallDefinitionsArrived(const CallDefinitionParams& params)
{
    qCInfo(lcCallsNt).noquote() << objectName() << "CallContext::onCallDefinitionsArrived"
                                << "resultCode:" << QString::number(params.resultCode, 16)
                                << "callId:" << params.callId << " died:" << !isAlive();
    // The opaque data ties an answer to the call that asked for it; definitions for another call,
    // or for one already ended, change nothing.
    if (params.opaqueData != opaqueData() || !isAlive())
        return;
    // A refused call first reports its start result, then ends through the same table as a
    // stop-ringing record.
    if (params.resultCode != 0) {
        if (CallDeathTables::isBusyClass(params.resultCode))
            emit callbackStartNewVoiceCallCrossCallResult();
        else
            emit callbackStartNewVoiceCallResult(CoreApi::StartNewCallResult::Unreachable);
        handleStopRingingResult(params.resultCode);
        return;
    }
    // Checked before any state changes, so that unusable definitions never show the call as
    // ringing.
    if (params.key.size() != 32 || params.sendIv.size() != 16 || params.receiveIv.size() != 16) {
        qCWarning(lcCallsNt).noquote() << objectName() << "call definitions with a wrong key or IV length";
        die(CalledPartyReturnCode::UnknownError);
        return;
    }
    // Only the caller's first definitions move the call on to ringing. Later ones still replace
    // the stored set and connect again, but must not throw a call that has got further back to
    // Ringing.
    if (!isIncoming() && !hasDefinitions_) {
        emit callbackStartNewVoiceCallResult(CoreApi::StartNewCallResult::Ok);
        setCallState2(CallState2::Connecting, CallError::NoError, true);
        setCallState2(CallState2::Ringing, CallError::NoError);
    }
    setServerCallId(CallId(params.callId));
    definitions_ = params;
    hasDefinitions_ = true;
    connectToServer();
}

// Serves the first connection and each attempt of onReconnectTick. Every connection begins with a
// new cipher and a reset reader. The reader holds a bare pointer to the cipher, so it has to be
// given the new one before any more bytes are read.
void CallContext::connectToServer()
{
    connectionCipher_ = CallContextCrypto::newCrypto(definitions_.key, definitions_.sendIv, definitions_.receiveIv);
    if (!connectionCipher_) {
        die(CalledPartyReturnCode::UnknownError);
        return;
    }
    if (reader_)
        reader_->reset(connectionCipher_.get());
    else
        reader_ = std::make_unique<CallRecordReader>(connectionCipher_.get(), static_cast<CallRecordHandler&>(*this),
                                                     CallRecords::Connection::CallServer);
    if (!tcpSocket_)
        return;
    tcpSocket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    tcpSocket_->connectToHost(definitions_.host, definitions_.port, QIODevice::ReadWrite,
                              QAbstractSocket::AnyIPProtocol);
}

void CallContext::onTcpConnected()
{
    qCDebug(lcCallsNt).noquote() << objectName() << "CallContext::onTcpConnected:" << tcpSocket_->peerAddress();
    hostsAnnounced_ = false;
    // The login record is written straight to the socket and not through sendRecord, which
    // encrypts. The first login uses the key from the definitions; once a relay login result has
    // brought a relogin key, later connections use that one.
    tcpSocket_->write(CallRecordWriter::loginRecord(reloginKeyKnown_ ? reloginKey_ : quint64(definitions_.loginKey)));
}

void CallContext::onReadyRead()
{
    if (!tcpSocket_ || !reader_)
        return;
    // TCP keeps no record boundaries, so whatever has arrived goes to the reader, which calls this
    // object's record handlers. A stream it cannot read ends the call.
    const QByteArray bytes = tcpSocket_->readAll();
    if (reader_->read(bytes) == CallRecordReader::Result::Failed)
        die(CalledPartyReturnCode::UnknownError);
}

// Returns whether the call lives on. The other record handlers keep to the same rule and return
// false after they have ended the call.
bool CallContext::onStopRinging(const StopRingingRecord& record)
{
    qCInfo(lcCallsNt).noquote() << objectName() << "CallContext::processStopRinging  callsDebug: "
                                << " callId: " << record.callId << " reason: " << QString::number(record.reason, 16);
    handleStopRingingResult(record.reason);
    return isAlive();
}

void CallContext::onStopRinging(quint64 result) { handleStopRingingResult(result); }

// Common end for stop-ringing records and refused definitions: the same result can mean a
// different death depending on the call's state and direction, so the table is asked with all
// three.
void CallContext::handleStopRingingResult(quint64 result)
{
    qCDebug(lcCallsNt).noquote() << objectName() << "CallContext::onStopRinging" << "callsDebug:"
                                 << " result:" << QString::number(result, 16) << ", state" << callState();
    const CallDeathTables::StopRingingDeath death =
        CallDeathTables::stopRingingDeath(result, callState(), isIncoming());
    if (death.silent)
        dieSilently(death.code);
    else
        die(death.code);
}

bool CallContext::onReadyForCall(const QByteArray& peerCertificatePem)
{
    qCInfo(lcCallsNt).noquote() << objectName() << "CallContext::processReadyForCall";
    if (!isIncoming()) {
        setCallState(CallState::Establishing, CalledPartyReturnCode::NoError);
        setCallState2(CallState2::ConnectingToCall, CallError::NoError);
    }
    // The flag lets a repeated ready record pass without starting a second key agreement.
    if (!handshakeStarted_ && establisher_) {
        handshakeStarted_ = true;
        setCallState2(CallState2::Establishing, CallError::NoError);
        EncryptionEstablisherParams params;
        params.callId = serverCallId().value_or(0);
        // The called side opens the key agreement; the caller, with initiator false, answers.
        params.initiator = isIncoming();
        params.version = 1;
        params.peerCertificate = peerCertificatePem;
        params.privateKey = privateKey_;
        params.ownCertificate = ownCertificate_;
        params.curveParameters = CertificateUtils::ecParametersPem();
        params.intermediateCertificate = intermediateCertificate_;
        params.caCertificate = pinnedCaCertificate();
        params.peerLoginHash = callEndPoint().loginHash();
        establisher_->start(params);
        // sendHosts does nothing before the call is Established, so it is repeated on that change
        // of state. The direct connection runs it inside setCallState, and the handler disconnects
        // itself so that it fires once.
        if (callState() != CallState::Established && !sendHostsOnEstablished_) {
            sendHostsOnEstablished_ = connect(
                this, &CallContextInterface::callbackStateVoiceChanged, this,
                [this](CallState state) {
                    if (state != CallState::Established)
                        return;
                    disconnect(sendHostsOnEstablished_);
                    sendHosts();
                },
                Qt::DirectConnection);
        }
    }
    sendHosts();
    return true;
}

// A loss in the middle of the key agreement ends the call, as there is no half-agreed state to
// return to. In other states the call goes to Reconnecting while the server connection is left as
// it is.
bool CallContext::onPeerConnectionLost()
{
    if (callState() == CallState::Establishing) {
        die(CalledPartyReturnCode::NetworkError);
        return false;
    }
    enterReconnection();
    return true;
}

bool CallContext::onCallRestored()
{
    if (callState() != CallState::Reconnecting) {
        qCWarning(lcCallsNt).noquote() << objectName() << "CallRestored ignored in state" << callState();
        return true;
    }
    // Only agreed keys make a call connected: before them the call goes back
    // to where it stood, ringing or agreeing, so that it can be taken or its
    // key agreement's messages reach it again.
    if (!signalReceiveCipher_) {
        if (!unkeyedStateBeforeLoss_) {
            qCWarning(lcCallsNt).noquote() << objectName() << "CallRestored ignored: no keys";
            return true;
        }
        // The stored state is taken out as it is used, so one loss is undone once. The audio block
        // returns to its earlier value too, and is not simply lifted.
        const StateBeforeLoss before = *std::exchange(unkeyedStateBeforeLoss_, std::nullopt);
        audioBlocked_.store(before.audioBlocked);
        setCallState(before.state, CalledPartyReturnCode::NoError);
        setCallState2(before.state2, CallError::NoError);
        return true;
    }
    audioBlocked_.store(false);
    setCallState(CallState::Established, CalledPartyReturnCode::NoError);
    setCallState2(CallState2::Established, CallError::NoError);
    // enterReconnection cleared the host flags and dropped the direct connection, so this opens a
    // new one and announces its port.
    sendHosts();
    return true;
}

// The key agreement.

void CallContext::onConnectionEstablised(CallId, const QByteArray& sharedKey, quint16)
{
    // The slices below reach byte 192 (160 + 32), and mid returns a short piece instead of
    // failing, so the length is checked first.
    if (sharedKey.size() < DirectConnectionEncryptionEstablisher::kKeyMaterialSize) {
        qCWarning(lcCallsNt).noquote() << objectName() << "key material too short:" << sharedKey.size();
        die(CalledPartyReturnCode::EncryptionFailed);
        return;
    }
    auto part = [&sharedKey](int from, int size) { return sharedKey.mid(from, size); };
    // The caller's send half is the callee's receive half; the second half
    // lists the IVs first, then the keys, mirrored.
    const bool callee = isIncoming();
    // The parts marked A are what the caller sends with, those marked B what the callee sends
    // with. For example, the caller encrypts audio with key bytes 0 to 31 and IV bytes 64 to 79,
    // and the callee decrypts with the same ones; the callee's own audio uses key bytes 160 to 191
    // and IV bytes 96 to 111. Both ends must cut the material alike, or neither can read the
    // other.
    const QByteArray audioKeyA = part(0, 32), signalKeyA = part(32, 32), audioIvA = part(64, 16),
                     signalIvA = part(80, 16), audioIvB = part(96, 16), signalIvB = part(112, 16),
                     signalKeyB = part(128, 32), audioKeyB = part(160, 32);
    const QByteArray audioSendKey = callee ? audioKeyB : audioKeyA;
    const QByteArray audioSendIv = callee ? audioIvB : audioIvA;
    const QByteArray audioReceiveKey = callee ? audioKeyA : audioKeyB;
    const QByteArray audioReceiveIv = callee ? audioIvA : audioIvB;
    const QByteArray signalSendKey = callee ? signalKeyB : signalKeyA;
    const QByteArray signalSendIv = callee ? signalIvB : signalIvA;
    const QByteArray signalReceiveKey = callee ? signalKeyA : signalKeyB;
    const QByteArray signalReceiveIv = callee ? signalIvA : signalIvB;
    if (inputProcessor_)
        inputProcessor_->initPacketEncryption(audioSendKey, audioSendIv);
    if (player_)
        player_->receiveCipher().initDecrypt(audioReceiveKey, audioReceiveIv);
    // Each signal cipher serves one direction, so its single IV fills both the send and the
    // receive place. signalReceiveCipher_ also marks that keys are agreed, which the reconnection
    // code relies on. Both are set before the state turns Established, because listeners to that
    // change may run at once.
    signalSendCipher_ = CallContextCrypto::newCrypto(signalSendKey, signalSendIv, signalSendIv);
    signalReceiveCipher_ = CallContextCrypto::newCrypto(signalReceiveKey, signalReceiveIv, signalReceiveIv);
    setCallState(CallState::Established, CalledPartyReturnCode::NoError);
    setCallState2(CallState2::Established, CallError::NoError);
    emit sigRequestAudioDevice();
}

void CallContext::onHandshakingError(CallId, quint32 errorCode)
{
    qCWarning(lcCallsNt).noquote() << objectName() << "handshake failed:" << QString::number(errorCode, 16);
    die(CalledPartyReturnCode::EncryptionFailed);
}

void CallContext::sequentialPacketReceived(const QByteArray& payload)
{
    qCDebug(lcCallsNt).noquote() << objectName() << "CallContext::sequentialPacketReceived: packet size:"
                                 << payload.size();
    // Until the keys are agreed, a payload belongs to the key agreement. Incoming is among these
    // states because onReadyForCall moves only the caller to Establishing, so the callee may still
    // stand in Incoming when messages arrive. In Reconnecting payloads are dropped.
    switch (callState()) {
    case CallState::Outgoing:
    case CallState::Incoming:
    case CallState::Establishing:
        if (establisher_)
            establisher_->processMessage(payload);
        break;
    case CallState::Established:
        if (signalReceiveCipher_) {
            QByteArray plain;
            signalReceiveCipher_->decrypt(payload, plain);
        }
        break;
    default:
        break;
    }
}

// Hosts for the direct connection.

void CallContext::sendHosts()
{
    localAddress_ = firstLocalIpv4();
    // hostsPrepared_ limits this to once per established stretch of the call, until
    // enterReconnection clears it. The address is looked up again on every call, since the network
    // may have changed.
    if (hostsPrepared_ || localAddress_.isNull() || callState() != CallState::Established)
        return;
    hostsPrepared_ = true;
    if (!ensureDirectConnection())
        return;
    qCInfo(lcCallsNt).noquote() << objectName() << "CallContext::sendHosts   localAddress:" << localAddress_
                                << "publicAddress:" << publicAddress_ << "port:" << directConnection_->localPort();
    announceHosts();
}

// Called by whichever comes first, this side's announcement or the peer's hosts. A connection that
// fails to start is dropped again, so a non-null directConnection_ has been started and has a
// port.
bool CallContext::ensureDirectConnection()
{
    if (directConnection_)
        return true;
    directConnection_ = std::make_shared<DirectConnection>(time_);
    if (!directConnection_->start()) {
        directConnection_.reset();
        return false;
    }
    connect(directConnection_.get(), &DirectConnection::callbackIncomingPacket, this,
            &CallContext::processIncomingPacket);
    return true;
}

void CallContext::announceHosts()
{
    if (hostsAnnounced_ || !directConnection_)
        return;
    hostsAnnounced_ = true;
    const quint16 port = directConnection_->localPort();
    const QHostAddress local = localAddress_;
    // The order of the stream operators is the record's layout: local address, a second address,
    // port. The second is the wildcard 0.0.0.0.
    sendRecord(quint16(CallRecordType::HostsAnnouncement), CallRecordWriter::payload([&](QDataStream& s) {
                   s << local << QHostAddress(QHostAddress::AnyIPv4) << port;
               }));
}

bool CallContext::onDirectCallHosts(const DirectCallHostsRecord& record)
{
    qCInfo(lcCallsNt).noquote() << objectName() << "processDirectCallHosts" << record.localAddress
                                << record.publicAddress << record.udpPort;
    // A direct path is optional: if it cannot be opened, the call goes on over the relay. The peer
    // has to be set before the test routine, which needs somewhere to send.
    if (!ensureDirectConnection())
        return true;
    directConnection_->setPeer(record.localAddress, record.publicAddress, record.udpPort);
    directConnection_->testRoutine();
    return true;
}

// Reconnection.

void CallContext::enterReconnection()
{
    // Stored only on entering from another state; a second loss during Reconnecting would
    // otherwise save Reconnecting itself. A call lost while Outgoing and without keys thus returns
    // to Outgoing in onCallRestored. With keys nothing is stored, as such a call returns to
    // Established.
    if (callState() != CallState::Reconnecting) {
        unkeyedStateBeforeLoss_.reset();
        if (!signalReceiveCipher_)
            unkeyedStateBeforeLoss_ = StateBeforeLoss{callState(), callState2(), audioBlocked_.load()};
    }
    hostsPrepared_ = false;
    // The restored call's new direct port is announced again.
    hostsAnnounced_ = false;
    setCallState(CallState::Reconnecting, CalledPartyReturnCode::NoError);
    setCallState2(CallState2::Reconnecting, CallError::NoError);
    audioBlocked_.store(true);
    // Without a direct connection, route falls back to the relay; the next one gets a port of its
    // own.
    directConnection_.reset();
    if (relayTcpSocket_)
        relayTcpSocket_->close();
}

// Handles errors of the server socket and of the TCP relay socket alike. An established call tries
// to recover, one already reconnecting makes sure the tick runs, and in any other state the call
// ends.
void CallContext::onTcpSocketError(QAbstractSocket::SocketError error)
{
    qCInfo(lcCallsNt).noquote() << objectName() << "CallContext::onTcpSocketError: state:" << callState()
                                << " err:" << error;
    switch (callState()) {
    case CallState::Established:
        enterReconnection();
        startReconnectTick();
        break;
    case CallState::Reconnecting:
        startReconnectTick();
        break;
    default:
        die(CalledPartyReturnCode::NetworkError);
        break;
    }
}

void CallContext::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state)
{
    // Only a change of the online state counts, so repeated reports do not start a second
    // reconnection.
    if (!state || state->isOnlineState() == online_)
        return;
    online_ = state->isOnlineState();
    if (online_) {
        startReconnectTick();
        return;
    }
    // Both addresses belonged to the network that has just gone.
    localAddress_ = QHostAddress();
    publicAddress_ = QHostAddress();
    switch (callState()) {
    case CallState::Established:
        // The state changes before the socket closes, so an error raised by the closing finds
        // Reconnecting and not Established. Closing also brings the socket towards the unconnected
        // state that onReconnectTick waits for.
        enterReconnection();
        startReconnectTick();
        if (tcpSocket_)
            tcpSocket_->disconnectFromHost();
        break;
    case CallState::Reconnecting:
        if (tcpSocket_)
            tcpSocket_->disconnectFromHost();
        break;
    default:
        die(CalledPartyReturnCode::NetworkError);
        break;
    }
}

void CallContext::startReconnectTick()
{
    // A count other than zero means a reconnection is already under way; starting over would put
    // off its time limit. Before the first tick, a repeated call only restarts the same timer.
    if (reconnectTicks_ != 0)
        return;
    if (!reconnectTimer_)
        reconnectTimer_ = time_.makeTimer(CallTimeSource::Mode::SingleShot, [this] { onReconnectTick(); });
    reconnectTimer_->start(kReconnectTickMs);
}

// The tick that reaches kReconnectTicks ends the call without another attempt: with a limit of 3,
// the first two ticks may connect and the third gives up. An attempt is made only from an
// unconnected socket, so one still connecting is left to finish.
void CallContext::onReconnectTick()
{
    if (callState() != CallState::Reconnecting) {
        reconnectTicks_ = 0;
        return;
    }
    if (++reconnectTicks_ >= kReconnectTicks) {
        die(CalledPartyReturnCode::NetworkError);
        return;
    }
    if (online_ && tcpSocket_ && tcpSocket_->state() == QAbstractSocket::UnconnectedState && hasDefinitions_)
        connectToServer();
    // connectToServer can end the call, and stop drops the timer, hence the test.
    if (reconnectTimer_)
        reconnectTimer_->start(kReconnectTickMs);
}

// Media paths.

QHostAddress CallContext::serverAddress() const
{
    // The relay is reached on the host the server connection really led to. Without a connected
    // socket the address is null.
    return tcpSocket_ ? tcpSocket_->peerAddress() : QHostAddress();
}

// Comes after a login, the first or one after a reconnection, and builds the UDP side anew:
// socket, keep-alive timers and path test. The UDP keep-alive timer is only made here; it starts
// when the test passes.
bool CallContext::onRelayLoginResult(const RelayLoginResultRecord& record)
{
    if (record.result != 0) {
        qCWarning(lcCallsNt).noquote() << objectName() << "processRelayLogin" << QString::number(record.result, 16);
        die(CalledPartyReturnCode::UnknownError);
        return false;
    }
    if (record.reloginKey) {
        reloginKey_ = *record.reloginKey;
        reloginKeyKnown_ = true;
    }
    if (udpSocket_) {
        udpSocket_->disconnect(this);
        udpSocket_->deleteLater();
    }
    udpSocket_ = new QUdpSocket(this);
    // Port 0 lets the system choose a free port.
    if (!udpSocket_->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        die(CalledPartyReturnCode::UnknownError);
        return false;
    }
    connect(udpSocket_, &QUdpSocket::readyRead, this, &CallContext::onUdpReadyRead);
    udpKeepAliveTimer_ = time_.makeTimer(CallTimeSource::Mode::Repeating, [this] { onUdpKeepAliveTimer(); });
    tcpKeepAliveTimer_ = time_.makeTimer(CallTimeSource::Mode::SingleShot, [this] { sendKeepAlive(); });
    tcpKeepAliveTimer_->start(kTcpKeepAliveMs);
    relayUdpPort_ = record.relayUdpPort;
    relayPortKnown_ = true;
    // The new number makes a step left over from an earlier login return at once in doUdpTest.
    // Status and count have to be reset before the first step, which tests both.
    ++udpTestId_;
    udpTestCount_ = 0;
    udpTestStatus_ = UdpTestStatus::Testing;
    udpTestTimer_.reset();
    doUdpTest(record.relayUdpPort, record.udpTestKey, udpTestId_);
    return true;
}

void CallContext::doUdpTest(quint16 port, quint64 key, quint32 testId)
{
    if (testId != udpTestId_ || udpTestStatus_ != UdpTestStatus::Testing || !tcpSocket_)
        return;
    // The count is compared before it is raised: with kUdpTestSteps at 3, three calls send a
    // packet and the fourth declares failure and asks the server for the TCP relay. A pass sets
    // the status in onRelayUdpKeyReceived, and the next timed step then returns at the top.
    if (udpTestCount_++ == kUdpTestSteps) {
        udpTestStatus_ = UdpTestStatus::Failed;
        qCDebug(lcCallsNt).noquote() << objectName() << "UdpTestStatus::Failed";
        sendRecord(quint16(CallRecordType::ForceTcp), QByteArray());
        return;
    }
    writeUdp(udpSocket_, bigEndian64(key), serverAddress(), port);
    qCDebug(lcCallsNt).noquote() << objectName() << "doUdpTest" << "writing test UDP packet #" << udpTestCount_
                                 << "to:" << serverAddress().toString() << ":" << port;
    udpTestTimer_ = time_.makeTimer(CallTimeSource::Mode::SingleShot,
                                    [this, port, key, testId] { doUdpTest(port, key, testId); });
    udpTestTimer_->start(kUdpTestIntervalMs);
}

// The server reports over TCP that the test key reached it by UDP. That ends the test and opens
// the way for audio.
bool CallContext::onRelayUdpKeyReceived()
{
    qCInfo(lcCallsNt).noquote() << objectName() << "CallContext::processRelayUdpKeyReceived";
    udpTestStatus_ = UdpTestStatus::Passed;
    if (udpKeepAliveTimer_)
        udpKeepAliveTimer_->start(kUdpKeepAliveMs);
    audioBlocked_.store(false);
    return true;
}

bool CallContext::onRelayForceTcpResult(const RelayForceTcpResultRecord& record)
{
    if (record.result != 0) {
        qCWarning(lcCallsNt).noquote() << objectName() << "processRelayForceTcpResult"
                                       << QString::number(record.result, 16);
        die(CalledPartyReturnCode::UnknownError);
        return false;
    }
    if (!relayTcpSocket_) {
        relayTcpSocket_ = new QTcpSocket(this);
        relayTcpSocket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(relayTcpSocket_, &QAbstractSocket::errorOccurred, this, &CallContext::onTcpSocketError);
        connect(relayTcpSocket_, &QTcpSocket::readyRead, this, &CallContext::onRelayTcpReadyRead);
    }
    const quint64 key = record.tcpRelayKey;
    // The handler has to disconnect itself, but its connection handle exists only after connect
    // returns, so both share it through a pointer. As the socket is reused, a handler left behind
    // would send its old key on the next connection as well.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(relayTcpSocket_, &QTcpSocket::connected, this, [this, key, connection] {
        disconnect(*connection);
        relayTcpSocket_->write(bigEndian64(key));
        qCInfo(lcCallsNt).noquote() << objectName() << "processRelayForceTcpResult: write: "
                                    << relayTcpSocket_->peerAddress() << relayTcpSocket_->peerPort();
    });
    qCInfo(lcCallsNt).noquote() << objectName() << "processRelayForceTcpResult: connect: " << record.tcpRelayPort;
    // The rest of a record from an earlier connection would shift the framing of the new stream.
    relayTcpBuffer_.clear();
    relayTcpSocket_->connectToHost(serverAddress(), record.tcpRelayPort);
    return true;
}

bool CallContext::onRelayTcpKeyReceived()
{
    qCInfo(lcCallsNt).noquote() << objectName() << "processRelayTcpKeyReceived";
    audioBlocked_.store(false);
    return true;
}

void CallContext::onRelayTcpReadyRead()
{
    if (!relayTcpSocket_)
        return;
    relayTcpBuffer_.append(relayTcpSocket_->readAll());
    // One plain EncapsulatedData record per datagram; the length field bounds
    // what can wait to one record.
    int offset = 0;
    // A record is taken only when whole: with a length field of 5, it waits until the header and
    // five more bytes are there. Records of other types are stepped over by their length, which
    // keeps the framing in step.
    while (relayTcpBuffer_.size() - offset >= CallRecords::kHeaderSize) {
        const auto* header = reinterpret_cast<const uchar*>(relayTcpBuffer_.constData() + offset);
        const quint16 type = qFromBigEndian<quint16>(header);
        const int length = qFromBigEndian<quint16>(header + 2);
        if (relayTcpBuffer_.size() - offset - CallRecords::kHeaderSize < length)
            break;
        const QByteArray payload = relayTcpBuffer_.mid(offset + CallRecords::kHeaderSize, length);
        offset += CallRecords::kHeaderSize + length;
        if (type == quint16(CallRecordType::EncapsulatedData) && !payload.isEmpty())
            processIncomingPacket(payload);
        if (!relayTcpSocket_)
            return;
    }
    // The consumed bytes are removed once, after the loop; an incomplete tail stays for the next
    // read.
    relayTcpBuffer_.remove(0, offset);
}

void CallContext::sendKeepAlive()
{
    // The timer is single-shot and armed again here whether or not the record could be sent, so
    // keep-alives resume after a reconnection.
    sendRecord(quint16(CallRecordType::KeepAlive), QByteArray());
    if (tcpKeepAliveTimer_)
        tcpKeepAliveTimer_->start(kTcpKeepAliveMs);
}

void CallContext::onUdpKeepAliveTimer()
{
    const CallState state = callState();
    // Runs only until the call leaves its early states, then stops itself. The packet is one zero
    // byte, a size that onUdpReadyRead discards on the receiving side.
    if (state != CallState::NoConnection && state != CallState::Outgoing && state != CallState::Incoming) {
        if (udpKeepAliveTimer_)
            udpKeepAliveTimer_->stop();
        return;
    }
    if (udpSocket_)
        writeUdp(udpSocket_, QByteArray(1, '\0'), serverAddress(), relayPortKnown_ ? relayUdpPort_ : 0);
}

void CallContext::onUdpReadyRead()
{
    // Qt does not signal again while datagrams are left unread, so the loop drains them all. The
    // socket is tested each time round because a handled packet may lead to a stop.
    while (udpSocket_ && udpSocket_->hasPendingDatagrams()) {
        const qint64 size = udpSocket_->pendingDatagramSize();
        QHostAddress sender;
        quint16 senderPort = 0;
        if (size > kMaxDatagram || size <= 1) {
            // Reading with no room discards the datagram; without this it would stay pending and
            // the loop would never end.
            udpSocket_->readDatagram(nullptr, 0);
            continue;
        }
        const qint64 read = udpSocket_->readDatagram(receiveBuffer_.data(), kMaxDatagram, &sender, &senderPort);
        if (read <= 0) {
            die(CalledPartyReturnCode::NetworkError);
            return;
        }
        // Only the call server's relay port speaks on this socket.
        if (!relayPortKnown_ || senderPort != relayUdpPort_ || !sender.isEqual(serverAddress()))
            continue;
        processIncomingPacket(QByteArray(receiveBuffer_.constData(), int(read)));
    }
}

void CallContext::processIncomingPacket(const QByteArray& data)
{
    if (data.isEmpty())
        return;
    // The top bit of the first byte tells audio from signalling, on the relay and the direct path
    // alike. Audio starts with two big-endian bytes, the bit plus a 15-bit number: 80 05 is packet
    // 5, and 32767 is followed by 0. A packet with nothing after them still counts as a sign of
    // audio.
    if (quint8(data[0]) & 0x80) {
        lastAudioTimeMs_ = time_.nowMs();
        if (player_ && data.size() > 2) {
            const int number = qFromBigEndian<quint16>(data.constData()) & 0x7FFF;
            player_->pushPacket(data.constData() + 2, data.size() - 2, number);
        }
        return;
    }
    if (transport_)
        transport_->receivePacket(data);
}

// May be called off the context's thread, hence the atomic block flag and the posted write. The
// number is cut to 15 bits, so 32773 goes out as 5, in the bytes 80 05. Whether the call is alive
// is tested again in the posted function, since it may end in between.
void CallContext::sendAudioPacket(QByteArray packet, int number)
{
    if (audioBlocked_.load())
        return;
    QByteArray datagram(2, '\0');
    qToBigEndian<quint16>(quint16(0x8000 | (number & 0x7FFF)), datagram.data());
    datagram.append(packet);
    if (!isAlive())
        return;
    // Sockets belong to the context's thread: the write goes there, through
    // a posted function that announces the datagram's hand-over to the thread
    // checker (Qt's own queue is invisible to it).
    postFunc(this, [this, datagram] {
        if (isAlive())
            route(datagram);
    });
}

// An empty payload goes to the transport as it is and needs no keys; any other is refused until
// the send cipher exists.
bool CallContext::sendSignalPacket(const QByteArray& payload)
{
    if (!transport_)
        return false;
    QByteArray encrypted;
    if (!payload.isEmpty()) {
        if (!signalSendCipher_)
            return false;
        QByteArray padded = payload;
        // Fills up to whole 16-byte blocks with zeros: 20 bytes get 12 more, 32 get none. The
        // outer remainder keeps a full block from being added.
        padded.append(QByteArray((16 - padded.size() % 16) % 16, '\0'));
        if (!signalSendCipher_->encrypt(padded, encrypted))
            return false;
    }
    return transport_->sendData(encrypted).first;
}

// Unlike audio, these packets are not held back by audioBlocked_, so signalling can pass while
// audio waits.
void CallContext::sendPacket(const QByteArray& datagram)
{
    if (!isAlive())
        return;
    route(datagram);
}

// The direct path comes first once it is established, then the TCP relay if the UDP test failed,
// and otherwise the UDP relay, even while the test still runs. With no path ready the datagram is
// dropped.
void CallContext::route(const QByteArray& datagram)
{
    if (directConnection_ && directConnection_->established()) {
        if (onContextThread())
            directConnection_->send(datagram);
        return;
    }
    if (udpTestStatus_ == UdpTestStatus::Failed) {
        writeRelayTcp(datagram);
        return;
    }
    if (relayPortKnown_ && udpSocket_ && tcpSocket_)
        writeUdp(udpSocket_, datagram, serverAddress(), relayUdpPort_);
}

void CallContext::writeUdp(QUdpSocket* socket, const QByteArray& datagram, const QHostAddress& to, quint16 port)
{
    if (!socket || !onContextThread())
        return;
    socket->writeDatagram(datagram, to, port);
}

// The record header restores the datagram's boundaries, which TCP does not keep;
// onRelayTcpReadyRead undoes it at the other end. Datagrams are dropped until the socket is
// connected, so none is queued ahead of the relay key.
void CallContext::writeRelayTcp(const QByteArray& datagram)
{
    if (!relayTcpSocket_ || !relayTcpSocket_->isValid() || relayTcpSocket_->state() != QAbstractSocket::ConnectedState
        || !onContextThread())
        return;
    relayTcpSocket_->write(CallRecordWriter::plainRecord(CallRecordType::EncapsulatedData, datagram));
}
