/*
 * Runs a signed ephemeral key exchange with the peer over a message transport and ends in a signal
 * with either key material or an error code. start loads keys and certificates; then the initiator
 * sends Hello while the other side waits for it. processMessage routes each message by its code
 * and the current state, in the order Hello, HelloReply, KeyOffer, KeyAnswer. Both sides check the
 * peer's certificate before making an ephemeral key. State changes go through enterState, which
 * also drives the watchdog and emits the signals.
 */
#include "core/network/calls/directconnectionencryptionestablisher.h"

#include "core/network/calls/callcertificates.h"
#include "core/network/calls/calllogging.h"
#include "core/network/calls/directconnectionsignaltransportprotocolimpl.h"
#include "core/utils/certificateutils.h"

#include <QCryptographicHash>
#include <QDataStream>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct MdContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct PkeyContextFree
{
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

// The BIO reads straight from the array's memory without copying it, so pem has to stay alive and
// unchanged until read returns.
template <typename Read>
auto readPem(const QByteArray& pem, Read read)
{
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    auto result = read(bio);
    BIO_free(bio);
    return result;
}

const unsigned char* bytes(const QByteArray& array) { return reinterpret_cast<const unsigned char*>(array.constData()); }

// Least significant byte first, unlike the big-endian messages: 0x0102 becomes 02 01 and six zero
// bytes. Both sides must build the same bytes, or signatures over them do not verify.
QByteArray callIdBytes(CallId callId)
{
    QByteArray result(8, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i)
        result[i] = char(callId >> (8 * i));
    return result;
}

// Puts the 16-bit code in front of whatever write streams. A HelloReply, for instance, is 2 + 4 =
// 6 bytes, and a byte array in a message gets a 32-bit length before its content.
QByteArray message(quint16 code, const std::function<void(QDataStream&)>& write = {})
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    stream << code;
    if (write)
        write(stream);
    return bytes;
}

}  // namespace

// The OpenSSL objects of one handshake. curve and ephemeral last until the shared secret has been
// derived; privateKey signs this side's key message, and peer holds the key that the other side's
// signature is checked with.
struct DirectConnectionEncryptionEstablisher::Keys
{
    Pkey curve;
    Pkey ephemeral;
    Pkey privateKey;
    CertificateUtils::X509Ptr peer;
    CertificateUtils::X509Ptr own;
    CertificateUtils::X509Ptr intermediate;
    CertificateUtils::X509Ptr ca;
};

DirectConnectionEncryptionEstablisher::DirectConnectionEncryptionEstablisher(
    std::weak_ptr<DirectConnectionSignalTransportProtocolImpl> transport, CallTimeSource time, QObject* parent)
    : QObject(parent)
    , transport_(std::move(transport))
    , keys_(std::make_unique<Keys>())
{
    watchdog_ = time.makeTimer(CallTimeSource::Mode::SingleShot, [this] { onWatchDogTimerTimeout(); });
}

DirectConnectionEncryptionEstablisher::~DirectConnectionEncryptionEstablisher() = default;

// States only move forward in enum order; a request for the current or an earlier one is ignored,
// so each final signal is emitted at most once. Each waiting state restarts the watchdog, with the
// long interval while the first message from the peer is awaited and the short one afterwards.
void DirectConnectionEncryptionEstablisher::enterState(State state)
{
    if (state <= state_)
        return;
    const State left = state_;
    state_ = state;
    if (state == Established) {
        watchdog_->stop();
        emit callbackConnectionEstablised(params_.callId, keyMaterial_, controlCode_);
    } else if (state == Failed) {
        watchdog_->stop();
        qCWarning(lcCallsNt).noquote() << objectName() << "handshake failed:" << Qt::hex << error_;
        emit callbackHandshakingError(params_.callId, error_);
    } else {
        watchdog_->start(state == AwaitingHello || state == AwaitingHelloReply ? kLongWatchdogMs : kShortWatchdogMs);
    }
    // A message that came before start is replayed once the object leaves Idle. This can move the
    // state on again before enterState returns, so callers cannot assume that they are still in
    // the state they asked for.
    if (left == Idle && !heldMessage_.isEmpty())
        processMessage(std::exchange(heldMessage_, QByteArray()));
}

