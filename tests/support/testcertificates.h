#pragma once

// Keys and X.509 certificates made at test time with OpenSSL directly, for the
// tests of certificate handling and key wrapping.

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace TestCertificates {

struct PkeyDeleter { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct X509Deleter { void operator()(X509* p) const { X509_free(p); } };
using KeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using CertPtr = std::unique_ptr<X509, X509Deleter>;

KeyPtr makeEcKey(const char* curve = "prime256v1");
KeyPtr makeRsaKey(int bits = 2048);
// An EC key pair on prime256v1 from a fixed private scalar (big-endian).
KeyPtr ecKeyFromScalar(const unsigned char* scalar, size_t length);
KeyPtr privateKeyFromPem(const QByteArray& pem);

struct CertificateFields
{
    QByteArray commonName = "device";
    QByteArray subjectSerialNumber;  // hex text; none when empty
    long serial = 1;
    QByteArray serialBytes;          // big-endian serial; replaces `serial` when set
    long notBeforeSeconds = -3600;   // relative to now, or to `base`
    long notAfterSeconds = 86400;
    qint64 base = 0;                 // seconds since 1970 (UTC); now when 0
    bool isCa = false;
    const char* keyUsage = nullptr;  // e.g. "keyCertSign,cRLSign"
    bool subjectKeyId = true;
};

// Signed by `issuerKey` with `issuer` as issuer, or self-signed when both are
// null.
CertPtr makeCertificate(EVP_PKEY* key, const CertificateFields& fields, X509* issuer = nullptr,
                        EVP_PKEY* issuerKey = nullptr);

QByteArray toPem(X509* certificate);
QByteArray privateKeyPem(EVP_PKEY* key);

}  // namespace TestCertificates
