/*
 * Runs one member's side of a group call, from ringing through the key exchange to audio and
 * reconnection. Control moves by signals: a server call id leads to a request for the server keys,
 * their arrival leads to the group key, and with both in hand startGroupConnection keys the
 * ciphers and opens the connection. The first tunnel result then reaches isOk, which lets audio
 * flow. The initiator subclass enters the same chain from the start result and the group notices,
 * and draws the key itself unless it joins a running call. State shared between the steps is kept
 * in hasServerKeys_, hasGroupKey_ and the call state.
 */
#include "core/api/calls/group_call_context.h"

#include "core/api/calls/group_call_api.h"
#include "core/api/calls/group_call_connection.h"
#include "core/api/calls/groupcallkey.h"
#include "core/controllers/corestategeneratedinterface.h"
#include "core/network/calls/audiopacketcrypto.h"
#include "core/network/calls/callcertificates.h"
#include "core/network/calls/calllogging.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/utils/certificateutils.h"

#include <QRandomGenerator>

#include <openssl/pem.h>
#include <openssl/x509.h>

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallError;
using CoreApi::CallState;
using CoreApi::CallState2;

namespace {

// Handed to the input processor as a factory and called directly for the player, so sending and
// receiving work on separate cipher objects.
std::unique_ptr<AudioPacketCipher> makeGroupCallCipher() { return std::make_unique<AudioPacketCrypto>(); }

CertificateUtils::X509Ptr groupCallCertificateFromDer(const QByteArray& der)
{
    // d2i_X509 moves the pointer it is given past the bytes it has read, so it gets this local
    // one. DER that doesn't parse gives an empty result, which memberMayHaveTheKey takes as a
    // refusal.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    X509* certificate = d2i_X509(nullptr, &bytes, der.size());
    return certificate ? CertificateUtils::X509Ptr(certificate, X509_free) : CertificateUtils::X509Ptr();
}

}  // namespace

GroupCallContext::GroupCallContext(const CallEndPoint& endPoint, std::weak_ptr<CallApiInterface> api,
                                   QThread* thread, bool incoming, GroupCallPlayerFactory playerFactory,
                                   CallTimeSource time)
    : CallContextBase(endPoint, std::move(api), thread, incoming, std::move(time))
    , playerFactory_(std::move(playerFactory))
{
    // Queued connections copy their arguments and can do so only for types known to Qt's
    // meta-object system.
    qRegisterMetaType<GroupCallServerKeysParams>("GroupCallServerKeysParams");
}

// A virtual call in a destructor stays in this class. Running stop a second time does no harm
// here, since it tests or resets pointers that are already empty.
GroupCallContext::~GroupCallContext() { stop(); }

void GroupCallContext::setTrust(const QByteArray& caPem, const QByteArray& intermediateDer)
{
    caPem_ = caPem;
    intermediateDer_ = intermediateDer;
}

// Wires both directions. Answers come in with this context as the receiver, requests go out with
// the frontend as the receiver, so the lambdas holding the raw pointer f are disconnected when f
// is destroyed. The casts between signed and unsigned 64-bit ids keep the bits, so an id survives
// the round trip.
void GroupCallContext::connectToFrontend(const std::shared_ptr<FrontendConnectionInterface>& frontend)
{
    FrontendConnectionInterface* f = frontend.get();
    if (!f)
        return;
    connect(f, &FrontendConnectionInterface::callbackGroupCallServerKeys, this,
            &GroupCallContext::onGroupCallServerKeys);
    connect(f, &FrontendConnectionInterface::callbackGroupCallEndNotify, this,
            [this](qint64 callId, qint64 groupId) { onGroupCallEndNotify(qulonglong(callId), groupId); });
    connect(f, &FrontendConnectionInterface::callbackGetGroupCallEncryptionKey, this,
            [this](qint64 callId, const QByteArray& loginHash, qint64 deviceHash, const QByteArray& certPem) {
                onGetGroupCallEncryptionKey(qulonglong(callId), loginHash, qulonglong(deviceHash), certPem);
            });
    connect(f, &FrontendConnectionInterface::callbackRequestGroupCallEncryptionKeyResult, this,
            [this](qint64 callId, const QByteArray& key, quint64 result) {
                onRequestGroupCallEncryptionKeyResult(qulonglong(callId), key, qlonglong(result));
            });
    // The commands run on the connection's thread.
    connect(this, &GroupCallContext::sigRequestServerKeys, f,
            [f](qulonglong callId) { f->sendGetGroupCallServerKeys(qint64(callId)); });
    connect(this, &GroupCallContext::sigRequestCallEncriptionKeys, f,
            [f](qulonglong callId) { f->sendRequestGroupCallEncryptionKey(qint64(callId)); });
    connect(this, &GroupCallContext::callbackGetGroupCallEncryptionKeyResult, f,
            [f](qulonglong callId, const QByteArray& loginHash, qulonglong deviceHash, const QByteArray& key) {
                f->sendGetGroupCallEncryptionKeyResult(qint64(callId), loginHash, qint64(deviceHash), key);
            });
}