// The first error wins: once the handshake is established or has failed, later errors change
// nothing.
void DirectConnectionEncryptionEstablisher::fail(quint32 error)
{
    if (state_ >= Established)
        return;
    error_ = error;
    enterState(Failed);
}

// The weak pointer does not keep the transport alive; if it is gone, the message is dropped
// silently and the watchdog ends the wait.
void DirectConnectionEncryptionEstablisher::send(const QByteArray& message)
{
    if (auto transport = transport_.lock())
        transport->sendData(message);
}

void DirectConnectionEncryptionEstablisher::sendHelloReply(quint32 result)
{
    send(message(HelloReply, [result](QDataStream& s) { s << result; }));
}

void DirectConnectionEncryptionEstablisher::start(const EncryptionEstablisherParams& params)
{
    params_ = params;
    if (!readInputs())
        return;
    if (params_.initiator) {
        enterState(AwaitingHelloReply);
        // A held message may already have failed the handshake or carried it further, and then
        // Hello must not go out any more.
        if (state_ == AwaitingHelloReply) {
            send(message(Hello, [this](QDataStream& s) {
                s << quint8(params_.version) << ownIdentifier_ << peerIdentifier_;
            }));
        }
    } else {
        enterState(AwaitingHello);
    }
}

// Loads the inputs in a fixed order and stops at the first that is missing or unreadable, so the
// error code names that one. On false, fail has already run and the caller just returns. The two
// subject key identifiers taken here are what Hello is later filled with and compared against.
bool DirectConnectionEncryptionEstablisher::readInputs()
{
    const EncryptionEstablisherParams& p = params_;
    if (p.peerCertificate.isEmpty() || p.privateKey.isEmpty() || p.ownCertificate.isEmpty()
        || p.curveParameters.isEmpty() || p.intermediateCertificate.isEmpty() || p.caCertificate.isEmpty()) {
        fail(MissingInput);
        return false;
    }
    keys_->curve.reset(readPem(p.curveParameters, [](BIO* bio) { return PEM_read_bio_Parameters(bio, nullptr); }));
    // A parameters block can also describe another kind of key, so parsing alone does not show
    // that this is an elliptic curve.
    if (!keys_->curve || EVP_PKEY_get_base_id(keys_->curve.get()) != EVP_PKEY_EC) {
        fail(CurveUnreadable);
        return false;
    }
    keys_->own = CertificateUtils::x509FromPem(p.ownCertificate);
    if (!keys_->own) {
        fail(OwnCertificateUnreadable);
        return false;
    }
    ownIdentifier_ = CertificateUtils::subjectKeyId(keys_->own.get());
    keys_->peer = CertificateUtils::x509FromPem(p.peerCertificate);
    if (!keys_->peer) {
        fail(PeerCertificateUnreadable);
        return false;
    }
    peerIdentifier_ = CertificateUtils::subjectKeyId(keys_->peer.get());
    // This certificate is DER, while the others are PEM. d2i_X509 moves the pointer it is given
    // past the parsed bytes, hence the local copy.
    const unsigned char* der = bytes(p.intermediateCertificate);
    X509* intermediate = d2i_X509(nullptr, &der, p.intermediateCertificate.size());
    if (!intermediate) {
        fail(IntermediateCertificateUnreadable);
        return false;
    }
    keys_->intermediate.reset(intermediate, X509_free);
    keys_->ca = CertificateUtils::x509FromPem(p.caCertificate);
    if (!keys_->ca) {
        fail(CaCertificateUnreadable);
        return false;
    }
    keys_->privateKey.reset(
        readPem(p.privateKey, [](BIO* bio) { return PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr); }));
    if (!keys_->privateKey) {
        fail(PrivateKeyUnreadable);
        return false;
    }
    return true;
}

// Returns 0 when the certificate is accepted, otherwise an error code. An empty expected login
// hash is refused outright, so that a missing value cannot match a certificate that yields an
// empty hash.
quint32 DirectConnectionEncryptionEstablisher::checkPeerCertificate() const
{
    // The server that relays the handshake is not trusted: the certificate
    // must chain to the pinned CA and belong to the account being called.
    if (validateCertificate(keys_->peer.get(), {keys_->ca.get()}, {keys_->intermediate.get()}) != 0)
        return PeerCertificateInvalid;
    if (params_.peerLoginHash.isEmpty() || CallCertificates::subjectLoginHash(keys_->peer.get()) != params_.peerLoginHash)
        return PeerCertificateInvalid;
    return 0;
}

