/*
 * Runs the TLS connection to the front server: it connects, logs in, frames and sends requests,
 * hands incoming packets to the command table and reconnects after a loss. The server's nonce
 * triggers the login, whose form depends on commandAfterConnect_ (1 for certificate, 2 for
 * password), so a prepareFor method must come before connectToServer(). Each awaited answer has a
 * watchdog keyed by its opaque, which ends on the answer, a timeout or a drop. state_ and
 * connectionState_ follow the socket, and reconnectGuard_ lets a new reconnect attempt begin only
 * at 3.
 */
#include "core/network/frontendconnection.h"

#include "core/components/corethread.h"
#include "core/controllers/statedispatcher.h"
#include "core/network/chatfirstmessagesinfo.h"
#include "core/network/deviceinfo.h"
#include "core/network/frontbodyreader.h"
#include "core/network/frontchatmetatypes.h"
#include "core/network/frontloginpackets.h"
#include "core/network/frontloginresult.h"
#include "core/network/frontloginsigner.h"
#include "core/network/frontpacketwriter.h"
#include "core/network/frontpayloadsplitter.h"
#include "core/network/networkmanagerinterface.h"
#include "core/network/serverendpoint.h"
#include "core/storages/settings.h"
#include "core/utils/certificateutils.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QRandomGenerator>
#include <QSslCipher>

#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstdio>

Q_LOGGING_CATEGORY(lcFrontendConnection, "c.front.nt")

#define FRONT_LOG qCDebug(lcFrontendConnection).noquote() << objectName() << Q_FUNC_INFO
#define FRONT_WARN qCWarning(lcFrontendConnection).noquote() << objectName() << Q_FUNC_INFO

namespace {

constexpr int kApiVersion = 18;

// The TLS socket copies its local address from the TCP socket inside it only
// after announcing the connected state; the TCP socket has it already.
QHostAddress boundAddress(const QSslSocket* socket)
{
    if (!socket)
        return QHostAddress();
    // Qt keeps the plain socket as a direct child of the TLS socket. If none is found, the TLS
    // socket's own address has to do, and during the connected signal that may still be unset.
    if (const auto* plain = socket->findChild<QAbstractSocket*>(QString(), Qt::FindDirectChildrenOnly))
        return plain->localAddress();
    return socket->localAddress();
}

}  // namespace

// Sets up what must exist before any signal is emitted. The socket and the timers are created
// later, in doInitialize(), and so belong to the thread that calls it.
FrontendConnection::FrontendConnection(const std::shared_ptr<CoreThread>& thread,
                                       const std::shared_ptr<NetworkManagerInterface>& networkManager,
                                       std::shared_ptr<CoreApi::StateDispatcher> stateDispatcher,
                                       std::shared_ptr<zorvek::settings::Settings> settings)
    : FrontendConnectionInterface(false)
    , networkManager_(networkManager)
    , stateDispatcher_(std::move(stateDispatcher))
{
    if (thread)
        moveToThread(thread.get());
    // Signals that cross threads are queued, and Qt can copy their arguments into the queue only
    // if the types are registered under the names used in the signatures.
    qRegisterMetaType<FrontendConnectionInterface::FrontendConnectionState>(
        "FrontendConnectionInterface::FrontendConnectionState");
    qRegisterMetaType<FrontendConnectionInterface::ConnectionState>("FrontendConnectionInterface::ConnectionState");
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
    qRegisterMetaType<QHostAddress>("QHostAddress");
    qRegisterMetaType<QList<DeviceInfo>>("QList<DeviceInfo>");
    qRegisterMetaType<QList<ModifiedChatsInfoV6Item>>("QList<ModifiedChatsInfoV6Item>");
    qRegisterMetaType<QList<ChatFirstMessagesInfo>>("QList<ChatFirstMessagesInfo>");
    registerFrontChatMetaTypes();
    // The signals of the message family.
    qRegisterMetaType<ReadPointerData>("ReadPointerData");
    qRegisterMetaType<GetChatMessagesRawResult::MessageData>("GetChatMessagesRawResult::MessageData");
    qRegisterMetaType<QList<qint64>>("QList<qint64>");
    qRegisterMetaType<std::optional<QList<Messenger::ChatUserInfoData>>>(
        "std::optional<QList<Messenger::ChatUserInfoData>>");
    // The signals of the contact family.
    qRegisterMetaType<QList<ContactListRecord>>("QList<ContactListRecord>");
    // The signals of call signalling.
    qRegisterMetaType<CallDefinitionParams>("CallDefinitionParams");
    qRegisterMetaType<GroupCallServerKeysParams>("GroupCallServerKeysParams");
    qRegisterMetaType<ServerCallParams>("ServerCallParams");
    qRegisterMetaType<ClientCallResultParams>("ClientCallResultParams");

    registerAccountMetaTypes();
    FRONT_LOG << "API_VER:" << kApiVersion;
    if (settings)
        timeouts_ = FrontRequestTimeouts::fromSettings(*settings);
    partialPackets_.setTimeoutMs(timings_.partialPacketTimeoutMs);
}

// partialPackets_ holds its own copy of its timeout and must be told of the change. Timers already
// running keep their old interval until they are next started.
void FrontendConnection::setTimings(const FrontendTimings& timings)
{
    timings_ = timings;
    partialPackets_.setTimeoutMs(timings_.partialPacketTimeoutMs);
}

FrontendConnection::~FrontendConnection()
{
    forgetLoginSecrets();
    // A pending watchdog's timer calls back into this object when it fires.
    eraseWatchDogs(true);
    // After doDeinitialize() these four pointers are null, and deleting null does nothing.
    delete socket_;
    delete keepAliveTimer_;
    delete reconnectTimer_;
    delete sendBufferTimer_;
}