quint32 GroupCallContext::drawFirstPacketNumber()
{
    // bounded() excludes its limit, so the highest start is 0x7EFFFFFF. Adding 2^24 (0x1000000)
    // gives 0x7FFFFFFF, the largest positive signed 32-bit value.
    return QRandomGenerator::system()->bounded(kFirstPacketNumberLimit);
}

// Builds the transport and audio objects and connects them, but opens no connection: that waits in
// startGroupConnection for both sets of keys. The base class starts last, when the handlers are
// already in place.
void GroupCallContext::start()
{
    connection_ = std::make_shared<GroupCallConnection>(time_);
    connection_->setObjectName(objectName());
    inputProcessor_ = std::make_shared<AudioInputProcessorOpusDirect>(makeGroupCallCipher);
    inputProcessor_->setSender(connection_);
    inputProcessor_->setBitrate(kBitrate);
    // Every member encrypts under the one key and IV, and a packet's key
    // stream follows from its number: counters that all began at 0 would put
    // the members' frames under the same key streams. Receivers decrypt with
    // the number each packet carries: random starts make an overlap unlikely.
    inputProcessor_->startNumbersAt(drawFirstPacketNumber());
    // Without a factory the call runs with no player, which is why later uses of player_ test it
    // first.
    player_ = playerFactory_ ? playerFactory_() : nullptr;
    audioProcessor_ = std::make_shared<GroupCallAudioProcessor>();
    if (player_)
        audioProcessor_->setPlayer(player_->audioPlayer());
    // Direct, so a packet is processed within the emit instead of passing through the event queue.
    connect(connection_.get(), &GroupCallConnection::callbackIncomingPacket, audioProcessor_.get(),
            &GroupCallAudioProcessor::onIncomingPacket, Qt::DirectConnection);
    // Never inside the connection's own call stack.
    connect(connection_.get(), &GroupCallConnection::callbackError, this,
            [this](CalledPartyReturnCode code) { die(code); }, Qt::QueuedConnection);
    // On the context's own thread, where it is stopped and deleted: the call
    // model begins an announced call from its thread, and a timer started
    // there could not be stopped here.
    if (isIncoming()) {
        connect(this, &CallContextInterface::callbackStateVoiceChanged, this,
                [this](CallState state, CallState, CalledPartyReturnCode) { onRingStateChanged(state); });
    }
    CallContextBase::start();
}

// Takes the call apart from the transport inwards. The stopped flag goes up before the connection
// is closed, so the audio side is refused while that happens. With connection_ empty, a later
// startGroupConnection returns without doing anything.
void GroupCallContext::stop()
{
    isInitiator_ = false;
    if (connection_) {
        connection_->setStopped(true);
        connection_->stop();
    }
    // The processor is also given out by audioInputProcessor() and may outlive this reset in
    // another holder's hands, so it is parted from the connection explicitly.
    if (inputProcessor_)
        inputProcessor_->setSender(nullptr);
    inputProcessor_.reset();
    player_.reset();
    audioProcessor_.reset();
    connection_.reset();
    wasOnline_ = false;
    ringTimer_.reset();
    CallContextBase::stop();
}

