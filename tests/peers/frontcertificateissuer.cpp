/*
 * Plays the certificate part of a front server in two steps. The first packet brings two signing
 * requests, which are checked and stored under a request id; the second redeems that id for two
 * certificates from the test authority. Refused requests are stored as well, with the problems
 * found, so a test can see why. The hook into the peer is its script, whose existing packet
 * handler is wrapped and still runs first.
 */
#include "peers/frontcertificateissuer.h"

#include "peers/frontloginresponder.h"
#include "peers/frontpeercursor.h"
#include "peers/frontpeermessagebytes.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

FrontCertificateIssuer::FrontCertificateIssuer(FrontServerPeer* peer, const TestCertificateAuthority* ca,
                                               FrontLoginResponder* logins)
    : QObject(peer)
    , ca_(ca)
    , logins_(logins)
{
    const FrontServerPeer::Script previous = peer->script();
    FrontServerPeer::Script script = previous;
    // The earlier script is captured by value, so its handler stays callable after the peer's
    // script is replaced.
    script.onPacket = [this, previous](FrontPeerSession* session, const FrontPeerPacket& packet) {
        if (previous.onPacket)
            previous.onPacket(session, packet);
        onPacket(session, packet);
    };
    peer->setScript(script);
}

void FrontCertificateIssuer::setNextSerials(quint64 login, quint64 encryption)
{
    // Only starting points: each certificate pair issued moves both on by one.
    nextLoginSerial_ = login;
    nextEncryptionSerial_ = encryption;
}

QByteArray FrontCertificateIssuer::certReqResultBody(quint64 opaque, quint64 result, quint64 reqId)
{
    return FrontPeerMessageBytes().i64(qint64(opaque)).i64(qint64(result)).i64(qint64(reqId)).data();
}

QByteArray FrontCertificateIssuer::certMakeResultBody(quint64 opaque, quint64 result, qint64 value,
                                                      const QList<QByteArray>& encryptionCertificates,
                                                      const QList<QByteArray>& loginCertificates)
{
    FrontPeerMessageBytes bytes;
    bytes.i64(qint64(opaque)).i64(qint64(result)).i64(value);
    // Each list is a 32-bit count followed by its certificates, encryption before login. A refusal
    // has two empty lists, so just two zero counts.
    for (const QList<QByteArray>* list : {&encryptionCertificates, &loginCertificates}) {
        bytes.i32(qint32(list->size()));
        for (const QByteArray& certificate : *list)
            bytes.bytes(certificate);
    }
    return bytes.data();
}

// Problems are collected instead of stopping at the first, so one request can report both a bad
// signature and a wrong key. Only an unreadable request ends early.
void FrontCertificateIssuer::checkRequest(const QByteArray& pem, bool loginKey, QStringList* problems) const
{
    const QString which = loginKey ? QStringLiteral("login request") : QStringLiteral("encryption request");
    // The BIO reads the caller's bytes in place, without a copy. The OpenSSL free functions used
    // here accept null, so failed steps need no branches.
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    X509_REQ* request = bio ? PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    // The key still belongs to the request, so it is not freed on its own and the request is freed
    // last.
    EVP_PKEY* key = request ? X509_REQ_get0_pubkey(request) : nullptr;
    if (!key) {
        *problems << which + QStringLiteral(" unreadable");
        X509_REQ_free(request);
        return;
    }
    // A request is signed with its own key, which shows that the sender holds the private half.
    if (X509_REQ_verify(request, key) != 1)
        *problems << which + QStringLiteral(" signature");
    if (loginKey) {
        char curve[64] = {};
        size_t length = 0;
        // OpenSSL's name for P-256 is prime256v1.
        if (EVP_PKEY_base_id(key) != EVP_PKEY_EC
            || EVP_PKEY_get_utf8_string_param(key, "group", curve, sizeof curve, &length) != 1
            || QByteArray(curve) != "prime256v1")
            *problems << which + QStringLiteral(" key is not P-256");
    } else {
        // OpenSSL allocates the number and leaves it to the caller to free. It stays null if an
        // earlier condition fails.
        BIGNUM* exponent = nullptr;
        const bool rsa = EVP_PKEY_base_id(key) == EVP_PKEY_RSA && EVP_PKEY_get_bits(key) == 2048
                         && EVP_PKEY_get_bn_param(key, "e", &exponent) == 1 && BN_get_word(exponent) == 65537;
        BN_free(exponent);
        if (!rsa)
            *problems << which + QStringLiteral(" key is not RSA-2048 with exponent 65537");
    }
    X509_REQ_free(request);
}

void FrontCertificateIssuer::onPacket(FrontPeerSession* session, const FrontPeerPacket& packet)
{
    if (packet.command == 0x0820) {
        FrontPeerCursor cursor(packet.body);
        Request request;
        request.opaque = cursor.u64();
        request.encryptionRequestPem = cursor.bytes();
        request.loginRequestPem = cursor.bytes();
        if (!cursor.atEnd())
            request.problems << QStringLiteral("body of %1 bytes").arg(packet.body.size());
        // Without an account lookup, the sign-in check is skipped.
        if (accountOf_ && accountOf_(session).isEmpty())
            request.problems << QStringLiteral("session not signed in");
        checkRequest(request.loginRequestPem, true, &request.problems);
        checkRequest(request.encryptionRequestPem, false, &request.problems);
        // Refused requests use up an id too, though the answer gives them 0, so accepted ids can
        // have gaps.
        const quint64 reqId = nextRequestId_++;
        const bool accepted = request.problems.isEmpty();
        requests_.append(request);
        // Stores an index, which stays right as the list grows.
        if (accepted)
            requestsById_.insert(reqId, requests_.size() - 1);
        session->send(0x8820, certReqResultBody(request.opaque, accepted ? 0 : Refused, accepted ? reqId : 0));
        return;
    }
    if (packet.command == 0x0821) {
        FrontPeerCursor cursor(packet.body);
        const quint64 opaque = cursor.u64();
        const quint64 reqId = cursor.u64();
        if (!cursor.atEnd() || !requestsById_.contains(reqId) || (accountOf_ && accountOf_(session).isEmpty())) {
            session->send(0x8821, certMakeResultBody(opaque, Refused, 0, {}, {}));
            return;
        }
        // Taking the id out makes it good for one use; a second attempt is refused as unknown.
        const Request& request = requests_.at(requestsById_.take(reqId));
        Issued issued;
        issued.loginSerial = nextLoginSerial_++;
        issued.encryptionSerial = nextEncryptionSerial_++;
        const QString commonName = accountOf_ ? accountOf_(session) : QString();
        // The override lasts for one issue and covers both certificates. Zero days still counts as
        // set, and the extra seconds apply only along with it.
        const int validDays = nextValidDays_.value_or(validDays_);
        const long extraSeconds = nextValidDays_ ? nextExtraSeconds_ : 0;
        nextValidDays_.reset();
        issued.loginCertificatePem =
            ca_->issueFromRequest(request.loginRequestPem, issued.loginSerial, commonName, validDays, extraSeconds);
        issued.encryptionCertificatePem = ca_->issueFromRequest(request.encryptionRequestPem, issued.encryptionSerial,
                                                                commonName, validDays, extraSeconds);
        issued_.append(issued);
        // Registered before the answer goes out, so the client can log in with the certificate as
        // soon as it has it.
        if (logins_)
            logins_->registerCertificate(issued.loginSerial, issued.loginCertificatePem);
        session->send(0x8821, certMakeResultBody(opaque, 0, qint64(issued.loginSerial),
                                                 {issued.encryptionCertificatePem}, {issued.loginCertificatePem}));
    }
}