// Creates the socket and the timers, connects their signals and takes the server address.
// connectToServer() does nothing until this has run, because it needs socket_.
bool FrontendConnection::doInitialize()
{
    // The network manager is held weakly: if it is gone, the connection works without network-down
    // and reconnect notices.
    if (auto manager = networkManager_.lock()) {
        connections_ << connect(manager.get(), &NetworkManagerInterface::callbackNetworkDown, this,
                                &FrontendConnection::onNetworkDown, Qt::UniqueConnection);
        connections_ << connect(manager.get(), &NetworkManagerInterface::callbackMustReconnect, this,
                                &FrontendConnection::onNeedReconnect, Qt::UniqueConnection);
    }
    clientByte1_ = 0x58;
    clientByte2_ = 0x58;
    reader_.reset();
    spareCount_ = 0;
    clientOs_ = 2;

    if (socket_)
        socket_->deleteLater();
    socket_ = new QSslSocket();
    connect(socket_, &QSslSocket::encrypted, this, &FrontendConnection::socketEncrypted);
    connect(socket_, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            &FrontendConnection::sslErrors);
    connect(socket_, &QAbstractSocket::errorOccurred, this, &FrontendConnection::onTcpSocketError);
    connect(socket_, &QSslSocket::newSessionTicketReceived, this, &FrontendConnection::newSessionTicketReceived);
    connect(socket_, &QIODevice::readyRead, this, &FrontendConnection::onTcpSocketReadyRead);
    connect(socket_, &QAbstractSocket::stateChanged, this, &FrontendConnection::onTcpSocketStateChanged);

    keepAliveTimer_ = new QTimer();
    connect(keepAliveTimer_, &QTimer::timeout, this, &FrontendConnection::onKeepAliveTimerTimeout);
    // The timer is not single-shot, so it keeps ticking at its interval until stopped. A tick that
    // finds the guard closed or the socket busy is simply skipped, and the next one tries again.
    reconnectTimer_ = new QTimer();
    connect(reconnectTimer_, &QTimer::timeout, this, &FrontendConnection::onReconnectTimerTimeout);
    sendBufferTimer_ = new QTimer();
    sendBufferTimer_->setInterval(timings_.sendBufferIntervalMs);
    connect(sendBufferTimer_, &QTimer::timeout, this, &FrontendConnection::onCheckSendBufferTimerTimeout);

    setServerAddress(serverEntryPoint());
    setServerPort(serverPort());
    return FrontendConnectionInterface::doInitialize();
}

