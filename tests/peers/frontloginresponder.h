#pragma once

#include "peers/frontpeerlogin.h"
#include "peers/frontserverpeer.h"
#include "peers/testcertificateauthority.h"

#include <QHash>
#include <QStringList>
#include <QObject>

// The front server's side of signing in and continuing sessions: sends each
// new session a fresh nonce, checks both login packets field by field against
// the protocol (and the certificate login's signature over the nonce with a
// certificate of the test CA), and answers with the scripted result. A login
// that fails a check is answered with the refusal "certificate not found".
class FrontLoginResponder : public QObject
{
    Q_OBJECT

public:
    static constexpr quint64 LoginOpaque = 0xA5A5A5A5A5A5A5A5ull;
    static constexpr quint64 Refused = 0x4000000500000015ull;

    struct Answer
    {
        bool send = true;
        quint64 result = 0;
        QByteArray token = "smapi-token";
        bool withOptionalData = false;
        QByteArray optionalData;
        quint8 deviceCount = 1;
        qint64 serverTimeMs = 0;  // 0: the peer's clock now
        QByteArray textMark = "mark";
        int delayMs = 0;
    };
    struct ContinueAnswer
    {
        bool send = true;
        quint64 result = 0;
        qint32 sessionState = 1;
        int delayMs = 0;
    };
    struct Login
    {
        quint16 command = 0;
        QByteArray nonce;
        FrontPeerLogin fields;
        TestCertificateAuthority::SignatureCheck signature;
        // Empty when every field is as the protocol lays it out.
        QStringList problems;
    };

    FrontLoginResponder(FrontServerPeer* peer, const TestCertificateAuthority* ca);

    // The certificates the server knows, by serial number.
    void registerCertificate(quint64 serial, const QByteArray& certificatePem);
    // The proof the password login must carry.
    void setExpectedPasswordProof(const QByteArray& proof) { expectedProof_ = proof; }
    void setSendNonce(bool send) { sendNonce_ = send; }
    void setAnswer(const Answer& answer) { answer_ = answer; }
    void setContinueAnswer(const ContinueAnswer& answer) { continueAnswer_ = answer; }

    const QList<Login>& logins() const { return logins_; }
    // The opaques of the session continuations received, in order.
    const QList<quint64>& continueOpaques() const { return continueOpaques_; }

    static QByteArray nonceBody(const QByteArray& nonce);
    static QByteArray loginResultBody(quint64 opaque, const Answer& answer);
    static QByteArray continueResultBody(quint64 opaque, quint64 result, qint32 sessionState);

private:
    // What a deployment keeps between runs is read and written there.
    friend class LoopbackDeploymentState;

    void onEncrypted(FrontPeerSession* session);
    void onPacket(FrontPeerSession* session, const FrontPeerPacket& packet);
    void checkCommon(const FrontPeerLogin& login, qint32 flags, QStringList* problems) const;
    void checkEmbedded(const FrontPeerLogin& login, QStringList* problems) const;

    FrontServerPeer* peer_;
    const TestCertificateAuthority* ca_;
    QHash<quint64, QByteArray> certificates_;
    QHash<FrontPeerSession*, QByteArray> nonces_;
    QByteArray expectedProof_;
    bool sendNonce_ = true;
    Answer answer_;
    ContinueAnswer continueAnswer_;
    QList<Login> logins_;
    QList<quint64> continueOpaques_;
};