void DirectConnectionEncryptionEstablisher::processMessage(const QByteArray& payload)
{
    // One message is held, and a newer one replaces it; enterState replays it when start leaves
    // Idle.
    if (state_ == Idle) {
        heldMessage_ = payload;
        return;
    }
    if (payload.size() < 2)
        return;
    // The code is big-endian, as message writes it. Payloads too short for a code and unknown
    // codes are ignored, whereas a known code in the wrong state fails the handshake.
    const quint16 code = quint16((quint8(payload[0]) << 8) | quint8(payload[1]));
    switch (code) {
    case Hello:
        if (state_ == AwaitingHello) {
            handleHello(payload);
        } else if (state_ < Established) {
            // A Hello at the wrong moment is answered with the error before failing, so that the
            // sender learns the reason instead of waiting for its watchdog.
            sendHelloReply(UnexpectedMessage);
            fail(UnexpectedMessage);
        }
        return;
    case HelloReply:
        state_ == AwaitingHelloReply ? handleHelloReply(payload) : fail(UnexpectedMessage);
        return;
    case KeyOffer:
        state_ == AwaitingKeyOffer ? handleKeyOffer(payload) : fail(UnexpectedMessage);
        return;
    case KeyAnswer:
        state_ == AwaitingKeyAnswer ? handleKeyAnswer(payload) : fail(UnexpectedMessage);
        return;
    case StartRequest:
        fail(UnexpectedMessage);
        return;
    case Abort:
        fail(Aborted);
        return;
    default:
        return;
    }
}

// The responder's first step. The identifiers are seen from the sender's side, so the receiver
// identifier has to equal this side's own and the sender identifier the peer's. The certificate is
// checked last, and the reply goes out in every case, with 0 meaning accepted.
void DirectConnectionEncryptionEstablisher::handleHello(const QByteArray& payload)
{
    QDataStream stream(payload.mid(2));
    stream.setByteOrder(QDataStream::BigEndian);
    quint8 version = 0;
    QByteArray senderIdentifier;
    QByteArray receiverIdentifier;
    stream >> version >> senderIdentifier >> receiverIdentifier;
    quint32 result = 0;
    if (stream.status() != QDataStream::Ok || version == 0)
        result = UnexpectedMessage;
    else if (receiverIdentifier.isEmpty() || receiverIdentifier != ownIdentifier_)
        result = ReceiverIdentifierMismatch;
    else if (senderIdentifier.isEmpty() || senderIdentifier != peerIdentifier_)
        result = SenderIdentifierMismatch;
    else
        result = checkPeerCertificate();
    // Settles on the highest version both sides know: an offer of 3 becomes 1. An offered 0 has
    // been rejected above.
    params_.version = qMin<int>(version, 1);
    sendHelloReply(result);
    if (result != 0)
        fail(result);
    else
        enterState(AwaitingKeyOffer);
}

// The initiator's second step. A nonzero result is the peer's own error code and is reported
// unchanged. The peer's certificate is checked here because this side has not done so before, and
// only then is a key made and signed.
void DirectConnectionEncryptionEstablisher::handleHelloReply(const QByteArray& payload)
{
    QDataStream stream(payload.mid(2));
    stream.setByteOrder(QDataStream::BigEndian);
    quint32 result = 0;
    stream >> result;
    if (stream.status() != QDataStream::Ok)
        return fail(UnexpectedMessage);
    if (result != 0)
        return fail(result);
    if (const quint32 invalid = checkPeerCertificate())
        return fail(invalid);
    QByteArray publicKey;
    if (!makeEphemeralKey(publicKey))
        return;
    QByteArray signature;
    if (const quint32 error = sign(publicKey, signature))
        return fail(error);
    // The state changes before the message is sent, so that even an answer arriving during the
    // send finds the state that accepts it.
    enterState(AwaitingKeyAnswer);
    send(message(KeyOffer, [&](QDataStream& s) { s << publicKey << signature; }));
}