void GroupCallContext::onRingStateChanged(CallState state)
{
    if (state == CallState::Incoming) {
        // Already answered or ended before the change got here; a silent
        // death leaves the state as it was.
        if (!isAlive() || callState() != CallState::Incoming)
            return;
        // An unanswered call ends after 30000 ms with NoError. The state is read again when the
        // timer fires, so a call that was answered in the meantime is not ended.
        ringTimer_ = time_.makeTimer(CallTimeSource::Mode::SingleShot, [this] {
            if (callState() == CallState::Incoming)
                die(CalledPartyReturnCode::NoError);
        });
        ringTimer_->start(kRingTimeoutMs);
        return;
    }
    // Not deleted here: the change may come from the timer's own time-out.
    if (ringTimer_)
        ringTimer_->stop();
}

// Answering only asks for the server keys; the rest follows from onGroupCallServerKeys. With no
// server call id yet, the state still changes to Establishing but no request goes out.
void GroupCallContext::accept()
{
    CallContextBase::accept();
    setCallState(CallState::Establishing, CalledPartyReturnCode::NoError);
    if (const utility::optional<CallId> callId = serverCallId())
        emit sigRequestServerKeys(*callId);
}

// A record is dropped silently when there is no connection, or when the connection has no relay
// yet.
void GroupCallContext::sendRecord(quint16 type, const QByteArray& payload)
{
    if (connection_ && connection_->relay())
        connection_->relay()->sendEncryptedRecord(type, payload);
}

std::shared_ptr<AudioPlayerInterface> GroupCallContext::audioPlayer() const
{
    return player_ ? player_->audioPlayer() : nullptr;
}

// False as long as no server call id is known, so answers that arrive before the id are ignored by
// the handlers that ask here.
bool GroupCallContext::isServerCall(qulonglong callId) const
{
    const utility::optional<CallId> id = serverCallId();
    return id && *id == callId;
}

// The flag is raised after the key is stored, because the handlers test the flag before they use
// groupKey_.
void GroupCallContext::setGroupKey(const QByteArray& key)
{
    groupKey_ = key;
    hasGroupKey_ = true;
}

// Matched by group and not by call id: an end notice for this group ends the call whatever id it
// names.
void GroupCallContext::onGroupCallEndNotify(qulonglong, qlonglong groupId)
{
    if (callEndPoint().isGroupCall() && groupId == callEndPoint().groupId())
        die(CalledPartyReturnCode::NoError);
}

// Second link of the chain. An answer for another call, or one after this call has died, changes
// nothing; an error code or a wrong key size ends the call.
void GroupCallContext::onGroupCallServerKeys(GroupCallServerKeysParams params)
{
    qCDebug(lcCallsAp).noquote() << objectName() << "onGroupCallServerKeys";
    if (!isAlive() || !isServerCall(qulonglong(params.groupCallId)))
        return;
    if (params.resultCode != 0) {
        const quint64 code = params.resultCode;
        // These three codes are reported as a network failure, the remaining non-zero ones as an
        // unknown error.
        const bool network = code == kResultConnectionDown || code == kResultTimedOut || code == kResultWrongState;
        die(network ? CalledPartyReturnCode::NetworkError : CalledPartyReturnCode::UnknownError);
        return;
    }
    if (params.serverKeys.size() != kServerKeysSize) {
        qCWarning(lcCallsAp).noquote() << objectName() << "group call server keys of" << params.serverKeys.size()
                                       << "bytes";
        die(CalledPartyReturnCode::UnknownError);
        return;
    }
    // Reached only with result code 0 and exactly 64 bytes of keys, so hasServerKeys_ vouches for
    // both when the connection is started, including a later restart after going offline.
    serverKeys_ = params;
    hasServerKeys_ = true;
    // The initiator drew its key in onStartGroupCallResult and can connect at once. A member
    // without the key asks for it first, and the connection opens when
    // onRequestGroupCallEncryptionKeyResult has stored it.
    if (isInitiator_ && hasGroupKey_)
        startGroupConnection();
    else if (!hasGroupKey_)
        emit sigRequestCallEncriptionKeys(qulonglong(params.groupCallId));
}

