#pragma once

// Certificates of calls made at test time: a CA, an intermediate and login
// certificates below it, EC P-256 (or RSA-2048 for encryption), with a subject key identifier and the
// login as the subject's description, as the signing requests put it.
// Header-only.

#include "core/utils/certificateutils.h"
#include "support/testcertificates.h"

#include <QCryptographicHash>

#include <openssl/objects.h>
#include <openssl/x509.h>

namespace CallPki {

using namespace TestCertificates;

inline QByteArray sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

struct Account
{
    KeyPtr key;
    CertPtr certificate;
    QByteArray certificatePem;
    QByteArray keyPem;
    QByteArray loginHash;
    QByteArray identifier;
};

struct TestPki
{
    TestPki()
    {
        caKey = makeEcKey();
        CertificateFields caFields;
        caFields.commonName = "Test CA";
        caFields.isCa = true;
        caFields.keyUsage = "critical,keyCertSign,cRLSign";
        ca = makeCertificate(caKey.get(), caFields);
        intermediateKey = makeEcKey();
        CertificateFields intermediateFields = caFields;
        intermediateFields.commonName = "Test intermediate";
        intermediateFields.serial = 2;
        intermediate = makeCertificate(intermediateKey.get(), intermediateFields, ca.get(), caKey.get());
        unsigned char* der = nullptr;
        const int length = i2d_X509(intermediate.get(), &der);
        intermediateDer = QByteArray(reinterpret_cast<const char*>(der), length);
        OPENSSL_free(der);
        caPem = toPem(ca.get());
    }

    // rsa: an RSA-2048 key, as the encryption certificates carry.
    Account account(const QByteArray& login, long serial, bool rsa = false)
    {
        Account a;
        a.key = rsa ? makeRsaKey(2048) : makeEcKey();
        CertificateFields fields;
        fields.commonName = "1";
        fields.serial = serial;
        fields.keyUsage = "digitalSignature";
        a.certificate = makeCertificate(a.key.get(), fields, intermediate.get(), intermediateKey.get());
        X509_NAME_add_entry_by_NID(X509_get_subject_name(a.certificate.get()), NID_description, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(login.constData()), login.size(), -1, 0);
        X509_sign(a.certificate.get(), intermediateKey.get(), EVP_sha256());
        a.certificatePem = toPem(a.certificate.get());
        a.keyPem = privateKeyPem(a.key.get());
        a.loginHash = sha256(login.toLower());
        a.identifier = CertificateUtils::subjectKeyId(a.certificate.get());
        return a;
    }

    KeyPtr caKey;
    CertPtr ca;
    KeyPtr intermediateKey;
    CertPtr intermediate;
    QByteArray intermediateDer;
    QByteArray caPem;
};

inline TestPki& pki()
{
    static TestPki shared;
    return shared;
}

}  // namespace CallPki