// The responder's second step. The peer's signature is verified before its key is used, and the
// own key must exist before the secret can be derived. Each step runs only while error is 0, so
// the first failure decides the code.
void DirectConnectionEncryptionEstablisher::handleKeyOffer(const QByteArray& payload)
{
    QDataStream stream(payload.mid(2));
    stream.setByteOrder(QDataStream::BigEndian);
    QByteArray peerPublicKey;
    QByteArray peerSignature;
    stream >> peerPublicKey >> peerSignature;
    quint32 error = stream.status() == QDataStream::Ok ? verify(peerPublicKey, peerSignature) : quint32(SignatureInvalid);
    QByteArray publicKey;
    QByteArray signature;
    // makeEphemeralKey reports its failure through fail, and error_ then holds the precise code.
    // Copying it makes the fail below a repeat without effect, while the empty KeyAnswer is still
    // sent to the peer.
    if (error == 0 && !makeEphemeralKey(publicKey))
        error = state_ == Failed ? error_ : quint32(EphemeralKeyFailed);
    if (error == 0 && !deriveKeyMaterial(peerPublicKey))
        error = state_ == Failed ? error_ : quint32(EphemeralKeyFailed);
    if (error == 0)
        error = sign(publicKey, signature);
    if (error != 0) {
        fail(error);
        // Empty, not null: a length of 0 on the wire.
        send(message(KeyAnswer, [](QDataStream& s) { s << QByteArray("") << QByteArray(""); }));
        return;
    }
    // Directly connected receivers get the key material before the answer leaves, hence before the
    // peer can finish its side.
    enterState(Established);
    send(message(KeyAnswer, [&](QDataStream& s) { s << publicKey << signature; }));
}

// The initiator's last step: the answer's signature covers the responder's point and the same
// curve text and call id, and deriving the key material completes the handshake without another
// message.
void DirectConnectionEncryptionEstablisher::handleKeyAnswer(const QByteArray& payload)
{
    QDataStream stream(payload.mid(2));
    stream.setByteOrder(QDataStream::BigEndian);
    QByteArray peerPublicKey;
    QByteArray peerSignature;
    stream >> peerPublicKey >> peerSignature;
    const quint32 error = stream.status() == QDataStream::Ok ? verify(peerPublicKey, peerSignature) : quint32(SignatureInvalid);
    if (error != 0)
        return fail(error);
    if (!deriveKeyMaterial(peerPublicKey))
        return fail(state_ == Failed ? error_ : quint32(EphemeralKeyFailed));
    enterState(Established);
}

// What a key message's signature covers: the curve text given to start, the
// point, the call id least significant byte first.
QByteArray DirectConnectionEncryptionEstablisher::signedData(const QByteArray& publicKey) const
{
    return params_.curveParameters + publicKey + callIdBytes(params_.callId);
}

quint32 DirectConnectionEncryptionEstablisher::sign(const QByteArray& publicKey, QByteArray& signature) const
{
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, keys_->privateKey.get()) != 1)
        return SignDigestStartFailed;
    const QByteArray data = signedData(publicKey);
    if (EVP_DigestSignUpdate(context.get(), data.constData(), data.size()) != 1)
        return SignDigestUpdateFailed;
    // The first call only asks for the maximum size. The second writes the signature and sets the
    // real length, which can be smaller, as with DER-encoded ECDSA, so the array is cut to it.
    size_t length = 0;
    if (EVP_DigestSignFinal(context.get(), nullptr, &length) != 1)
        return SignFinalFailed;
    signature.resize(int(length));
    if (EVP_DigestSignFinal(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length) != 1)
        return SignFinalFailed;
    signature.resize(int(length));
    return 0;
}

// Returns 0 for a good signature and an error code otherwise, so it must not be read as a bool.
// The key pointer is borrowed from the certificate and is not freed here.
quint32 DirectConnectionEncryptionEstablisher::verify(const QByteArray& publicKey, const QByteArray& signature) const
{
    EVP_PKEY* peerKey = X509_get0_pubkey(keys_->peer.get());
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    if (!peerKey || !context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, peerKey) != 1)
        return VerifyDigestStartFailed;
    const QByteArray data = signedData(publicKey);
    if (EVP_DigestVerifyUpdate(context.get(), data.constData(), data.size()) != 1)
        return VerifyDigestUpdateFailed;
    // Only exactly 1 is a good signature; 0 and the error values are not.
    return EVP_DigestVerifyFinal(context.get(), bytes(signature), signature.size()) == 1 ? 0 : quint32(SignatureInvalid);
}