bool GroupCallContext::memberMayHaveTheKey(const QByteArray& loginHash, X509* certificate) const
{
    // The server that passes the request on is not trusted with the key: the
    // certificate must be a member's, chained to the pinned CA.
    if (loginHash.isEmpty() || loginHash == ownLoginHash_)
        return false;
    // Both trust certificates are parsed anew for each request. If setTrust was not called, or
    // either one doesn't parse, the key is refused.
    const CertificateUtils::X509Ptr ca = CertificateUtils::x509FromPem(caPem_);
    const CertificateUtils::X509Ptr intermediate = groupCallCertificateFromDer(intermediateDer_);
    if (!ca || !intermediate
        || validateCertificate(certificate, {ca.get()}, {intermediate.get()}) != 0)
        return false;
    // Ties the certificate to the name in the request. Without this, a valid certificate of one
    // member would be accepted under another member's login hash.
    if (CallCertificates::subjectLoginHash(certificate) != loginHash)
        return false;
    // The group membership test applies only if one was set; otherwise the checks above decide.
    return !memberCheck_ || memberCheck_(loginHash);
}

// Answers another member's request by encrypting the group key to the RSA key in that member's
// certificate. Requests that fail a check get no reply, and this call carries on unaffected.
void GroupCallContext::onGetGroupCallEncryptionKey(qulonglong groupCallId, QByteArray loginHash,
                                                   qulonglong deviceHash, QByteArray certPem)
{
    if (!isAlive() || !isServerCall(groupCallId) || !hasGroupKey_)
        return;
    // BIO_new_mem_buf reads the bytes in place without copying them, so certPem has to outlive the
    // BIO; as a by-value parameter it does.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(certPem.constData(), certPem.size()), BIO_free);
    CertificateUtils::X509Ptr certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr,
                                          X509_free);
    if (!certificate) {
        qCWarning(lcCallsAp).noquote() << objectName() << "Error PEM_read_bio_X509:" << GroupCallKey::lastError();
        return;
    }
    if (!memberMayHaveTheKey(loginHash, certificate.get())) {
        qCWarning(lcCallsAp).noquote() << objectName() << "group key not handed to an unverified member"
                                       << loginHash.toHex();
        return;
    }
    QByteArray ciphertext;
    QString error;
    // Only Ok goes on to the emit. In the other two cases ciphertext is still empty and must not
    // be sent.
    switch (GroupCallKey::encryptFor(certificate.get(), groupKey_, ciphertext, error)) {
    case GroupCallKey::Outcome::NotRsa:
        return;
    case GroupCallKey::Outcome::Failed:
        qCWarning(lcCallsAp).noquote() << objectName() << "Error RSA encrypting:" << error;
        return;
    case GroupCallKey::Outcome::Ok:
        break;
    }
    emit callbackGetGroupCallEncryptionKeyResult(groupCallId, loginHash, deviceHash, ciphertext);
}

// Takes the group key from another member's answer. Once a key is held, further answers are
// ignored, so a second one can't replace the key while audio is running.
void GroupCallContext::onRequestGroupCallEncryptionKeyResult(qulonglong groupCallId, QByteArray encryptionKey,
                                                             qlonglong resultCode)
{
    if (!isAlive() || !isServerCall(groupCallId) || hasGroupKey_)
        return;
    if (resultCode != 0 || encryptionPrivateKey_.isEmpty()) {
        die(CalledPartyReturnCode::UnknownError);
        return;
    }
    QByteArray key;
    QString error;
    if (!GroupCallKey::decrypt(encryptionPrivateKey_, encryptionKey, key, error)) {
        qCWarning(lcCallsAp).noquote() << objectName() << "Error decrypting message:" << error;
        die(CalledPartyReturnCode::UnknownError);
        return;
    }
    // startGroupConnection cuts the key at fixed offsets, and left() and mid() would quietly
    // return short pieces of a shorter one.
    if (key.size() != GroupCallKey::kKeySize) {
        qCWarning(lcCallsAp).noquote() << objectName() << "group key of" << key.size() << "bytes";
        die(CalledPartyReturnCode::UnknownError);
        return;
    }
    setGroupKey(key);
    startGroupConnection();
}

