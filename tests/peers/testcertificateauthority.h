#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A certificate authority made at test time (P-256 keys, nothing kept on disk)
// and the server certificates it issues.
class TestCertificateAuthority
{
public:
    struct Issued
    {
        QByteArray certificatePem;
        QByteArray privateKeyPem;
    };

    explicit TestCertificateAuthority(const QString& commonName, int validDays = 1);
    // The authority kept from an earlier run (invalid when either text does
    // not read or the key is not the certificate's).
    TestCertificateAuthority(const QByteArray& certificatePem, const QByteArray& privateKeyPem);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    bool isValid() const { return key_ != nullptr && certificate_ != nullptr; }
    QByteArray certificatePem() const;
    QByteArray privateKeyPem() const;

    // A server certificate for the given DNS names and IP addresses.
    Issued issueServerCertificate(const QStringList& dnsNames, const QStringList& ipAddresses) const;
    // A device's login certificate: the given serial number and the subject
    // attribute serialNumber (the device hash in hexadecimal).
    Issued issueLoginCertificate(quint64 serial, const QString& subjectSerialNumber) const;

    // A certificate for the key of a signing request (PEM) that verifies
    // with that key: the given serial number, the request's subject (its
    // serialNumber attribute kept), digitalSignature for an EC key and
    // keyEncipherment for an RSA key. Empty when the request does not verify.
    // A commonName given replaces the request's. Valid for validDays and
    // extraSeconds more.
    QByteArray issueFromRequest(const QByteArray& requestPem, quint64 serial, const QString& commonName = QString(),
                                int validDays = 1, long extraSeconds = 0) const;

    // Whether the certificate was issued by this authority and the signature
    // is its key's ECDSA signature over the SHA-256 digest of data; serial
    // gets the certificate's serial number (its last 8 bytes).
    struct SignatureCheck
    {
        bool issuedHere = false;
        bool signatureValid = false;
        quint64 serial = 0;
    };
    SignatureCheck checkSignature(const QByteArray& certificatePem, const QByteArray& data,
                                  const QByteArray& signature) const;

    // The subject key identifier of a certificate (PEM); empty without one.
    static QByteArray subjectKeyId(const QByteArray& certificatePem);

private:
    void* key_ = nullptr;          // EVP_PKEY
    void* certificate_ = nullptr;  // X509
};
