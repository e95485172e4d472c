#include "accounttaskfixture.h"

#include "core/models/accounttasks/accounttaskhelpers.h"
#include "core/models/accounttasks/registeruserwithlogintask.h"
#include "core/models/accounttasks/signinbycertificatetask.h"
#include "core/models/accounttasks/signinbypasswordandmakecertstask.h"
#include "core/utils/certificateutils.h"
#include "core/utils/secretbytes.h"
#include "support/secretpattern.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

namespace {

using SignIn = CoreApi::SignInResult;

constexpr qint64 kSignInDeviceHash = 0x1a2b3c4d5e6f7788;

// The digest a task derives from the typed password, kept masked. The text it
// is made from here is overwritten: left freed, it would be found as a copy
// the task kept.
SecretPattern signInDigestPattern(const SecretPattern& password)
{
    QString typed = password.makeText();
    QByteArray digest = AccountTasks::passwordDigest(typed);
    CoreApi::releaseSecret(typed);
    return SecretPattern::taking(digest);
}

// Both login hand-overs start with the device, the OS description and the
// lower-cased login, in the connection's order.
void expectSignInIdentity(const QVariantList& args)
{
    ASSERT_EQ(args.size(), 7);
    EXPECT_EQ(args[0].toLongLong(), kSignInDeviceHash);
    EXPECT_EQ(args[1].toByteArray(), QByteArray("Linux desktop"));
    EXPECT_EQ(args[2].toByteArray(), QByteArray("unique-hash"));
    EXPECT_EQ(args[3].toByteArray(), QByteArray("My PC"));
    EXPECT_EQ(args[4].toByteArray(), QByteArray("alice@example.org"));
}

// The results and callbacks of one sign-in, in the order they came.
struct SignInRecord
{
    QList<SignIn> results;
    QStringList events;
};

class SignInTasksTest : public AccountTaskFixture
{
protected:
    std::unique_ptr<SignInByPasswordAndMakeCertsTask> makePasswordTask()
    {
        return std::make_unique<SignInByPasswordAndMakeCertsTask>(connection_, storage_);
    }

    void startPassword(SignInByPasswordAndMakeCertsTask& task, const QString& login = QStringLiteral("Alice@Example.org"),
                       const QString& password = QStringLiteral("correct horse"))
    {
        task.start(login, password, kSignInDeviceHash, QStringLiteral("My PC"), QByteArray("unique-hash"),
                   QStringLiteral("Linux desktop"), [this] { record_.events << "finalSuccess"; },
                   [this] { record_.events << "finalFail"; },
                   [this](SignIn result, const std::function<void()>&& onSuccess, const std::function<void()>&& onFail) {
                       record_.results << result;
                       record_.events << QStringLiteral("result:%1").arg(int(result));
                       // The owner gets the final callbacks back.
                       if (result == SignIn::Ok && onSuccess)
                           onSuccess();
                       if (result != SignIn::Ok && onFail)
                           onFail();
                   });
    }

    void restartWithCode(SignInByPasswordAndMakeCertsTask& task, const QString& code)
    {
        task.restartWith2FAValidationCode(code, [this] { record_.events << "codeValid"; },
                                          [this] { record_.events << "codeWrong"; });
    }

    void startCertificate(SignInByCertificateTask& task)
    {
        task.start(QStringLiteral("Alice@Example.org"), QByteArray("login key pem"), QByteArray("login cert pem"),
                   kSignInDeviceHash, QStringLiteral("My PC"), QByteArray("unique-hash"), QStringLiteral("Linux desktop"),
                   [this] { record_.events << "finalSuccess"; }, [this] { record_.events << "finalFail"; },
                   [this](SignIn result) {
                       record_.results << result;
                       record_.events << QStringLiteral("result:%1").arg(int(result));
                   });
    }

    // Drives a password task from state 0 through the login to its certificate request.
    RecordingFrontendConnection::Call reachCertificateRequest(SignInByPasswordAndMakeCertsTask& task)
    {
        startPassword(task);
        flush();
        connection_->clearCalls();
        changeState(FrontendConnectionInterface::PasswordSession);
        return connection_->lastCall("sendCertReq");
    }

