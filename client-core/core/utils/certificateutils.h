#pragma once

// Device certificates: key pairs with signing requests, PEM forms, the fields
// devices and users are identified by, and verification against a trusted
// list. Stateless; safe from any thread.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace CertificateUtils {

// Status values of the request builders.
enum CsrStatus : int {
    CsrOk = 0,
    CsrKeyFailed = -1,          // unknown curve, or the key could not be generated
    CsrRequestFailed = -4,      // the request object could not be created
    CsrPublicKeyFailed = -5,    // the public key could not be set
    CsrSubjectFailed = -6,      // the subject could not be built
    CsrSigningFailed = -7,      // the extensions could not be added or the request not be signed
};

// A new key (EC prime256v1 / RSA 2048) and a signed request for it, both as
// PEM; an output is empty when its object was not made.
void generateEcCsr(quint64 id, const QString& description, QByteArray& privateKeyPem, QByteArray& requestPem);
void generateRsaCsr(quint64 id, const QString& description, QByteArray& privateKeyPem, QByteArray& requestPem);

// The builders behind them. `curveId` is an OpenSSL curve NID (0 for
// prime256v1), `keyBits` the RSA size (0 for 2048). On return the caller owns
// whatever was made, also on failure.
int makeEcCsr(const QString& description, const QByteArray& idText, int curveId, EVP_PKEY** key, X509_REQ** request);
int makeRsaCsr(const QString& description, const QByteArray& idText, int keyBits, EVP_PKEY** key,
               X509_REQ** request);

// Unencrypted PKCS#8 PEM; empty for no key or on failure.
QByteArray privateKeyToPem(EVP_PKEY* key);
// "NEW CERTIFICATE REQUEST" PEM; empty for no request or on failure.
QByteArray csrToPem(X509_REQ* request);

// The "EC PARAMETERS" PEM block of prime256v1.
QByteArray ecParametersPem();

// The built-in CA certificate as PEM. Defined with the deployment values in
// the network layer (core/network/serverendpoint.h).
QByteArray rootCaCertificate();

using X509Ptr = std::shared_ptr<X509>;

// A certificate that is freed with its last reference; empty when the text is
// no PEM certificate.
X509Ptr x509FromPem(const QByteArray& pem);

// Parses only a text that begins with the certificate PEM boundary. On success
// the caller owns *certificate and frees it with X509_free.
bool readPemCertificate(const QByteArray& pem, X509** certificate);

// The low 64 bits of the serial number; 0 when there is none.
quint64 certificateSerialNumber(const X509* certificate);
// The subject's serialNumber attribute read as hexadecimal; 0 when absent or
// not a number.
quint64 subjectSerialNumber(const X509* certificate);
// The subject's commonName as UTF-8; empty when absent.
QByteArray subjectCommonName(const X509* certificate);
// The subjectKeyIdentifier octets; empty when absent.
QByteArray subjectKeyId(const X509* certificate);
QDateTime certificateNotBefore(const X509* certificate);
QDateTime certificateNotAfter(const X509* certificate);

// UTCTime or GeneralizedTime as a UTC date-time; invalid for any other form.
QDateTime asn1TimeToDateTime(const ASN1_TIME* time);

}  // namespace CertificateUtils

// 0 when the certificate verifies through the chain certificates to one of
// the trusted certificates (signatures, validity dates, the issuers' basic
// constraints and key usage); the OpenSSL verification error otherwise.
int validateCertificate(X509* certificate, const QList<X509*>& trusted, const QList<X509*>& chain);