// Reached from the server keys, from the group key and from coming back online, in whichever order
// they occur; it does nothing until all it needs is there.
void GroupCallContext::startGroupConnection()
{
    if (!connection_ || !hasServerKeys_ || !hasGroupKey_)
        return;
    // Every member encrypts and decrypts with the one key and IV, as each
    // member must decrypt all; the counters' random starts (start) keep the
    // members' key streams apart.
    const QByteArray key = groupKey_.left(32);
    // Bytes 0 to 31 of the group key are the cipher key, bytes 32 to 47 the IV.
    const QByteArray iv = groupKey_.mid(32, 16);
    inputProcessor_->initPacketEncryption(key, iv);
    if (player_) {
        // On a reconnect the player still has its cipher, which is then only keyed again.
        if (!player_->receiveCipher())
            player_->setReceiveCipher(makeGroupCallCipher());
        player_->receiveCipher()->initDecrypt(key, iv);
    }
    // The ciphers are keyed before this, so packets can be decrypted as soon as the tunnel
    // delivers them. A start on a running connection is ignored, which is why onStateChanged stops
    // it first.
    connection_->start(serverKeys_, false, [this](bool ok) { isOk(ok); });
}

// Ends the connection phase, for a first connect and for a reconnect alike. Playback is resumed
// first, then incoming packets are let through, and sending is allowed last.
void GroupCallContext::isOk(bool ok)
{
    if (!ok) {
        die(CalledPartyReturnCode::UnknownError);
        return;
    }
    if (!isAudioDeviceAttached())
        emit sigRequestAudioDevice();
    if (player_)
        player_->resumeAll();
    if (audioProcessor_)
        audioProcessor_->setPaused(false);
    if (connection_)
        connection_->setStopped(false);
    // For a joining member a working tunnel is enough. An initiator stays in Establishing until
    // onGroupCallMemberConnected reports somebody else, except in a reconnect, where the call had
    // been established before.
    if (!isInitiator_ || callState() == CallState::Reconnecting) {
        setCallState(CallState::Established, CalledPartyReturnCode::NoError);
        setCallState2(CallState2::Established, CallError::NoError);
    }
}

void GroupCallContext::pauseAudio()
{
    if (audioProcessor_)
        audioProcessor_->setPaused(true);
    if (player_)
        player_->pauseAll();
}

// Acts on changes of the online state and ignores repeats. wasOnline_ begins as true, so a first
// report of being online is no change, while a first offline report is.
void GroupCallContext::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> newState)
{
    if (!newState || newState->isOnlineState() == wasOnline_)
        return;
    wasOnline_ = newState->isOnlineState();
    if (wasOnline_) {
        // The stored server keys and group key are used again; neither is requested anew.
        if (callState() == CallState::Reconnecting && hasServerKeys_)
            startGroupConnection();
        return;
    }
    switch (callState()) {
    case CallState::Established:
        setCallState(CallState::Reconnecting, CalledPartyReturnCode::NoError);
        setCallState2(CallState2::Reconnecting, CallError::NoError);
        if (connection_) {
            connection_->setStopped(true);
            connection_->stop();
        }
        pauseAudio();
        break;
    // An attempt begun by an earlier online report may still be running. It has to be stopped, or
    // the next start would be ignored.
    case CallState::Reconnecting:
        if (connection_)
            connection_->stop();
        pauseAudio();
        break;
    // A call that was not yet established has nothing to return to, so going offline while it
    // rings or connects ends it.
    default:
        die(CalledPartyReturnCode::NetworkError);
        break;
    }
}