    SignInRecord record_;
};

TEST_F(SignInTasksTest, APasswordSignInOnlineFirstDisconnectsThenLogsInWithTheDigestAtStateZero)
{
    auto task = makePasswordTask();
    connection_->setConnectionState(FrontendConnectionInterface::Online);
    startPassword(*task);
    // Posted, not called.
    EXPECT_TRUE(connection_->calls().isEmpty());
    flush();
    EXPECT_EQ(connection_->callNames(), QStringList({"disconnectAndStopTrying"}));

    connection_->clearCalls();
    changeState(FrontendConnectionInterface::NotConnected);
    ASSERT_EQ(connection_->callNames(), QStringList({"prepareForPasswordLogin", "connectToServer"}));
    const QVariantList args = connection_->calls().first().arguments;
    expectSignInIdentity(args);
    EXPECT_EQ(args[5].toByteArray(), sha256("correct horse"));
    EXPECT_EQ(args[5].toByteArray().size(), 32);
    EXPECT_TRUE(args[6].toByteArray().isEmpty());
    EXPECT_TRUE(record_.events.isEmpty());
}

TEST_F(SignInTasksTest, HandOversReachAConnectionOnAnotherThreadInOrderBeforeTheConnect)
{
    QThread thread;
    thread.start();
    connection_->moveToThread(&thread);
    auto task = makePasswordTask();
    startPassword(*task);
    QElapsedTimer timer;
    timer.start();
    while (connection_->calls().size() < 2 && timer.elapsed() < 5000)
        QTest::qWait(2);
    EXPECT_EQ(connection_->callNames(), QStringList({"prepareForPasswordLogin", "connectToServer"}));
    EXPECT_TRUE(connection_->calledOnlyOnOwnThread());
    thread.quit();
    thread.wait();
}

// A task released (a sign-out, a new attempt) is the last holder of what it
// was started with: nothing of it stays in memory.
TEST_F(SignInTasksTest, EachTaskOverwritesTheSecretsItHoldsWhenItGoes)
{
    const auto nothing = [] {};
    {
        SCOPED_TRACE("certificate sign-in");
        const SecretPattern key(21);
        const SecretPattern nextKey(22);
        auto task = std::make_unique<SignInByCertificateTask>(connection_);
        const auto start = [&](const SecretPattern& pattern) {
            task->start(QStringLiteral("alice"), pattern.make(), QByteArray("cert"), kSignInDeviceHash,
                        QStringLiteral("My PC"), QByteArray("unique-hash"), QStringLiteral("Linux desktop"), nothing,
                        nothing, [](SignIn) {});
            flush();
            connection_->clearCalls();
        };
        start(key);
        ASSERT_TRUE(key.inProcessMemory());
        start(nextKey);
        EXPECT_FALSE(key.inProcessMemory()) << "a second start kept the first one's key";
        task.reset();
        flush();
        EXPECT_FALSE(nextKey.inProcessMemory());
    }
    {
        SCOPED_TRACE("password sign-in");
        const SecretPattern password(23, 40);
        const SecretPattern code(24, 40);
        const SecretPattern digest = signInDigestPattern(password);
        auto task = makePasswordTask();
        startPassword(*task, QStringLiteral("alice"), password.makeText());
        restartWithCode(*task, code.makeText());
        flush();
        connection_->clearCalls();
        ASSERT_TRUE(digest.inProcessMemory());
        ASSERT_TRUE(code.utf16().inProcessMemory());
        EXPECT_FALSE(password.inProcessMemory()) << "the digest's input stayed";
        task.reset();
        flush();
        EXPECT_FALSE(digest.inProcessMemory());
        EXPECT_FALSE(code.utf16().inProcessMemory());
    }
    {
        SCOPED_TRACE("registration with a login");
        const SecretPattern password(25, 40);
        const SecretPattern digest = signInDigestPattern(password);
        auto task = std::make_unique<RegisterUserWithLoginTask>(connection_, storage_);
        task->start(QStringLiteral("alice"), password.makeText(), kSignInDeviceHash, QStringLiteral("My PC"),
                    QByteArray("unique-hash"), QStringLiteral("Linux desktop"), nothing, nothing,
                    [](CoreApi::NewAccountResult, const QString&, const QString&, bool, const std::function<void()>&&,
                       const std::function<void()>&&) {});
        changeState(FrontendConnectionInterface::Encrypted);
        flush();
        connection_->clearCalls();
        ASSERT_TRUE(password.utf16().inProcessMemory());
        task.reset();
        flush();
        EXPECT_FALSE(password.utf16().inProcessMemory());
        EXPECT_FALSE(digest.inProcessMemory());
    }
}

TEST_F(SignInTasksTest, AtStateFourThePasswordTaskCertifiesTwoNewKeyPairsAndStoresThemOnce)
{
    auto task = makePasswordTask();
    const RecordingFrontendConnection::Call certReq = reachCertificateRequest(*task);
    ASSERT_EQ(connection_->callNames(), QStringList({"sendCertReq"}));
    const AccountRequestFields login = readAccountRequest(certReq.arguments[1].toByteArray());
    const AccountRequestFields encryption = readAccountRequest(certReq.arguments[2].toByteArray());
    ASSERT_TRUE(login.valid);
    ASSERT_TRUE(encryption.valid);
    EXPECT_TRUE(login.signatureValid);
    EXPECT_EQ(login.keyType, EVP_PKEY_EC);
    EXPECT_EQ(login.curve, "prime256v1");
    EXPECT_EQ(encryption.keyType, EVP_PKEY_RSA);
    EXPECT_EQ(encryption.keyBits, 2048);
    for (const AccountRequestFields& fields : {login, encryption}) {
        EXPECT_EQ(fields.commonName, "1");
        EXPECT_EQ(fields.serialNumber, "1a2b3c4d5e6f7788");
        EXPECT_EQ(fields.description, "alice@example.org");
    }

    const quint64 certReqOpaque = certReq.arguments[0].toULongLong();
    connection_->clearCalls();
    emit connection_->callbackCertReq(certReqOpaque, 0, 0x5100);
    flush();
    ASSERT_EQ(connection_->callNames(), QStringList({"sendCertMake"}));
    const RecordingFrontendConnection::Call certMake = connection_->lastCall("sendCertMake");
    EXPECT_NE(certMake.arguments[0].toULongLong(), certReqOpaque);
    EXPECT_EQ(certMake.arguments[1].toULongLong(), 0x5100u);
    EXPECT_TRUE(storage_->keysUpdates.isEmpty());

    const CertMakeResultParams params = certificatesFor(certReq);
    connection_->clearCalls();
    emit connection_->callbackCertMakeResult(certMake.arguments[0].toULongLong(), 0, params);
    flush();
    EXPECT_EQ(record_.events, QStringList({"result:0", "finalSuccess"}));
    EXPECT_EQ(connection_->callNames(), QStringList({"disconnectAndStopTrying"}));
    ASSERT_EQ(storage_->keysUpdates.size(), 1);
    const FakeLocalAccountStorage::KeysUpdate& stored = storage_->keysUpdates.first();
    EXPECT_EQ(stored.reqId, 0x5100);
    EXPECT_EQ(stored.loginCert, params.loginCertificates.first());
    EXPECT_EQ(stored.encCert, params.encryptionCertificates.first());
    EXPECT_TRUE(stored.loginPrivKey.startsWith("-----BEGIN PRIVATE KEY-----"));
    EXPECT_TRUE(stored.encPrivKey.startsWith("-----BEGIN PRIVATE KEY-----"));
    // The login is the account's credential from now on.
    EXPECT_EQ(storage_->currentCredentialType, 0);
    EXPECT_EQ(storage_->currentCredential, QStringLiteral("alice@example.org"));

    // The password session is over: nothing reaches the task any more.
    connection_->clearCalls();
    changeState(FrontendConnectionInterface::NotConnected);
    emit connection_->callbackCertMakeResult(certMake.arguments[0].toULongLong(), 0, params);
    flush();
    EXPECT_TRUE(connection_->calls().isEmpty());
    EXPECT_EQ(storage_->keysUpdates.size(), 1);
    EXPECT_EQ(record_.results.size(), 1);
}

TEST_F(SignInTasksTest, ALoginErrorIsMappedAndDecidesWhetherADropLogsInAgain)
{
    struct Case
    {
        quint64 code;
        bool withCode;
        SignIn password;
        SignIn certificate;
        bool stopRetry;
        bool codeWrongCalled;
    };
    const Case cases[] = {
        {0x400000050000001Bull, false, SignIn::WrongLogin, SignIn::UnknownError, true, false},
        {0x4000000500000020ull, false, SignIn::WrongPassword, SignIn::UnknownError, true, false},
        {0x4000000500000015ull, false, SignIn::UnknownError, SignIn::CertNotFound, true, false},
        {0x400000050000003Cull, false, SignIn::TwoFAValidationCodeNeed, SignIn::UnknownError, true, false},
        {0x400000050000003Dull, false, SignIn::TwoFAValidationCodeWrong, SignIn::UnknownError, true, false},
        {0x400000050000003Dull, true, SignIn::TwoFAValidationCodeWrong, SignIn::UnknownError, true, true},
        {0x4000000500000019ull, false, SignIn::NetworkError, SignIn::NetworkError, false, false},
        {0x4000000500000031ull, false, SignIn::NetworkError, SignIn::NetworkError, false, false},
        {0x4000001000000004ull, false, SignIn::NetworkError, SignIn::NetworkError, false, false},
        {0x4000001000000007ull, false, SignIn::NetworkError, SignIn::NetworkError, false, false},
        {0x4000001000000011ull, false, SignIn::NetworkError, SignIn::NetworkError, false, false},
        {0x4000001000000001ull, false, SignIn::UnknownError, SignIn::UnknownError, true, false},
        {0x4000000500000077ull, false, SignIn::UnknownError, SignIn::UnknownError, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::number(c.code, 16).toStdString() + (c.withCode ? " with a code" : ""));
        record_ = SignInRecord();
        auto password = makePasswordTask();
        startPassword(*password);
        if (c.withCode)
            restartWithCode(*password, QStringLiteral("123456"));
        flush();
        connection_->clearCalls();
        emit connection_->callbackLoginError(c.code, QByteArray());
        flush();
        EXPECT_EQ(record_.results, QList<SignIn>({c.password}));
        EXPECT_EQ(password->stopRetry(), c.stopRetry);
        EXPECT_EQ(record_.events.contains("codeWrong"), c.codeWrongCalled);
        EXPECT_EQ(record_.events.last(), "finalFail");
        EXPECT_EQ(connection_->callNames(), QStringList({"disconnectAndStopTrying"}));

        record_ = SignInRecord();
        SignInByCertificateTask certificate(connection_);
        startCertificate(certificate);
        flush();
        connection_->clearCalls();
        emit connection_->callbackLoginError(c.code, QByteArray());
        flush();
        EXPECT_EQ(record_.events, QStringList({QStringLiteral("result:%1").arg(int(c.certificate)), "finalFail"}));
        EXPECT_EQ(certificate.stopRetry(), c.certificate == SignIn::NetworkError ? false : true);
        // The certificate task leaves the connection as it is.
        EXPECT_TRUE(connection_->calls().isEmpty());
    }
}

TEST_F(SignInTasksTest, AnswersWithAnotherOpaqueOrAfterTheOutcomeChangeNothing)
{
    auto task = makePasswordTask();
    const RecordingFrontendConnection::Call certReq = reachCertificateRequest(*task);
    const quint64 opaque = certReq.arguments[0].toULongLong();
    connection_->clearCalls();
    emit connection_->callbackCertReq(opaque + 1, 0, 0x77);
    emit connection_->callbackCertMakeResult(opaque, 0, certificatesFor(certReq));
    flush();
    EXPECT_TRUE(connection_->calls().isEmpty());
    EXPECT_TRUE(record_.results.isEmpty());

    emit connection_->callbackCertReq(opaque, 0x4000000500000030ull, 0);
    flush();
    EXPECT_EQ(record_.results, QList<SignIn>({SignIn::UnknownError}));
    // Detached: neither a state change nor the same answer again reaches it.
    changeState(FrontendConnectionInterface::NotConnected);
    changeState(FrontendConnectionInterface::PasswordSession);
    emit connection_->callbackCertReq(opaque, 0, 0x77);
    emit connection_->callbackLoginError(0x4000000500000020ull, QByteArray());
    flush();
    EXPECT_TRUE(connection_->calls().isEmpty());
    EXPECT_EQ(record_.results.size(), 1);
}

TEST_F(SignInTasksTest, MissingForeignOrRefusedCertificatesReportUnknownErrorOnceAndStoreNothing)
{
    TestCertificateAuthority otherCa(QStringLiteral("Other"));
    enum Kind { NoLogin, NoEncryption, ForeignLogin, Swapped, Refused, StoreFails };
    for (const Kind kind : {NoLogin, NoEncryption, ForeignLogin, Swapped, Refused, StoreFails}) {
        SCOPED_TRACE(int(kind));
        record_ = SignInRecord();
        storage_->keysUpdates.clear();
        storage_->keysUpdateSucceeds = kind != StoreFails;
        auto task = makePasswordTask();
        const RecordingFrontendConnection::Call certReq = reachCertificateRequest(*task);
        emit connection_->callbackCertReq(certReq.arguments[0].toULongLong(), 0, 9);
        flush();
        const quint64 makeOpaque = connection_->lastCall("sendCertMake").arguments.value(0).toULongLong();
        CertMakeResultParams params = certificatesFor(certReq);
        quint64 result = 0;
        if (kind == NoLogin)
            params.loginCertificates.clear();
        if (kind == NoEncryption)
            params.encryptionCertificates.clear();
        if (kind == ForeignLogin) {
            QByteArray key, request;
            CertificateUtils::generateEcCsr(1, QStringLiteral("mallory"), key, request);
            params.loginCertificates = {otherCa.issueFromRequest(request, 5)};
        }
        if (kind == Swapped)
            std::swap(params.loginCertificates, params.encryptionCertificates);
        if (kind == Refused)
            result = 0x4000000500000030ull;
        emit connection_->callbackCertMakeResult(makeOpaque, result, params);
        emit connection_->callbackCertMakeResult(makeOpaque, 0, certificatesFor(certReq));
        flush();
        EXPECT_EQ(record_.results, QList<SignIn>({SignIn::UnknownError}));
        EXPECT_EQ(storage_->keysUpdates.size(), kind == StoreFails ? 1 : 0);
    }
}

TEST_F(SignInTasksTest, AfterWrongPasswordANewStartAtStateTwoLogsInAfterStateZero)
{
    auto task = makePasswordTask();
    startPassword(*task, QStringLiteral("alice"), QStringLiteral("wrong"));
    flush();
    emit connection_->callbackLoginError(0x4000000500000020ull, QByteArray());
    flush();
    ASSERT_EQ(record_.results, QList<SignIn>({SignIn::WrongPassword}));
    ASSERT_TRUE(task->stopRetry());

    connection_->setConnectionState(FrontendConnectionInterface::Encrypted);
    connection_->clearCalls();
    startPassword(*task, QStringLiteral("alice"), QStringLiteral("right"));
    flush();
    EXPECT_EQ(connection_->callNames(), QStringList({"disconnectAndStopTrying"}));
    changeState(FrontendConnectionInterface::NotConnected);
    EXPECT_EQ(connection_->callNames(),
              QStringList({"disconnectAndStopTrying", "prepareForPasswordLogin", "connectToServer"}));
    EXPECT_EQ(connection_->lastCall("prepareForPasswordLogin").arguments[5].toByteArray(), sha256("right"));
}

TEST_F(SignInTasksTest, TheTwoFactorRestartLogsInWithTheCodeAndReportsItValidAtStateFour)
{
    auto task = makePasswordTask();
    startPassword(*task);
    flush();
    emit connection_->callbackLoginError(0x400000050000003Cull, QByteArray());
    flush();
    ASSERT_EQ(record_.results, QList<SignIn>({SignIn::TwoFAValidationCodeNeed}));

    connection_->clearCalls();
    restartWithCode(*task, QStringLiteral("654321"));
    flush();
    ASSERT_EQ(connection_->callNames(), QStringList({"prepareForPasswordLogin", "connectToServer"}));
    const QVariantList args = connection_->calls().first().arguments;
    EXPECT_EQ(args[5].toByteArray(), sha256("correct horse"));
    EXPECT_EQ(args[6].toByteArray(), QByteArray("654321"));

    changeState(FrontendConnectionInterface::PasswordSession);
    EXPECT_EQ(record_.events.count("codeValid"), 1);
    EXPECT_FALSE(connection_->lastCall("sendCertReq").name.isEmpty());
}

TEST_F(SignInTasksTest, WithoutAnInitialisedConnectionOnlyThePasswordTaskGivesUp)
{
    connection_->deInitialize();
    auto password = makePasswordTask();
    startPassword(*password);
    flush();
    EXPECT_EQ(record_.events, QStringList({"result:4", "finalFail"}));
    EXPECT_TRUE(connection_->calls().isEmpty());

    record_ = SignInRecord();
    SignInByCertificateTask certificate(connection_);
    startCertificate(certificate);
    flush();
    EXPECT_EQ(connection_->callNames(), QStringList({"prepareForCertLogin", "connectToServer"}));
}

// After a refused or failed connect the connection's reconnect timer runs: a
// drop then hands the login over and leaves the connect to that timer, while a
// start, or a drop with no retry due, connects at once.
TEST_F(SignInTasksTest, ADropWhileTheConnectionsRetryIsDueHandsTheLoginOverAndLeavesTheConnectToIt)
{
    const struct
    {
        const char* handOver;
        std::function<std::unique_ptr<QObject>()> start;
    } cases[] = {
        {"prepareForCertLogin",
         [this] {
             auto task = std::make_unique<SignInByCertificateTask>(connection_);
             startCertificate(*task);
             return std::unique_ptr<QObject>(std::move(task));
         }},
        {"prepareForPasswordLogin",
         [this] {
             auto task = makePasswordTask();
             startPassword(*task);
             return std::unique_ptr<QObject>(std::move(task));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handOver);
        connection_->setConnectionState(FrontendConnectionInterface::NotConnected);
        connection_->setRetryDue(true);
        connection_->clearCalls();
        const std::unique_ptr<QObject> task = c.start();
        flush();
        EXPECT_EQ(connection_->callNames(), QStringList({c.handOver, "connectToServer"}));

        connection_->clearCalls();
        changeState(FrontendConnectionInterface::Connecting);
        changeState(FrontendConnectionInterface::NotConnected);
        EXPECT_EQ(connection_->callNames(), QStringList({c.handOver}));

        connection_->setRetryDue(false);
        connection_->clearCalls();
        changeState(FrontendConnectionInterface::NotConnected);
        EXPECT_EQ(connection_->callNames(), QStringList({c.handOver, "connectToServer"}));
    }
}

TEST_F(SignInTasksTest, TheCertificateSignInLogsInWithItsKeyAndSucceedsOnlyOnline)
{
    SignInByCertificateTask task(connection_);
    connection_->setConnectionState(FrontendConnectionInterface::PasswordSession);
    startCertificate(task);
    flush();
    EXPECT_EQ(connection_->callNames(), QStringList({"disconnectAndStopTrying"}));
    connection_->clearCalls();
    changeState(FrontendConnectionInterface::NotConnected);
    ASSERT_EQ(connection_->callNames(), QStringList({"prepareForCertLogin", "connectToServer"}));
    const QVariantList args = connection_->calls().first().arguments;
    expectSignInIdentity(args);
    EXPECT_EQ(args[5].toByteArray(), QByteArray("login key pem"));
    EXPECT_EQ(args[6].toByteArray(), QByteArray("login cert pem"));

    changeState(FrontendConnectionInterface::PasswordSession);
    EXPECT_TRUE(record_.events.isEmpty());
    changeState(FrontendConnectionInterface::Online);
    EXPECT_EQ(record_.events, QStringList({"result:0", "finalSuccess"}));
    connection_->clearCalls();
    changeState(FrontendConnectionInterface::NotConnected);
    EXPECT_TRUE(connection_->calls().isEmpty());
}

}  // namespace