// Generates a key pair on the given curve and returns its public point in compressed form. The
// pair stays in keys_ for deriveKeyMaterial. On false, fail has already been called with the
// reason.
bool DirectConnectionEncryptionEstablisher::makeEphemeralKey(QByteArray& publicKey)
{
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> context(EVP_PKEY_CTX_new(keys_->curve.get(), nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &key) != 1) {
        fail(EphemeralKeyFailed);
        return false;
    }
    keys_->ephemeral.reset(key);
    unsigned char* encoded = nullptr;
    const size_t length = EVP_PKEY_get1_encoded_public_key(key, &encoded);
    const QByteArray point(reinterpret_cast<const char*>(encoded), int(length));
    OPENSSL_free(encoded);
    // The compressed form: the parity of y, then x.
    if (point.size() != 65 || point[0] != '\x04') {
        fail(PublicKeyEncodingFailed);
        return false;
    }
    // The uncompressed point is 04, 32 bytes of x and 32 of y, so byte 64 is the last of y and its
    // lowest bit the parity. If it is 0x2B, y is odd and the result is 03 followed by x, 33 bytes
    // in all.
    publicKey = QByteArray(1, (quint8(point[64]) & 1) ? '\x03' : '\x02') + point.mid(1, 32);
    return true;
}

// Computes the shared secret from the own ephemeral key and the peer's point, then expands it into
// keyMaterial_ and controlCode_. It does not call fail itself; the callers turn false into an
// error code.
bool DirectConnectionEncryptionEstablisher::deriveKeyMaterial(const QByteArray& peerPublicKey)
{
    Pkey peer(EVP_PKEY_new());
    // The curve must be copied into the empty key first, because the encoded point alone does not
    // say which curve it is on.
    if (!peer || EVP_PKEY_copy_parameters(peer.get(), keys_->curve.get()) != 1
        || EVP_PKEY_set1_encoded_public_key(peer.get(), bytes(peerPublicKey), peerPublicKey.size()) != 1)
        return false;
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> context(EVP_PKEY_CTX_new(keys_->ephemeral.get(), nullptr));
    size_t length = 0;
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 || EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1
        || EVP_PKEY_derive(context.get(), nullptr, &length) != 1)
        return false;
    QByteArray secret(int(length), Qt::Uninitialized);
    if (EVP_PKEY_derive(context.get(), reinterpret_cast<unsigned char*>(secret.data()), &length) != 1)
        return false;
    secret.resize(int(length));
    // Neither key is needed after this point: signing uses the long-term private key and takes the
    // curve from the text in params_.
    keys_->ephemeral.reset();
    keys_->curve.reset();

    keyMaterial_.clear();
    if (params_.version >= 1) {
        // Each round hashes the secret with one more byte, 0 to 5, behind it, giving 6 × 32 = 192
        // bytes. With a version below 1 the material stays empty and the size check rejects it.
        for (char i = 0; i < 6; ++i)
            keyMaterial_ += QCryptographicHash::hash(secret + QByteArray(1, i), QCryptographicHash::Sha256);
    }
    secret.fill('\0');
    if (keyMaterial_.size() != kKeyMaterialSize)
        return false;
    const QByteArray digest = QCryptographicHash::hash(keyMaterial_, QCryptographicHash::Md5);
    // The first digest byte is the low one: a digest starting with 34 12 gives 0x1234. Both sides
    // get the same code because it depends on the key material alone.
    controlCode_ = quint16(quint8(digest[0]) | (quint8(digest[1]) << 8));
    return true;
}

// Each waiting state has its own error code, so the report shows which message never came. In
// other states a late timeout does nothing.
void DirectConnectionEncryptionEstablisher::onWatchDogTimerTimeout()
{
    switch (state_) {
    case AwaitingHello:
        fail(NoHello);
        break;
    case AwaitingHelloReply:
        fail(NoHelloReply);
        break;
    case AwaitingKeyOffer:
        fail(NoKeyOffer);
        break;
    case AwaitingKeyAnswer:
        fail(NoKeyAnswer);
        break;
    default:
        break;
    }
}