void GroupCallInitiatorContext::connectToFrontend(const std::shared_ptr<FrontendConnectionInterface>& frontend)
{
    FrontendConnectionInterface* f = frontend.get();
    if (!f)
        return;
    connect(f, &FrontendConnectionInterface::callbackStartGroupCallResult, this,
            [this](quint64 opaque, quint64 result, qint64 serverGroupId) {
                onStartGroupCallResult(opaque, qlonglong(result), serverGroupId);
            });
    connect(f, &FrontendConnectionInterface::callbackGroupCallInitiatorNotify, this,
            [this](qint64 callId, qint64 groupId, const QDateTime& startDate) {
                onGroupCallInitiatorNotify(qulonglong(callId), groupId, startDate);
            });
    // Both notices lead to the same handler, so a call that turned out to be running already also
    // gets its server call id and asks for the server keys.
    connect(f, &FrontendConnectionInterface::callbackGroupCallNotify, this,
            [this](qint64 callId, qint64 groupId, const QByteArray&, const QDateTime& startDate) {
                onGroupCallInitiatorNotify(qulonglong(callId), groupId, startDate);
            });
    GroupCallContext::connectToFrontend(frontend);
}

void GroupCallInitiatorContext::onStartGroupCallResult(qulonglong opaqueData, qlonglong resultCode, qlonglong)
{
    // The result signal reaches each context connected to the frontend; the opaque value picks out
    // the one that made the request.
    if (!isAlive() || opaqueData != this->opaqueData())
        return;
    if (resultCode == 0) {
        const QByteArray key = GroupCallKey::generate();
        if (key.isEmpty()) {
            qCWarning(lcCallsAp).noquote() << objectName() << "no random group key" << GroupCallKey::lastError();
            emit callbackStartNewVoiceCallResult(CoreApi::StartNewCallResult::Unreachable);
            die(CalledPartyReturnCode::UnknownError);
            return;
        }
        // Flag and key are both needed by onGroupCallServerKeys to connect without asking other
        // members for the key.
        setInitiator(true);
        setGroupKey(key);
        emit callbackStartNewVoiceCallResult(CoreApi::StartNewCallResult::Ok);
        return;
    }
    if (quint64(resultCode) == kResultCallRunning) {
        // Joins the running call and gets the key from the others.
        setInitiator(false);
        emit callbackStartNewVoiceCallResult(CoreApi::StartNewCallResult::Ok);
        return;
    }
    emit callbackStartNewVoiceCallResult(CoreApi::StartNewCallResult::Unreachable);
    die(CalledPartyReturnCode::NetworkError);
}

void GroupCallInitiatorContext::onGroupCallInitiatorNotify(qulonglong callId, qlonglong groupId, QDateTime startDate)
{
    if (!isAlive() || !callEndPoint().isGroupCall() || groupId != callEndPoint().groupId())
        return;
    // Stored before the request below, because the answer is checked against this id. During a
    // reconnect only the id is taken over, and onStateChanged does the rest.
    setServerCallId(CallId(callId));
    if (callState() == CallState::Reconnecting)
        return;
    if (isInitiator()) {
        // The notice is skipped if the API object is not a group call API.
        if (const auto groupApi = std::dynamic_pointer_cast<GroupCallApiInterface>(api()))
            emit groupApi->callbackWeAreGroupCallInitiator(groupId, startDate);
    }
    setCallState(CallState::Establishing, CalledPartyReturnCode::NoError);
    emit sigRequestServerKeys(callId);
}

void GroupCallInitiatorContext::onGroupCallMemberConnected(qulonglong, qlonglong groupId, QByteArray loginHash)
{
    if (!callEndPoint().isGroupCall() || groupId != callEndPoint().groupId())
        return;
    // The initiator's own arrival does not count. Members who come after the first find the state
    // already Established and change nothing.
    if (isInitiator() && callState() == CallState::Establishing && loginHash != ownLoginHash()) {
        setCallState(CallState::Established, CalledPartyReturnCode::NoError);
        setCallState2(CallState2::Established, CallError::NoError);
    }
}
