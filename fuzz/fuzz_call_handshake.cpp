// The key agreement's messages as a peer may send them, into a started
// establisher whose certificates are made once at start-up. The first byte
// picks the side (callee or caller); then each message is a length byte and
// that many bytes.
#include "support/fuzzapplication.h"
#include "support/manualcallclock.h"

#include "core/network/calls/directconnectionencryptionestablisher.h"
#include "core/network/calls/directconnectionsignaltransportprotocolimpl.h"
#include "core/network/calls/directconnectionsinternalobjectinterface.h"
#include "core/utils/certificateutils.h"

#include <QCryptographicHash>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace {

class QuietOwner : public DirectConnectionsInternalObjectInterface
{
public:
    void sequentialPacketReceived(const QByteArray&) override {}
    void sendPacket(const QByteArray&) override {}
};

QByteArray pemOf(X509* certificate)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, int(length));
    BIO_free(bio);
    return pem;
}

X509* certificateFor(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long serial, const char* login)
{
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("fuzz"), -1, -1, 0);
    if (login) {
        X509_NAME_add_entry_by_NID(name, NID_description, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(login), -1, -1, 0);
    }
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
    const char* constraints = login ? "CA:FALSE" : "critical,CA:TRUE";
    for (const auto& [nid, value] : {std::make_pair(NID_basic_constraints, constraints),
                                     std::make_pair(NID_subject_key_identifier, "hash"),
                                     std::make_pair(NID_key_usage, login ? "digitalSignature" : "keyCertSign")}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256());
    return certificate;
}

EncryptionEstablisherParams gCallee;
EncryptionEstablisherParams gCaller;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startFuzzApplication(argc, argv);
    EVP_PKEY* caKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "prime256v1");
    X509* ca = certificateFor(caKey, nullptr, nullptr, 1, nullptr);
    EVP_PKEY* intermediateKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "prime256v1");
    X509* intermediate = certificateFor(intermediateKey, ca, caKey, 2, nullptr);
    unsigned char* der = nullptr;
    const int derLength = i2d_X509(intermediate, &der);
    const QByteArray intermediateDer(reinterpret_cast<const char*>(der), derLength);
    OPENSSL_free(der);
    QByteArray keys[2];
    QByteArray certificates[2];
    const char* logins[2] = {"callee@example.org", "caller@example.org"};
    for (int i = 0; i < 2; ++i) {
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "prime256v1");
        X509* certificate = certificateFor(key, intermediate, intermediateKey, 10 + i, logins[i]);
        keys[i] = CertificateUtils::privateKeyToPem(key);
        certificates[i] = pemOf(certificate);
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    for (int i = 0; i < 2; ++i) {
        EncryptionEstablisherParams& p = i == 0 ? gCallee : gCaller;
        p.callId = 42;
        p.initiator = i == 0;
        p.privateKey = keys[i];
        p.ownCertificate = certificates[i];
        p.peerCertificate = certificates[1 - i];
        p.curveParameters = CertificateUtils::ecParametersPem();
        p.intermediateCertificate = intermediateDer;
        p.caCertificate = pemOf(ca);
        p.peerLoginHash = QCryptographicHash::hash(logins[1 - i], QCryptographicHash::Sha256);
    }
    X509_free(intermediate);
    X509_free(ca);
    EVP_PKEY_free(intermediateKey);
    EVP_PKEY_free(caKey);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    ManualCallClock clock;
    QuietOwner owner;
    auto transport = std::make_shared<DirectConnectionSignalTransportProtocolImpl>(&owner, clock.source());
    DirectConnectionEncryptionEstablisher establisher(transport, clock.source());
    establisher.start(data[0] % 2 ? gCallee : gCaller);
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, int(size) - 1);
    for (int offset = 0; offset < bytes.size();) {
        const int length = quint8(bytes[offset++]);
        establisher.processMessage(bytes.mid(offset, length));
        offset += length;
    }
    return 0;
}
