#include "accounttaskfixture.h"

#include "core/models/accounttasks/renewcertificatestask.h"
#include "core/models/accounttasks/signinbypasswordandmakecertstask.h"
#include "core/utils/certificateutils.h"
#include "support/testcertificates.h"

namespace {

using Renew = CoreApi::RenewKeyPairsResult;

class RenewalTaskTest : public AccountTaskFixture
{
protected:
    void startRenewal(RenewCertificatesTask& task)
    {
        task.start(QStringLiteral("Dave@Example.org"), 0x77, QStringLiteral("Desk"), QByteArray("uniq"),
                   QStringLiteral("Linux"), [this](Renew result) { results_ << result; });
        flush();
    }

    // The renewal's certificate request answered, its making asked for.
    RecordingFrontendConnection::Call requestAndAccept(RenewCertificatesTask& task, quint64 reqId = 0x900)
    {
        startRenewal(task);
        const RecordingFrontendConnection::Call certReq = connection_->lastCall("sendCertReq");
        emit connection_->callbackCertReq(certReq.arguments.value(0).toULongLong(), 0, reqId);
        flush();
        return certReq;
    }

    QList<Renew> results_;
};

TEST_F(RenewalTaskTest, OnlyALoggedInConnectionIsRenewedOn)
{
    RenewCertificatesTask task(connection_, storage_);
    for (const auto state : {FrontendConnectionInterface::NotConnected, FrontendConnectionInterface::Connecting,
                             FrontendConnectionInterface::Encrypted}) {
        results_.clear();
        connection_->setConnectionState(state);
        startRenewal(task);
        EXPECT_EQ(results_, QList<Renew>({Renew::WrongOnlineState}));
        EXPECT_TRUE(connection_->calls().isEmpty());
        // Nothing left listening.
        emit connection_->callbackCertReq(0x8000000000000001ull, 0, 1);
        emit connection_->callbackCertMakeResult(0x8000000000000001ull, 0, CertMakeResultParams());
        flush();
        EXPECT_EQ(results_.size(), 1);
        EXPECT_TRUE(connection_->calls().isEmpty());
    }
    for (const auto state : {FrontendConnectionInterface::PasswordSession, FrontendConnectionInterface::Online}) {
        connection_->clearCalls();
        connection_->setConnectionState(state);
        startRenewal(task);
        ASSERT_EQ(connection_->callNames(), QStringList({"sendCertReq"}));
        const QVariantList args = connection_->calls().first().arguments;
        const AccountRequestFields login = readAccountRequest(args[1].toByteArray());
        const AccountRequestFields encryption = readAccountRequest(args[2].toByteArray());
        EXPECT_EQ(login.keyType, EVP_PKEY_EC);
        EXPECT_EQ(login.curve, "prime256v1");
        EXPECT_EQ(encryption.keyType, EVP_PKEY_RSA);
        EXPECT_EQ(encryption.keyBits, 2048);
        EXPECT_EQ(login.serialNumber, "77");
        EXPECT_EQ(login.description, "dave@example.org");
    }
}

TEST_F(RenewalTaskTest, ASuccessfulRenewalStoresTheNewKeysAndLeavesTheConnectionOnline)
{
    connection_->setConnectionState(FrontendConnectionInterface::Online);
    RenewCertificatesTask task(connection_, storage_);
    const RecordingFrontendConnection::Call certReq = requestAndAccept(task);
    const RecordingFrontendConnection::Call certMake = connection_->lastCall("sendCertMake");
    EXPECT_EQ(certMake.arguments.value(1).toULongLong(), 0x900u);
    const CertMakeResultParams params = certificatesFor(certReq);
    connection_->clearCalls();
    emit connection_->callbackCertMakeResult(certMake.arguments[0].toULongLong(), 0, params);
    flush();
    EXPECT_EQ(results_, QList<Renew>({Renew::Ok}));
    EXPECT_TRUE(connection_->calls().isEmpty());
    ASSERT_EQ(storage_->keysUpdates.size(), 1);
    EXPECT_EQ(storage_->keysUpdates[0].reqId, 0x900);
    EXPECT_EQ(storage_->keysUpdates[0].loginCert, params.loginCertificates.first());
    EXPECT_EQ(storage_->keysUpdates[0].encCert, params.encryptionCertificates.first());
    EXPECT_TRUE(storage_->keysUpdates[0].loginPrivKey.startsWith("-----BEGIN PRIVATE KEY-----"));
    EXPECT_TRUE(storage_->keysUpdates[0].encPrivKey.startsWith("-----BEGIN PRIVATE KEY-----"));
}

TEST_F(RenewalTaskTest, EveryExchangeFailureIsUnknownErrorReportedOnce)
{
    connection_->setConnectionState(FrontendConnectionInterface::Online);
    enum Kind { CertReqRefused, CertReqTimedOut, MakingRefused, MakingTimedOut, StoreFails };
    for (const Kind kind : {CertReqRefused, CertReqTimedOut, MakingRefused, MakingTimedOut, StoreFails}) {
        SCOPED_TRACE(int(kind));
        results_.clear();
        storage_->keysUpdates.clear();
        storage_->keysUpdateSucceeds = kind != StoreFails;
        RenewCertificatesTask task(connection_, storage_);
        startRenewal(task);
        const RecordingFrontendConnection::Call certReq = connection_->lastCall("sendCertReq");
        const quint64 reqOpaque = certReq.arguments.value(0).toULongLong();
        if (kind == CertReqRefused || kind == CertReqTimedOut) {
            const quint64 code = kind == CertReqRefused ? 0x4000000500000030ull : 0x4000001000000007ull;
            emit connection_->callbackCertReq(reqOpaque, code, 0);
            emit connection_->callbackCertReq(reqOpaque, 0, 1);
        } else {
            emit connection_->callbackCertReq(reqOpaque, 0, 1);
            flush();
            const quint64 makeOpaque = connection_->lastCall("sendCertMake").arguments.value(0).toULongLong();
            const quint64 code = kind == MakingRefused ? 0x4000000500000030ull
                                 : kind == MakingTimedOut ? 0x4000001000000007ull
                                                          : 0;
            emit connection_->callbackCertMakeResult(makeOpaque, code, certificatesFor(certReq));
            emit connection_->callbackCertMakeResult(makeOpaque, 0, certificatesFor(certReq));
        }
        flush();
        EXPECT_EQ(results_, QList<Renew>({Renew::UnknownError}));
        EXPECT_EQ(storage_->keysUpdates.size(), kind == StoreFails ? 1 : 0);
    }
}

TEST_F(RenewalTaskTest, ASecondStartWinsOverTheFirst)
{
    connection_->setConnectionState(FrontendConnectionInterface::Online);
    RenewCertificatesTask task(connection_, storage_);
    startRenewal(task);
    const RecordingFrontendConnection::Call first = connection_->lastCall("sendCertReq");
    startRenewal(task);
    const RecordingFrontendConnection::Call second = connection_->lastCall("sendCertReq");
    connection_->clearCalls();
    emit connection_->callbackCertReq(first.arguments[0].toULongLong(), 0, 1);
    flush();
    EXPECT_TRUE(connection_->calls().isEmpty());
    emit connection_->callbackCertReq(second.arguments[0].toULongLong(), 0, 2);
    flush();
    ASSERT_EQ(connection_->callNames(), QStringList({"sendCertMake"}));
    emit connection_->callbackCertMakeResult(connection_->lastCall("sendCertMake").arguments[0].toULongLong(), 0,
                                             certificatesFor(second));
    flush();
    EXPECT_EQ(results_, QList<Renew>({Renew::Ok}));
    ASSERT_EQ(storage_->keysUpdates.size(), 1);
    EXPECT_EQ(storage_->keysUpdates[0].reqId, 2);
}

TEST_F(RenewalTaskTest, ASignInAndARenewalOnOneConnectionTakeOnlyTheirOwnAnswers)
{
    SignInByPasswordAndMakeCertsTask signIn(connection_, storage_);
    QList<CoreApi::SignInResult> signInResults;
    signIn.start(QStringLiteral("dave"), QStringLiteral("pw"), 0x77, QStringLiteral("Desk"), QByteArray("uniq"),
                 QStringLiteral("Linux"), [] {}, [] {},
                 [&](CoreApi::SignInResult r, const std::function<void()>&&, const std::function<void()>&&) {
                     signInResults << r;
                 });
    flush();
    changeState(FrontendConnectionInterface::PasswordSession);
    const RecordingFrontendConnection::Call signInReq = connection_->lastCall("sendCertReq");
    RenewCertificatesTask renewal(connection_, storage_);
    startRenewal(renewal);
    const RecordingFrontendConnection::Call renewalReq = connection_->lastCall("sendCertReq");
    ASSERT_NE(signInReq.arguments[0], renewalReq.arguments[0]);

    connection_->clearCalls();
    emit connection_->callbackCertReq(signInReq.arguments[0].toULongLong(), 0, 11);
    emit connection_->callbackCertReq(renewalReq.arguments[0].toULongLong(), 0, 22);
    flush();
    const QList<RecordingFrontendConnection::Call> makes = connection_->calls();
    ASSERT_EQ(makes.size(), 2);
    EXPECT_EQ(makes[0].arguments[1].toULongLong(), 11u);
    EXPECT_EQ(makes[1].arguments[1].toULongLong(), 22u);
    // Each making answer goes to the task that asked for it, in the other order.
    emit connection_->callbackCertMakeResult(makes[1].arguments[0].toULongLong(), 0, certificatesFor(renewalReq, 0x300));
    emit connection_->callbackCertMakeResult(makes[0].arguments[0].toULongLong(), 0, certificatesFor(signInReq, 0x200));
    flush();
    EXPECT_EQ(results_, QList<Renew>({Renew::Ok}));
    EXPECT_EQ(signInResults, QList<CoreApi::SignInResult>({CoreApi::SignInResult::Ok}));
    ASSERT_EQ(storage_->keysUpdates.size(), 2);
    EXPECT_EQ(storage_->keysUpdates[0].reqId, 22);
    EXPECT_EQ(storage_->keysUpdates[1].reqId, 11);
    // Every stored row holds certificates of its own keys.
    for (const FakeLocalAccountStorage::KeysUpdate& row : storage_->keysUpdates) {
        const CertificateUtils::X509Ptr loginCert = CertificateUtils::x509FromPem(row.loginCert);
        const CertificateUtils::X509Ptr encCert = CertificateUtils::x509FromPem(row.encCert);
        ASSERT_TRUE(loginCert && encCert);
        const TestCertificates::KeyPtr loginKey = TestCertificates::privateKeyFromPem(row.loginPrivKey);
        const TestCertificates::KeyPtr encKey = TestCertificates::privateKeyFromPem(row.encPrivKey);
        ASSERT_TRUE(loginKey && encKey);
        EXPECT_EQ(X509_check_private_key(loginCert.get(), loginKey.get()), 1);
        EXPECT_EQ(X509_check_private_key(encCert.get(), encKey.get()), 1);
    }
}

}  // namespace
