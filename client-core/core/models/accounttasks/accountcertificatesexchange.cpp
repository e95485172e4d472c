/*
 * Carries two key pairs from their making to the storage. The calls build on each other:
 * requestCertificates makes the keys, requestMaking notes the request id, takeCertificates checks
 * what came back against the keys, and store writes keys, certificates and id together. Two opaque
 * numbers mark which answer is awaited, with 0 for none.
 */
#include "core/models/accounttasks/accountcertificatesexchange.h"

#include "core/models/accounttasks/accounttaskhelpers.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/storages/localaccountstorageinterface.h"
#include "core/utils/certificateutils.h"
#include "core/utils/secretbytes.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

bool accountCertificateFitsKey(const QByteArray& certificatePem, const QByteArray& privateKeyPem)
{
    const CertificateUtils::X509Ptr certificate = CertificateUtils::x509FromPem(certificatePem);
    if (!certificate)
        return false;
    // The BIO only reads the caller's bytes and does not copy them, so privateKeyPem must outlive
    // it. Both free calls below accept null, so a failed step needs no branch of its own.
    BIO* bio = BIO_new_mem_buf(privateKeyPem.constData(), privateKeyPem.size());
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    const bool fits = key && X509_check_private_key(certificate.get(), key) == 1;
    EVP_PKEY_free(key);
    return fits;
}

}  // namespace

AccountCertificatesExchange::~AccountCertificatesExchange()
{
    CoreApi::releaseSecret(loginPrivKey_);
    CoreApi::releaseSecret(encPrivKey_);
}

bool AccountCertificatesExchange::requestCertificates(FrontendConnectionInterface* connection, qint64 deviceHash,
                                                      const QString& login)
{
    // The pair of an earlier start is not used again.
    CoreApi::releaseSecret(loginPrivKey_);
    CoreApi::releaseSecret(encPrivKey_);
    QByteArray loginRequest;
    QByteArray encRequest;
    CertificateUtils::generateEcCsr(quint64(deviceHash), login, loginPrivKey_, loginRequest);
    CertificateUtils::generateRsaCsr(quint64(deviceHash), login, encPrivKey_, encRequest);
    // An answer still due for an earlier making must not be matched with the new keys.
    certMakeOpaque_ = 0;
    if (loginPrivKey_.isEmpty() || loginRequest.isEmpty() || encPrivKey_.isEmpty() || encRequest.isEmpty()) {
        certReqOpaque_ = 0;
        return false;
    }
    const quint64 opaque = connection->nextOpaque();
    certReqOpaque_ = opaque;
    AccountTasks::post(connection,
                       [opaque, loginRequest, encRequest](FrontendConnectionInterface* c) {
                           c->sendCertReq(opaque, loginRequest, encRequest);
                       },
                       "sendCertReq");
    return true;
}

void AccountCertificatesExchange::requestMaking(FrontendConnectionInterface* connection, quint64 reqId)
{
    reqId_ = qint64(reqId);
    // The request step is over, so a repeated answer to it no longer counts.
    certReqOpaque_ = 0;
    const quint64 opaque = connection->nextOpaque();
    certMakeOpaque_ = opaque;
    AccountTasks::post(connection, [opaque, reqId](FrontendConnectionInterface* c) { c->sendCertMake(opaque, reqId); },
                       "sendCertMake");
}

bool AccountCertificatesExchange::takeCertificates(const CertMakeResultParams& params)
{
    // For an empty list value(0) gives an empty array, which the test below refuses.
    loginCert_ = params.loginCertificates.value(0);
    encCert_ = params.encryptionCertificates.value(0);
    return !loginCert_.isEmpty() && !encCert_.isEmpty() && accountCertificateFitsKey(loginCert_, loginPrivKey_)
           && accountCertificateFitsKey(encCert_, encPrivKey_);
}

// Call it only after takeCertificates has returned true; the certificates are not checked again
// here.
bool AccountCertificatesExchange::store(LocalAccountStorageInterface* storage) const
{
    return storage && storage->updateAccountKeysAndCertificates(loginPrivKey_, encPrivKey_, loginCert_, encCert_, reqId_);
}

void AccountCertificatesExchange::forgetRequests()
{
    certReqOpaque_ = 0;
    certMakeOpaque_ = 0;
}
