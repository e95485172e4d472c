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

    explicit TestCertificateAuthority(const QString& commonName);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    bool isValid() const { return key_ != nullptr && certificate_ != nullptr; }
    QByteArray certificatePem() const;

    // A server certificate for the given DNS names and IP addresses.
    Issued issueServerCertificate(const QStringList& dnsNames, const QStringList& ipAddresses) const;

private:
    void* key_ = nullptr;          // EVP_PKEY
    void* certificate_ = nullptr;  // X509
};
