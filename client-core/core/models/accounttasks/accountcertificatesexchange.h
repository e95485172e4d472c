#pragma once

#include "core/network/certmakeresultparams.h"

#include <QByteArray>
#include <QString>

class FrontendConnectionInterface;
class LocalAccountStorageInterface;

// The certificate half of a sign-in and of a renewal: two new key pairs (EC
// P-256 for the login, RSA-2048 for encryption), their signing requests, the
// certificates the server makes for them, and the stored result. Answers
// count only with the opaque sent for them.
class AccountCertificatesExchange
{
public:
    AccountCertificatesExchange() = default;
    AccountCertificatesExchange(const AccountCertificatesExchange&) = delete;
    AccountCertificatesExchange& operator=(const AccountCertificatesExchange&) = delete;
    ~AccountCertificatesExchange();

    // Makes the key pairs and posts both requests under a fresh opaque; false
    // (nothing posted) when a key or request could not be made.
    bool requestCertificates(FrontendConnectionInterface* connection, qint64 deviceHash, const QString& login);
    bool isCertReqAnswer(quint64 opaque) const { return certReqOpaque_ != 0 && opaque == certReqOpaque_; }

    // Posts the making of the requested certificates under a fresh opaque.
    void requestMaking(FrontendConnectionInterface* connection, quint64 reqId);
    bool isCertMakeAnswer(quint64 opaque) const { return certMakeOpaque_ != 0 && opaque == certMakeOpaque_; }

    // Takes the first certificate of each list; false when one is missing or
    // does not belong to the key made for it.
    bool takeCertificates(const CertMakeResultParams& params);

    bool store(LocalAccountStorageInterface* storage) const;

    // Later answers to the requests sent so far are not taken.
    void forgetRequests();

    const QByteArray& loginPrivKey() const { return loginPrivKey_; }
    const QByteArray& encPrivKey() const { return encPrivKey_; }
    const QByteArray& loginCert() const { return loginCert_; }
    const QByteArray& encCert() const { return encCert_; }
    qint64 reqId() const { return reqId_; }

private:
    QByteArray loginPrivKey_;
    QByteArray encPrivKey_;
    qint64 reqId_ = 0;
    QByteArray encCert_;
    QByteArray loginCert_;
    quint64 certReqOpaque_ = 0;
    quint64 certMakeOpaque_ = 0;
};
