#include "support/fuzzcallpki.h"

#include "core/utils/certificateutils.h"

#include <QCryptographicHash>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace {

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
    // A strict chain check wants the issuer's key named in every certificate
    // below the root.
    if (issuer) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_authority_key_identifier, "keyid:always");
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256());
    return certificate;
}

QByteArray derOf(X509* certificate)
{
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
        return {};
    const QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

}  // namespace

const FuzzCallPki& FuzzCallPki::instance()
{
    static const FuzzCallPki pki;
    return pki;
}

FuzzCallPki::FuzzCallPki()
{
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
        if (i == 1)
            callerDer_ = derOf(certificate);
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    for (int i = 0; i < 2; ++i) {
        EncryptionEstablisherParams& p = i == 0 ? callee : caller;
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
}

bool FuzzCallPki::isCallerCertificate(const QByteArray& pem) const
{
    const auto certificate = CertificateUtils::x509FromPem(pem);
    return certificate && derOf(certificate.get()) == callerDer_;
}
