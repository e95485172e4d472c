#pragma once

#include "core/api/calls/call_end_point.h"
#include "core/network/calls/calltimesource.h"

#include <QByteArray>
#include <QObject>

#include <memory>

class DirectConnectionSignalTransportProtocolImpl;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

// What the key agreement starts from: the call, which side opens it (the
// callee), the protocol version, and the certificates and keys: PEM but for
// the intermediate certificate, which is DER. The peer's login hash is the
// call's end point: the peer certificate must be that account's.
struct EncryptionEstablisherParams
{
    CallId callId = 0;
    bool initiator = false;
    int version = 1;
    QByteArray peerCertificate;
    QByteArray privateKey;
    QByteArray ownCertificate;
    QByteArray curveParameters;
    QByteArray intermediateCertificate;
    QByteArray caCertificate;
    QByteArray peerLoginHash;
};

// The end-to-end key agreement of a one-to-one call over the reliable signal
// transport: both peers prove the account certificates the server announced
// (subject key identifiers, the chain to the pinned CA, the account bound to
// the call's end point), exchange ephemeral P-256 keys signed with their
// account keys and expand the ECDH secret into 192 bytes of key material.
// States only move up; a watchdog ends a stalled handshake.
class DirectConnectionEncryptionEstablisher : public QObject
{
    Q_OBJECT

public:
    enum State : int {
        Idle = 0,
        AwaitingHello = 2,
        AwaitingHelloReply = 3,
        AwaitingKeyOffer = 4,
        AwaitingKeyAnswer = 5,
        Established = 6,
        Failed = 7,
    };
    enum MessageCode : quint16 {
        Hello = 200,
        HelloReply = 201,
        StartRequest = 205,
        KeyOffer = 208,
        KeyAnswer = 209,
        Abort = 300,
    };
    enum Error : quint32 {
        MissingInput = 0,
        PeerCertificateInvalid = 0x10000001,
        ReceiverIdentifierMismatch = 0x10000002,
        SenderIdentifierMismatch = 0x10000003,
        EphemeralKeyFailed = 0x10000004,
        CurveUnreadable = 0x10000005,
        PrivateKeyUnreadable = 0x10000006,
        SignatureInvalid = 0x10000007,
        SignDigestStartFailed = 0x10000009,
        SignDigestUpdateFailed = 0x1000000A,
        SignFinalFailed = 0x1000000B,
        VerifyDigestStartFailed = 0x1000000C,
        VerifyDigestUpdateFailed = 0x1000000D,
        OwnCertificateUnreadable = 0x1000000E,
        CaCertificateUnreadable = 0x1000000F,
        IntermediateCertificateUnreadable = 0x10000010,
        PeerCertificateUnreadable = 0x10000011,
        PublicKeyEncodingFailed = 0x10000012,
        UnexpectedMessage = 0x00020000,
        Aborted = 0x00020001,
        NoHelloReply = 0x80000001,
        NoKeyAnswer = 0x80000002,
        NoHello = 0x80000004,
        NoKeyOffer = 0x80000005,
    };
    static constexpr int kKeyMaterialSize = 192;
    static constexpr int kLongWatchdogMs = 15000;
    static constexpr int kShortWatchdogMs = 5000;

    explicit DirectConnectionEncryptionEstablisher(std::weak_ptr<DirectConnectionSignalTransportProtocolImpl> transport,
                                                   CallTimeSource time = CallTimeSource::system(),
                                                   QObject* parent = nullptr);
    ~DirectConnectionEncryptionEstablisher() override;

    void start(const EncryptionEstablisherParams& params);
    void processMessage(const QByteArray& payload);
    State state() const { return state_; }

signals:
    void callbackConnectionEstablised(CallId callId, const QByteArray& sharedKey, quint16 controlCode);
    void callbackHandshakingError(CallId callId, quint32 errorCode);

public slots:
    void onWatchDogTimerTimeout();

private:
    struct Keys;

    void enterState(State state);
    void fail(quint32 error);
    void send(const QByteArray& message);
    void sendHelloReply(quint32 result);
    bool readInputs();
    quint32 checkPeerCertificate() const;
    void handleHello(const QByteArray& payload);
    void handleHelloReply(const QByteArray& payload);
    void handleKeyOffer(const QByteArray& payload);
    void handleKeyAnswer(const QByteArray& payload);
    QByteArray signedData(const QByteArray& publicKey) const;
    // Signs our ephemeral public key; 0 or the error.
    quint32 sign(const QByteArray& publicKey, QByteArray& signature) const;
    quint32 verify(const QByteArray& publicKey, const QByteArray& signature) const;
    bool makeEphemeralKey(QByteArray& publicKey);
    bool deriveKeyMaterial(const QByteArray& peerPublicKey);

    std::weak_ptr<DirectConnectionSignalTransportProtocolImpl> transport_;
    std::unique_ptr<CallTimer> watchdog_;
    std::unique_ptr<Keys> keys_;
    QByteArray heldMessage_;
    State state_ = Idle;
    quint32 error_ = 0;
    EncryptionEstablisherParams params_;
    QByteArray keyMaterial_;
    quint16 controlCode_ = 0;
    QByteArray ownIdentifier_;
    QByteArray peerIdentifier_;
};