void FrontendConnection::doDeinitialize()
{
    qCDebug(lcFrontendConnection).noquote() << objectName() << "FrontendConnection::deInitialize";
    if (socket_) {
        if (stateDispatcher_)
            stateDispatcher_->setOnlineState(false);
        // Cuts every signal of the socket before closing it. Otherwise the close would run
        // onTcpSocketStateChanged(), which emits state changes and starts the reconnect timer in
        // the middle of the teardown.
        socket_->disconnect();
        socket_->flush();
        socket_->disconnectFromHost();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    // The loop goes over the addresses of the members so that it can set them to null, which the
    // methods using these timers test for.
    for (QTimer** timer : {&keepAliveTimer_, &reconnectTimer_, &sendBufferTimer_}) {
        if (*timer) {
            (*timer)->stop();
            (*timer)->deleteLater();
            *timer = nullptr;
        }
    }
    const QList<quint64> erased = eraseWatchDogs(true);
    partialPackets_.clear();
    // The ids start anew: a new request could get the id of a part left here.
    sendQueue_.removeRequests(QSet<quint64>(erased.begin(), erased.end()));
    resetOpaqueCounter();
    fastReconnect_ = false;
    commandAfterConnect_ = 0;
    lastLoginResult_ = 0;
    state_ = Idle;
    connectionState_ = NotConnected;
    localAddress_ = QHostAddress(QHostAddress::AnyIPv6);
    deviceCount_ = 0;
    clientBuild_ = 0;
    clientKind_ = 0;
    serverTimeDelta_ = 0;
    forgetLoginSecrets();
    FrontendConnectionInterface::doDeinitialize();
}

// Wipes everything a login is built from. An empty signature_ also makes sendClientLogin() choose
// the password form, so a prepareFor method has to run again before the next login.
void FrontendConnection::forgetLoginSecrets()
{
    CoreApi::releaseSecret(password_);
    CoreApi::releaseSecret(twoFACode_);
    CoreApi::releaseSecret(privateKey_);
    certificate_.clear();
    signature_.clear();
    nonce_.clear();
}

void FrontendConnection::setLogin(const QByteArray& login)
{
    login_ = login;
    // The login is lowercased before hashing, so "Alice" and "alice" give the same hash, while
    // login_ keeps the spelling it was given.
    loginHash_ = QCryptographicHash::hash(QString::fromUtf8(login).toLower().toUtf8(), QCryptographicHash::Sha256);
}

QSslConfiguration FrontendConnection::sslConfiguration() const
{
    return socket_ ? socket_->sslConfiguration() : QSslConfiguration();
}

// The value is read when the nonce arrives: 1 signs in by certificate, 2 by password, and with
// another value nothing is sent.
void FrontendConnection::setCommandAfterConnect(int command)
{
    qCDebug(lcFrontendConnection).noquote() << objectName() << "FrontendConnection::setCommandAfterConnect" << command;
    commandAfterConnect_ = command;
}

// Uses socket_ unchecked, so the caller must have made sure that it exists, as connectToServer()
// does.
void FrontendConnection::applySslConfiguration(const QString&)
{
    // Always the pinned configuration, whatever the host.
    socket_->setProtocol(QSsl::TlsV1_3OrLater);
    socket_->setSslConfiguration(frontendSslConfiguration());
}

QHostAddress FrontendConnection::localAddress() const
{
    return socket_ ? socket_->localAddress() : QHostAddress();
}

QHostAddress FrontendConnection::peerAddress() const
{
    return socket_ ? socket_->peerAddress() : QHostAddress();
}

// Both values are stored before either signal goes out, so a slot never sees a new state beside an
// old connection state. The first signal is emitted on every call, the second only on a change.
void FrontendConnection::publishStates(FrontendConnectionState state, ConnectionState connectionState)
{
    const ConnectionState before = connectionState_;
    state_ = state;
    connectionState_ = connectionState;
    emit callbackStateChanged(state_);
    if (connectionState_ != before)
        emit callbackConnectionStateChanged(connectionState_);
}

// --- packets out -----------------------------------------------------------

void FrontendConnection::sendSinglePacket(quint64 opaque, quint16 command, int part, const QByteArray& data)
{
    // Drops the packet silently until the state has passed TlsEncrypted, that is, until login. The
    // comparison relies on the order of the state enumeration.
    if (state_ <= TlsEncrypted || !socket_)
        return;
    const QByteArray packet = FrontPacketWriter::envelopePacket(opaque, command, part, data);
    const qint64 written = socket_->write(packet);
    if (written == -1)
        FRONT_WARN << "Could not send packet!";
    else if (written != packet.size())
        FRONT_WARN << "Only " << written << " bytes were sent, instead of " << packet.size() << "!!!";
}

// Sends a payload of any size the splitter accepts. A small one goes out whole; a larger one sends
// part 0 at once and queues the rest for sendBufferTimer_. Of three parts, part 0 is written here
// and parts 1 and 2 on the next two ticks, provided nothing else is waiting in the queue.
bool FrontendConnection::sendPartialPacket(quint64 opaque, quint16 command, const QByteArray& payload)
{
    QList<QueuedPacketPart> parts;
    if (!FrontPayloadSplitter::split(opaque, command, payload, &parts)) {
        FRONT_WARN << " Packet too large! command = " + QStringLiteral("%1").arg(command, 0, 16).prepend("0x");
        // Nothing was sent, so no answer can come: the watchdog is removed, and the caller learns
        // of the failure from the return value.
        removeWatchDog(opaque);
        return false;
    }
    if (parts.size() == 1 && parts.first().part == FrontPayloadSplitter::kSinglePart) {
        sendSinglePacket(opaque, command, FrontPayloadSplitter::kSinglePart, payload);
        return true;
    }
    for (const QueuedPacketPart& part : parts) {
        FRONT_LOG << "    Queueing data part" << part.part << part.data.size();
        if (part.part == 0)
            sendSinglePacket(part.opaque, part.command, part.part, part.data);
        else
            sendQueue_.append(part);
    }
    // Starting a running timer would restart its interval, so a steady flow of new requests could
    // keep putting off the parts already queued.
    if (sendBufferTimer_ && !sendBufferTimer_->isActive())
        sendBufferTimer_->start(timings_.sendBufferIntervalMs);
    return true;
}

// Sends one queued part per tick and leaves the timer running. The tick that finds the queue empty
// or the socket disconnected stops it, and sendPartialPacket() starts it again when there is more
// to send.
void FrontendConnection::onCheckSendBufferTimerTimeout()
{
    FRONT_LOG << "Socket send buffer is empty, sending next packet from queue...";
    if (state_ != Idle && socket_ && socket_->state() == QAbstractSocket::ConnectedState) {
        if (auto part = sendQueue_.takeFirst()) {
            sendSinglePacket(part->opaque, part->command, part->part, part->data);
            return;
        }
    }
    sendBufferTimer_->stop();
}

// Writes a packet without a body straight to the socket. The timer starts as soon as TCP is
// connected, so this also runs before login, when sendSinglePacket() would drop the packet.
void FrontendConnection::onKeepAliveTimerTimeout()
{
    if (!socket_)
        return;
    FrontPacketWriter writer;
    writer.beginPacket(KeepAliveCommand, 0);
    socket_->write(writer.finishPacket());
}

// --- packets in ------------------------------------------------------------

void FrontendConnection::onTcpSocketReadyRead()
{
    if (socket_)
        readPackets(socket_);
}

void FrontendConnection::readPackets(QIODevice* device)
{
    // TCP delivers a stream, so one readyRead may bring a fraction of a packet or several at once.
    // reader_ therefore keeps its state between calls, and the callback runs for each packet it
    // delivers.
    reader_.readAvailable(device, [this](quint16 command, const QByteArray& body) { dispatchPacket(command, body); });
}

void FrontendConnection::dispatchPacket(quint16 command, const QByteArray& body)
{
    // Tokens and keys travel in the stream: only codes and lengths are logged.
    const QString code = QStringLiteral("0x%1").arg(command, 4, 16, QLatin1Char('0'));
    // A malformed or unknown packet is only logged and the connection stays open. A code such as
    // 0x829 is shown padded to four digits, as 0x0829.
    switch (commandTable_.dispatch(*this, command, body)) {
    case FrontCommandTable::Outcome::Handled:
        break;
    case FrontCommandTable::Outcome::Malformed:
        FRONT_WARN << "malformed packet from server" << code << "len" << body.size();
        break;
    case FrontCommandTable::Outcome::Unknown:
        qCDebug(lcFrontendConnection).noquote()
            << objectName() << "unknown command rcvd from server" << code << "len" << body.size();
        break;
    }
}

void FrontendConnection::processMultiPartResult(quint64 opaque, qint8 part, const QByteArray& chunk)
{
    // Parts that arrive after the request timed out or was cancelled find no watchdog and are
    // dropped, so unlike a single-packet result they emit nothing.
    WatchDog* watchDog = findWatchDog(opaque);
    if (!watchDog)
        return;
    // Chunks are joined in the order they arrive; the part number only tells whether this is the
    // last one.
    watchDog->buffer.append(chunk);
    if (part == FrontPartialPackets::LastPart || part == FrontPartialPackets::SinglePart) {
        // The buffer and the handler are copied out first, because watchDog must not be used once
        // removeWatchDog() has run. The handler then runs with the request already ended, so it
        // may start a new one.
        const QByteArray joined = watchDog->buffer;
        const WatchDog::ResultHandler handler = watchDog->resultHandler;
        removeWatchDog(opaque);
        if (handler)
            handler(opaque, joined);
        return;
    }
    // Each further part restarts the timer, so the timeout limits the gap between two parts and
    // not the whole transfer.
    watchDog->timer->start(timings_.partialPacketTimeoutMs);
}

bool FrontendConnection::joinPacketParts(quint64 commandKey, FrontBodyReader& body, quint64& opaque,
                                         QByteArray& joined)
{
    const quint64 partOpaque = body.readUInt64();
    const qint8 part = body.readInt8();
    const QByteArray chunk = body.readByteArray();
    if (!body.finishedExactly())
        return false;
    // The caller's opaque is written only after the body has proved its form. A malformed body
    // leaves both output arguments untouched.
    opaque = partOpaque;
    return partialPackets_.join(commandKey, partOpaque, part, chunk, &joined);
}

// --- requests --------------------------------------------------------------

bool FrontendConnection::startRequest(quint64& opaque, FrontStateRule rule, int timeoutMs, const QString& name,
                                      const FailureReport& report, WatchDog::ResultHandler resultHandler)
{
    // Every way a request can fail here ends in one call of report with a local result code: wrong
    // state, duplicate opaque, timeout or drop. In the first and the last check the report is made
    // before the return, so a caller that gets false has nothing left to do.
    if (!frontStateAllows(rule, state_)) {
        report(opaque, LocalResultWrongState);
        return false;
    }
    // report is captured by value because the callback lives in the watchdog long after this call
    // has returned.
    const auto callback = [report](bool timedOut, quint64 endedOpaque) {
        report(endedOpaque, timedOut ? LocalResultTimedOut : LocalResultDropped);
    };
    // The watchdog is registered before the caller writes its packet, so an answer cannot arrive
    // ahead of it. The opaque is passed by non-const reference, which is why the packet is best
    // built after this call.
    if (!addWatchDog(opaque, callback, std::move(resultHandler), name, timeoutMs)) {
        report(opaque, LocalResultDuplicateOpaque);
        return false;
    }
    return true;
}

// Unlike sendSinglePacket() this does not look at state_. Login and session continuation are sent
// in the state TlsEncrypted, which that method refuses, so callers must check the state
// themselves.
void FrontendConnection::writePacket(const QByteArray& packet)
{
    if (!socket_)
        return;
    const qint64 written = socket_->write(packet);
    if (written == -1)
        FRONT_WARN << "Could not send packet!";
    else if (written != packet.size())
        FRONT_WARN << "Only " << written << " bytes were sent, instead of " << packet.size() << "!!!";
}

void FrontendConnection::sendContinueSession(quint64 opaqueData, const QByteArray& sessionId)
{
    FRONT_LOG;
    // The result signal itself serves as the failure report, so a receiver gets local failures and
    // server answers through the same signal.
    if (!startRequest(opaqueData, FrontStateRule::AtLeastTlsEncrypted, timeouts_.command,
                      QStringLiteral("sendContinueSession"), &FrontendConnectionInterface::callbackContinueSessionResult))
        return;
    writePacket(FrontLoginPackets::continueSession(opaqueData, sessionId));
}

void FrontendConnection::sendContinueSessionV2(quint64 opaqueData, const QByteArray& sessionId)
{
    FRONT_LOG;
    if (!startRequest(opaqueData, FrontStateRule::AtLeastTlsEncrypted, timeouts_.command,
                      QStringLiteral("sendContinueSessionV2"),
                      &FrontendConnectionInterface::callbackContinueSessionResult))
        return;
    // This form adds the client's build, kind and system to the session id; the answer is handled
    // by the same code as for the first form.
    writePacket(FrontLoginPackets::continueSessionV2(clientBuild_, clientKind_, clientOs_, opaqueData, sessionId));
}

void FrontendConnection::sendConfirmReceivingDeviceDeleted()
{
    FRONT_LOG;
    // Carries no opaque and registers no watchdog, since no answer is awaited.
    writePacket(FrontLoginPackets::deviceDeletedConfirmation());
}

// --- login -----------------------------------------------------------------

void FrontendConnection::prepareForPasswordLogin(qint64 deviceHash, const QByteArray& clientInfo,
                                                 const QByteArray& deviceUniqueHash, const QByteArray& deviceName,
                                                 const QByteArray& login, const QByteArray& passwordProof,
                                                 const QByteArray& twoFACode)
{
    qCDebug(lcFrontendConnection).noquote() << objectName() << "FrontendConnection::prepareForPasswordLogin login:"
                                            << QString::fromUtf8(login);
    // Nothing is sent yet: the values wait in members until processNonce() finds this mode. The
    // certificate and the key are cleared so that material from an earlier certificate login does
    // not linger.
    commandAfterConnect_ = 2;
    storeDeviceIdentity(deviceHash, clientInfo, deviceUniqueHash, deviceName, login);
    CoreApi::replaceSecret(password_, passwordProof);
    CoreApi::replaceSecret(twoFACode_, twoFACode);
    certificate_.clear();
    CoreApi::releaseSecret(privateKey_);
}

void FrontendConnection::prepareForCertLogin(qint64 deviceHash, const QByteArray& clientInfo,
                                             const QByteArray& deviceUniqueHash, const QByteArray& deviceName,
                                             const QByteArray& login, const QByteArray& privateKeyPem,
                                             const QByteArray& certificatePem)
{
    qCDebug(lcFrontendConnection).noquote() << objectName() << "FrontendConnection::prepareForCertLogin login:"
                                            << QString::fromUtf8(login);
    // The counterpart of the password form: mode 1 makes processNonce() sign the nonce with this
    // key, and the password secrets are released.
    commandAfterConnect_ = 1;
    storeDeviceIdentity(deviceHash, clientInfo, deviceUniqueHash, deviceName, login);
    CoreApi::replaceSecret(privateKey_, privateKeyPem);
    certificate_ = certificatePem;
    CoreApi::releaseSecret(password_);
    CoreApi::releaseSecret(twoFACode_);
}

void FrontendConnection::storeDeviceIdentity(qint64 deviceHash, const QByteArray& clientInfo,
                                             const QByteArray& deviceUniqueHash, const QByteArray& deviceName,
                                             const QByteArray& login)
{
    deviceHash_ = deviceHash;
    clientInfo_ = clientInfo;
    deviceUniqueHash_ = deviceUniqueHash;
    deviceName_ = deviceName;
    setLogin(login);
}

// The login can start only here, because the certificate form signs this very nonce; a signature
// made for an earlier connection is of no use. In password mode signature_ is cleared, since
// sendClientLogin() picks the form of the packet by whether it is empty.
void FrontendConnection::processNonce(const QByteArray& nonce)
{
    FRONT_LOG << " #NETSTAT" << "processNonce" << " CONNECT TO SERVER NONCE RECIEVED";
    nonce_ = nonce;
    if (commandAfterConnect_ == 1) {
        loadLoginCertificate();
        sendClientLogin();
    } else if (commandAfterConnect_ == 2) {
        signature_.clear();
        sendClientLogin();
    }
}

// Fills the three values the certificate login needs: the signature from the private key and the
// nonce, then the certificate id and the device hash from the certificate. It returns at the first
// step that cannot be done and leaves the later values as they were.
void FrontendConnection::loadLoginCertificate()
{
    if (privateKey_.isEmpty()) {
        FRONT_LOG << "Wrong pkey.";
        return;
    }
    switch (FrontLoginSigner::signNonce(privateKey_, nonce_, &signature_)) {
    case FrontLoginSigner::Outcome::Signed:
        break;
    case FrontLoginSigner::Outcome::KeyUnreadable:
        FRONT_LOG << "Error decoding private key file";
        return;
    case FrontLoginSigner::Outcome::SigningFailed:
        return;
    }
    if (certificate_.isEmpty())
        return;
    const CertificateUtils::X509Ptr certificate = CertificateUtils::x509FromPem(certificate_);
    if (!certificate) {
        // This also empties OpenSSL's error queue, so old errors do not show up in a later check.
        ERR_print_errors_fp(stderr);
        FRONT_LOG << "Error decoding certificate file";
        return;
    }
    loginCertId_ = qint64(CertificateUtils::certificateSerialNumber(certificate.get()));
    FRONT_LOG << "cert serial found: " << loginCertId_;
    // The certificate's own serial number serves as the login id, and the serial number in its
    // subject replaces the device hash given to prepareForCertLogin().
    setDeviceHash(qint64(CertificateUtils::subjectSerialNumber(certificate.get())));
    FRONT_LOG << "Dev Hash From cert:" << deviceHash_;
}

void FrontendConnection::sendClientLogin()
{
    const bool withSignature = !signature_.isEmpty();
    FRONT_LOG << "sendClientLogin" << (withSignature ? "sign" : "pswd") << "devhash:" << deviceHash_
              << "devUniqueHash len:" << deviceUniqueHash_.size() << "clientOS:" << clientOs_;
    // A further nonce on a connection already logged in must not start a second login.
    if (state_ == PasswordLoggedIn || state_ == LoggedIn)
        return;
    FrontLoginFields fields;
    fields.clientBuild = clientBuild_;
    fields.clientKind = clientKind_;
    fields.clientOs = clientOs_;
    fields.deviceName = deviceName_;
    fields.clientByte1 = clientByte1_;
    fields.clientByte2 = clientByte2_;
    fields.loginHash = loginHash_;
    fields.deviceHash = deviceHash_;
    fields.deviceUniqueHash = deviceUniqueHash_;
    fields.clientInfo = clientInfo_;
    fields.clientSettingsHash = clientSettingsHash_;
    fields.languageCode = FrontLoginPackets::languageCode(QLocale::system());
    QByteArray packet;
    if (withSignature) {
        fields.loginCertId = loginCertId_;
        fields.signature = signature_;
        // AnyIPv6 is the mark for "no address set", the value doDeinitialize() restores; in that
        // case the address of the socket is sent.
        fields.localAddress = localAddress_ == QHostAddress(QHostAddress::AnyIPv6) ? localAddress() : localAddress_;
        // Answered as ordinary results; no watchdog waits for them.
        fields.embeddedRequests
            << FrontLoginPackets::ownEncryptionCertificatesRequest(nextOpaque(), ownCertificatesHash_)
            << FrontLoginPackets::modifiedChatsRequest(nextOpaque(), modifiedChatsTimestamp_)
            << FrontLoginPackets::contentCertificateRequest(nextOpaque())
            << FrontLoginPackets::unreadServiceMessagesRequest(nextOpaque());
        packet = FrontLoginPackets::certificateLogin(fields, LoginWatchDogOpaque);
        FRONT_LOG << "sendClientLogin" << " loginCertId:" << loginCertId_ << clientOs_
                  << QString::fromUtf8(deviceName_.left(FrontLoginPackets::MaxNameBytes)) << clientByte1_
                  << clientByte2_;
    } else {
        fields.passwordProof = password_;
        fields.twoFACode = twoFACode_;
        packet = FrontLoginPackets::passwordLogin(fields, LoginWatchDogOpaque);
    }
    // addWatchDog() takes the opaque by non-const reference, so the fixed id needs a variable of
    // its own.
    quint64 opaque = LoginWatchDogOpaque;
    // The fixed id also keeps logins from overlapping: while one is pending, registration fails,
    // the error is reported and the packet is not written. No result handler is given, because the
    // answer comes to processPswdLoginResult() as a single packet.
    const bool registered = addWatchDog(
        opaque,
        [this](bool timedOut, quint64) {
            emit callbackLoginError(timedOut ? LocalResultTimedOut : LocalResultDropped, QByteArray());
        },
        nullptr, QStringLiteral("sendClientLogin"), timeouts_.command);
    if (!registered) {
        emit callbackLoginError(LocalResultDuplicateOpaque, QByteArray());
        return;
    }
    writePacket(packet);
}

void FrontendConnection::processPswdLoginResult(const FrontLoginResult& result)
{
    // Done for success and failure alike, so that the login timeout cannot fire after the answer.
    removeWatchDog(result.opaque);
    if (result.result != 0) {
        lastLoginResult_ = qint64(result.result);
        switch (result.result) {
        case FrontLoginResult::BadPassword:
            FRONT_LOG << "--- BAD PASSWORD  ----";
            break;
        case FrontLoginResult::NoSuchUser:
            FRONT_LOG << "--- NO SUCH USER ----";
            break;
        case FrontLoginResult::CertificateNotFound:
            FRONT_LOG << "--- CERTIFICATE NOT FOUND ON SERVER. NEED REPEAT AUTHORIZATION ----";
            break;
        // Leaves without callbackLoginError(): this case has a signal of its own, and retrying
        // with the same client would change nothing.
        case FrontLoginResult::ClientVersionNotSupported:
            FRONT_LOG << "--- CLIENT VERSION NOT SUPPORTED BY SERVER ----";
            emit callbackClientVersionNotSupported();
            disconnectAndStopTrying();
            return;
        case FrontLoginResult::DeviceDeleted:
            emit callbackLoginError(result.result, QByteArray());
            sendConfirmReceivingDeviceDeleted();
            // The confirmation has only just been written, so the disconnect is delayed by
            // deviceDeletedStopMs to give it time to leave. Disconnecting here at once could lose
            // it.
            QTimer::singleShot(timings_.deviceDeletedStopMs, this, &FrontendConnection::disconnectAndStopTrying);
            emit callbackDeviceDeletedByUser();
            return;
        default:
            FRONT_LOG << QString::asprintf("LoginResult: %llx - opaque:%llx", static_cast<unsigned long long>(result.result),
                                           static_cast<unsigned long long>(result.opaque));
            break;
        }
        emit callbackLoginError(result.result, QByteArray());
        // The server refused these credentials, so automatic reconnecting is switched off too;
        // otherwise the same login would be repeated after each reconnect.
        disconnectAndStopTrying();
        if (result.result == FrontLoginResult::CertificateNotFound)
            emit callbackNeedRepeatAuthorization(21);
        return;
    }
    emit callbackSmapiAccessTokenRecieved(result.smapiAccessToken);
    optionalLoginData_ = result.hasOptionalLoginData ? result.optionalLoginData : QByteArray();
    deviceCount_ = result.deviceCount;
    // A server time so far off that the difference leaves 64 bits is no
    // clock to correct by.
    qint64 delta = 0;
    // The builtin returns true on overflow and leaves a wrapped number in delta, hence the reset
    // to 0. A positive delta means the local clock is ahead: local 10000 and server 9400 give 600.
    if (__builtin_sub_overflow(QDateTime::currentMSecsSinceEpoch(), result.serverTimeMs, &delta))
        delta = 0;
    serverTimeDelta_ = delta;
    textMark_ = result.textMark;
    FRONT_LOG << "LOGIN OK." << "device count:" << deviceCount_ << "Server timeDelta =" << serverTimeDelta_.load()
              << "Server textMark =" << textMark_;
    // Only a certificate login counts as being online. A password login opens a limited session
    // and leaves the dispatcher's online state alone.
    if (commandAfterConnect_ == 1) {
        connectionState_ = Online;
        state_ = LoggedIn;
        emit callbackConnectionStateChanged(Online);
        if (stateDispatcher_)
            stateDispatcher_->setOnlineState(true);
        FRONT_LOG << " #NETSTAT" << "processPswdLoginResult" << " CONNECT TO SERVER ONLINE END";
    } else {
        connectionState_ = PasswordSession;
        emit callbackConnectionStateChanged(PasswordSession);
        state_ = PasswordLoggedIn;
    }
    emit callbackStateChanged(state_);
}

// --- connection lifecycle --------------------------------------------------

void FrontendConnection::connectToServer()
{
    FRONT_LOG << " #NETSTAT" << "connectToServer" << " CONNECT TO SERVER BEGIN";
    if (!socket_)
        return;
    // A connect is refused while the socket is still busy with an earlier attempt or is closing.
    // The call is then simply dropped, so callers that need a connection must try again later.
    if (socket_->state() != QAbstractSocket::UnconnectedState) {
        FRONT_LOG << "connectToServer" << "wrong state for connect." << socket_->state();
        return;
    }
    if (stateDispatcher_)
        stateDispatcher_->setConnectingToFrontendState(true);
    applySslConfiguration(serverAddress_);
    // An explicit connect lifts the stop set by disconnectAndStopTrying(), so losses are followed
    // by retries again.
    stopReconnecting_ = false;
    quint64 opaque = ConnectWatchDogOpaque;
    // This watchdog covers the whole way from host lookup to the end of the TLS handshake, where
    // socketEncrypted() removes it.
    const bool registered = addWatchDog(
        opaque,
        [this](bool timedOut, quint64) {
            // The reset sets state_ to Idle before it closes the socket, and
            // onTcpSocketStateChanged() ignores a disconnect in that state. It therefore starts no
            // retry, and this callback has to do so itself.
            resetAfterFailedConnect(true);
            // A stalled handshake is retried like any other failed attempt.
            if (timedOut && !stopReconnecting_)
                startReconnectTimer(fastReconnect_ ? timings_.fastReconnectMs : timings_.backgroundReconnectMs,
                                    !fastReconnect_);
        },
        nullptr, QStringLiteral("connectToServer"), timeouts_.command);
    // An attempt is already being watched under this id, so the states are reset but the socket is
    // left alone.
    if (!registered) {
        resetAfterFailedConnect(false);
        return;
    }
    FRONT_LOG << "connectToServer" << serverAddress_ << ":" << serverPort_ << "clientState:" << state_;
    socket_->connectToHostEncrypted(serverAddress_, serverPort_, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void FrontendConnection::resetAfterFailedConnect(bool closeSocket)
{
    // Must come before the socket is closed: it makes the resulting state change return early, so
    // the signals below are not emitted twice.
    state_ = Idle;
    if (closeSocket && socket_) {
        // close() leaves a connect in flight until the kernel gives up on it
        // (minutes): every retry meanwhile finds the socket busy.
        const auto socketState = socket_->state();
        if (socketState == QAbstractSocket::HostLookupState || socketState == QAbstractSocket::ConnectingState)
            socket_->abort();
        else
            socket_->close();
    }
    connectionState_ = NotConnected;
    emit callbackConnectionStateChanged(NotConnected);
    emit callbackStateChanged(Idle);
    emit callbackOnlineStatusChanged(0);
    if (stateDispatcher_)
        stateDispatcher_->setOnlineState(false);
}

void FrontendConnection::onTcpSocketStateChanged(QAbstractSocket::SocketState socketState)
{
    qCDebug(lcFrontendConnection).noquote()
        << objectName() << "FrontendConnection::onTcpSocketStateChanged To:" << socketState;
    const ConnectionState before = connectionState_;
    switch (socketState) {
    case QAbstractSocket::UnconnectedState:
    case QAbstractSocket::ClosingState: {
        // A normal close reports ClosingState and then UnconnectedState. The first sets Idle and
        // does the work, and the second stops here.
        if (state_ == Idle)
            return;
        connectionState_ = NotConnected;
        state_ = Idle;
        // 3 means that a new attempt may begin; both onReconnectTimerTimeout() and
        // onNeedReconnect() require it.
        reconnectGuard_ = 3;
        if (keepAliveTimer_)
            keepAliveTimer_->stop();
        const QList<quint64> dropped = eraseWatchDogs(false);
        // Parts of dropped requests must not go out later under a dead id.
        sendQueue_.removeRequests(QSet<quint64>(dropped.begin(), dropped.end()));
        emit callbackOnlineStatusChanged(0);
        if (stateDispatcher_)
            stateDispatcher_->setOnlineState(false);
        // In fast mode the retry comes after a fixed short period. In background mode it is
        // randomised, so that many clients cut off together do not all return at the same moment.
        if (!stopReconnecting_) {
            if (fastReconnect_)
                startReconnectTimer(timings_.fastReconnectMs, false);
            else
                startReconnectTimer(timings_.backgroundReconnectMs, true);
        }
        break;
    }
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
        connectionState_ = Connecting;
        state_ = TcpConnecting;
        break;
    case QAbstractSocket::ConnectedState: {
        // The timer repeats, so it must be stopped once a connection stands.
        if (reconnectTimer_)
            reconnectTimer_->stop();
        // Bytes of a packet cut off by the last disconnect would otherwise be taken for the start
        // of the new stream.
        reader_.reset();
        if (keepAliveTimer_)
            keepAliveTimer_->start(timings_.keepAliveIntervalMs);
        connectionState_ = Connecting;
        state_ = TcpConnected;
        reconnectGuard_ = 3;
        // Requests and acknowledgements are small packets written one by one:
        // under Nagle's algorithm each would wait for the server's delayed
        // acknowledgement of the one before.
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const QHostAddress local = boundAddress(socket_);
        if (local.isEqual(QHostAddress(QHostAddress::LocalHost)) || local == QHostAddress(QHostAddress::LocalHostIPv6))
            emit callbackFirewallWarning();
        break;
    }
    default:
        return;
    }
    emit callbackStateChanged(state_);
    if (connectionState_ != before)
        emit callbackConnectionStateChanged(connectionState_);
}

void FrontendConnection::socketEncrypted()
{
    FRONT_LOG << " #NETSTAT" << "socketEncrypted" << " CONNECT TO SERVER TLS ENCRYPTED";
    const QSslCipher cipher = socket_->sessionCipher();
    const QString description = QStringLiteral("%1, %2 (%3/%4)")
                                    .arg(cipher.authenticationMethod(), cipher.name())
                                    .arg(cipher.usedBits())
                                    .arg(cipher.supportedBits());
    FRONT_LOG << "socketEncrypted" << "cipher:" << description << socket_->peerAddress().toString()
              << socket_->peerName();
    // From here on the login and the session continuation may be sent; other requests sent through
    // sendSinglePacket() wait for a higher state.
    state_ = TlsEncrypted;
    connectionState_ = Encrypted;
    // Without this the connect timeout would later close a working connection.
    removeWatchDog(ConnectWatchDogOpaque);
    emit callbackStateChanged(TlsEncrypted);
    emit callbackConnectionStateChanged(Encrypted);
}

void FrontendConnection::sslErrors(const QList<QSslError>& errors)
{
    // Never ignored: a server outside the pinned CA or with another name fails
    // the handshake.
    for (const QSslError& error : errors)
        qCDebug(lcFrontendConnection).noquote() << objectName() << "FrontendConnection::sslErrors  ERROR:" << error.errorString();
}

// Only records the error. The retry is started by the socket's change to the unconnected state,
// which is handled in onTcpSocketStateChanged().
void FrontendConnection::onTcpSocketError(QAbstractSocket::SocketError)
{
    qCDebug(lcFrontendConnection).noquote()
        << objectName() << "FrontendConnection::onTcpSocketError" << (socket_ ? socket_->errorString() : QString());
    state_ = SocketError;
    connectionState_ = NotConnected;
    emit callbackStateChanged(SocketError);
    emit callbackConnectionStateChanged(NotConnected);
    if (commandAfterConnect_ == 1)
        reconnectGuard_ = 3;
}

void FrontendConnection::startReconnectTimer(int period, bool addRandomness)
{
    if (!reconnectTimer_)
        return;
    reconnectTimer_->stop();
    int interval = period;
    if (addRandomness) {
        const int half = period / 2;
        const quint64 r = QRandomGenerator::global()->generate();
        // Picks a value from half the period up to just below the whole: the 32-bit random number
        // scales the other half, and the shift divides by 2^32. For 10000, half is 5000; r = 0
        // gives 5000, r = 2^31 gives 7500 and the largest r gives 9999. r is held in 64 bits so
        // that the product cannot overflow.
        interval = half + int((quint64(period - half) * r) >> 32);
        FRONT_LOG << " with randomized period = " << interval;
    } else {
        FRONT_LOG << " with period = " << interval;
    }
    reconnectTimer_->start(interval);
}

void FrontendConnection::stopReconnectTimer()
{
    if (reconnectTimer_)
        reconnectTimer_->stop();
}

void FrontendConnection::onReconnectTimerTimeout()
{
    FRONT_LOG;
    // SocketError is accepted beside Idle because a failed attempt can leave that state behind,
    // and it must not block further retries.
    if ((state_ != Idle && state_ != SocketError) || reconnectGuard_ != 3 || !socket_)
        return;
    const auto socketState = socket_->state();
    if (socketState == QAbstractSocket::HostLookupState || socketState == QAbstractSocket::ConnectingState)
        return;
    FRONT_LOG << "RECONNECTING...";
    // The guard closes before the attempt, so a reconnect notice arriving meanwhile does not start
    // a second one.
    armReconnectGuard(2);
    connectToServer();
}

// Closes the guard for reconnectGuardMs, with 1 for a network notice and 2 for the timer. The
// attempt number keeps an old single shot from opening a newer guard: if attempt 5 armed it and
// attempt 6 armed it again, the shot of 5 finds 6 and does nothing.
void FrontendConnection::armReconnectGuard(int value)
{
    ++reconnectAttempt_;
    reconnectGuard_ = value;
    const qint64 attempt = reconnectAttempt_;
    QTimer::singleShot(timings_.reconnectGuardMs, this, [this, value, attempt] {
        if (reconnectGuard_ == value && reconnectAttempt_ == attempt)
            reconnectGuard_ = 3;
    });
}

void FrontendConnection::onNetworkDown()
{
    if (!socket_)
        return;
    FRONT_LOG << "onNetworkDown" << "but connetion is not connected yet";
    // abort() drops the connection at once, without waiting for unsent data that could not leave
    // anyway. The state change it causes does the cleanup and starts the retries.
    socket_->abort();
}

void FrontendConnection::onNeedReconnect()
{
    FRONT_LOG << "onNeedReconnect";
    // Only certificate sessions are renewed on a network change; a password session is left as it
    // is.
    if (commandAfterConnect_ != 1 || reconnectGuard_ != 3 || !socket_)
        return;
    const auto socketState = socket_->state();
    if (socketState == QAbstractSocket::HostLookupState || socketState == QAbstractSocket::ConnectingState)
        return;
    armReconnectGuard(1);
    // Before encryption there is no session to close, so a direct connect is enough; it does
    // nothing if the socket is not free.
    if (state_ < TlsEncrypted) {
        connectToServer();
        return;
    }
    // The lambda needs the handle of its own connection to run just once, but that handle exists
    // only after connect() returns. Both share it through this pointer.
    auto once = std::make_shared<QMetaObject::Connection>();
    // The socket reports disconnected from inside disconnectFromHost: connecting
    // there would have disconnectFromHost wait on the new attempt and then
    // overwrite its state.
    *once = connect(socket_, &QAbstractSocket::disconnected, this, [this, once] {
        disconnect(*once);
        QMetaObject::invokeMethod(this, &FrontendConnection::connectToServer, Qt::QueuedConnection);
    });
    disconnectFromHost();
}

void FrontendConnection::disconnectFromHost()
{
    qCDebug(lcFrontendConnection).noquote() << objectName() << "FrontendConnection::disconnectFromHost";
    if (socket_) {
        auto manager = networkManager_.lock();
        // With a network, or with no manager to ask, the close is orderly and blocks this thread
        // for up to disconnectWaitMs. Without one the other side cannot answer, so no time is
        // spent waiting.
        if (!manager || manager->isNetworkAvailable()) {
            socket_->disconnectFromHost();
            if (socket_->state() != QAbstractSocket::UnconnectedState)
                socket_->waitForDisconnected(timings_.disconnectWaitMs);
        } else {
            socket_->close();
        }
    }
    // Repeats what the state change normally did already, for the case where the socket had
    // nothing left to report.
    state_ = Idle;
    connectionState_ = NotConnected;
    emit callbackConnectionStateChanged(NotConnected);
}

void FrontendConnection::disconnectAndStopTrying()
{
    // The flag must be set before disconnecting, because the state change during the disconnect
    // would otherwise start the reconnect timer. Stopping the timer afterwards catches one that
    // was running before.
    stopReconnecting_ = true;
    disconnectFromHost();
    stopReconnectTimer();
}

void FrontendConnection::backgroundReconnectiongMode()
{
    fastReconnect_ = false;
    // Only a timer already running is moved to the slower period; this call never starts
    // reconnecting by itself.
    if (isReconnectTimerActive())
        startReconnectTimer(timings_.backgroundReconnectMs, true);
}

void FrontendConnection::connectAndStartReconnectingIfNeed()
{
    fastReconnect_ = true;
    if (auto manager = networkManager_.lock())
        manager->refreshNetworkStateAsync();
    // Connecting is left to the timer, which fires after fastReconnectMs. In any state but Idle
    // only the mode changes, and it takes effect at the next loss.
    if (state_ == Idle) {
        stopReconnecting_ = false;
        stopReconnectTimer();
        startReconnectTimer(timings_.fastReconnectMs, false);
    }
}

// Ends the waiting on this side; the server is not told. Parts of a multi-part answer that still
// arrive are then ignored.
void FrontendConnection::cancelRequests(const QList<quint64>& opaqueDatas)
{
    for (quint64 opaque : opaqueDatas)
        removeWatchDog(opaque);
}

void FrontendConnection::setCachedClientSettings(const QMap<QString, QString>& settings, quint64 hash)
{
    cachedClientSettings_ = settings;
    // The hash is sent with the next login, so a change made while logged in has no effect on the
    // current session.
    clientSettingsHash_ = qint64(hash);
}

void FrontendConnection::setModifiedChatsInfoTimestamp(const QDateTime& timestamp)
{
    // Used by the modified-chats request embedded in the next certificate login.
    modifiedChatsTimestamp_ = timestamp;
}
