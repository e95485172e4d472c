/*
 * Drives the accounts model through signing in and renewing certificates, with scripted tasks in
 * place of the server. A sign-in runs a password task, with a second-factor code if asked for,
 * then a certificate task that uses the key pair the password step left in storage. When the
 * certificate step succeeds, new pairs are promoted and a certificate near its end starts a
 * renewal, which reloads the account, disconnects and signs in again. The tests put into storage
 * what a real task would have stored before they answer Ok, and they move now_ to control the
 * time. Events are compared as strings whose numbers are enum values.
 */
#include "accountsmodelfixture.h"

#include "peers/testcertificateauthority.h"
#include "support/logcapture.h"

#include <QThread>

namespace {

using State = CoreApi::AccountStateResult;
using Cert = CoreApi::CertificateState;
using SignIn = CoreApi::SignInResult;
using Renew = CoreApi::RenewKeyPairsResult;

// The model is left uninitialized here, so a test picks its own start: initializeModel() on the
// storage as it is, or startReady() with given pairs.
class AccountsModelSignInTest : public AccountsModelFixture
{
protected:
    // The 42 is the contact id that must turn up in the saved account. The default password is
    // distinctive so that it can be searched for in the log.
    void signIn(const QString& password = QStringLiteral("sentinel-password"))
    {
        model_->requestSignIn(42, QStringLiteral("Alice"), password, device());
    }
};

TEST_F(AccountsModelSignInTest, AFirstSignInStoresTheAccountAndRegistersInProcess)
{
    initializeModel();
    takeEvents();
    signIn();
    ASSERT_EQ(storage_->savedAccounts.size(), 1);
    const FakeLocalAccountStorage::SavedAccount saved = storage_->savedAccounts.first();
    EXPECT_EQ(saved.contactId, 42);
    EXPECT_EQ(saved.credential, QStringLiteral("Alice"));
    EXPECT_EQ(saved.device.deviceHash, device().deviceHash);
    EXPECT_EQ(saved.device.deviceName, device().deviceName);
    // Credential type 0 marks an account that signs in with a login.
    EXPECT_EQ(saved.credentialType, 0u);
    EXPECT_TRUE(model_->hasAccount());
    EXPECT_EQ(takeEvents(), QStringList({"state:1"}));

    // Asserted, not just expected, because passwordTask() takes the last element of this list.
    ASSERT_EQ(factory_->passwordTasks.size(), 1u);
    const ScriptedPasswordSignInTask::Start start = passwordTask().starts.back();
    EXPECT_EQ(start.login, QStringLiteral("Alice"));
    EXPECT_EQ(start.password, QStringLiteral("sentinel-password"));
    EXPECT_EQ(start.deviceHash, device().deviceHash);
    EXPECT_EQ(start.deviceName, device().deviceName);
    EXPECT_EQ(start.deviceUniqueHash, device().deviceUniqueHash);
    EXPECT_EQ(start.osDescription, QStringLiteral("Test device description"));
}

TEST_F(AccountsModelSignInTest, SigningInAgainOnAReadyAccountKeepsItAndMarksTheRepeat)
{
    startReady({keyPair(1, Cert::Current)});
    signIn();
    // The account already stored is not written again. Only the repeat mark is set, and the state
    // becomes 4 instead of the 1 of a first sign-in.
    EXPECT_TRUE(storage_->savedAccounts.isEmpty());
    EXPECT_EQ(storage_->repeatAuthorizationWrites, QList<bool>({true}));
    EXPECT_EQ(takeEvents(), QStringList({"state:4"}));
    // A second request in state 4 reuses the task and announces nothing new.
    signIn();
    EXPECT_EQ(factory_->passwordTasks.size(), 1u);
    EXPECT_EQ(passwordTask().starts.size(), 2u);
    EXPECT_TRUE(takeEvents().isEmpty());
}

TEST_F(AccountsModelSignInTest, AWrongPasswordEndsInNoAccount)
{
    initializeModel();
    signIn();
    takeEvents();
    passwordTask().answer(SignIn::WrongPassword);
    // The result is reported before the state drops to 0. In a registration's password step the
    // same failure leaves the state alone.
    EXPECT_EQ(takeEvents(), QStringList({"signIn:2", "state:0"}));
    EXPECT_TRUE(factory_->certificateTasks.empty());
    // The released task is not reused.
    flush();
    // The task is let go only once pending events have run; after flush() the next sign-in has to
    // make a second one.
    signIn();
    EXPECT_EQ(factory_->passwordTasks.size(), 2u);
}

TEST_F(AccountsModelSignInTest, ATwoFactorCodeCompletesTheSignInAndPromotesTheNewPair)
{
    initializeModel();
    signIn();
    takeEvents();
    passwordTask().answer(SignIn::TwoFAValidationCodeNeed);
    EXPECT_EQ(takeEvents(), QStringList({"signIn:6"}));
    // The demand for a code is not a failure: the state is kept and the same task waits for the
    // code.
    EXPECT_EQ(model_->currentAccountState(), State::AccountRegistrationInProcess);

    model_->submit2FAValidationCode(QStringLiteral("sentinel-code"));
    ASSERT_EQ(passwordTask().restarts.size(), 1u);
    EXPECT_EQ(passwordTask().restarts.back().code, QStringLiteral("sentinel-code"));
    // A valid code is only acknowledged here. The sign-in goes on when the task gives its Ok.
    passwordTask().restarts.back().on2FACodeValid();
    EXPECT_EQ(takeEvents(), QStringList({"submit2FA:0"}));

    // The task stored the certified pairs before its Ok.
    const _KeyPair fresh = keyPair(9, Cert::New);
    // Both lists hold a pair with request id 9, yet a single state write for 9 is expected further
    // down.
    storage_->setStoredAccount(account({fresh}, {keyPair(9, Cert::New)}));
    passwordTask().answer(SignIn::Ok);
    ASSERT_EQ(factory_->certificateTasks.size(), 1u);
    const ScriptedCertificateSignInTask::Start start = certificateTask().starts.back();
    EXPECT_EQ(start.login, QStringLiteral("Alice"));
    // The key and certificate are those just put in storage, so the model reloaded the account on
    // the password step's Ok.
    EXPECT_EQ(start.loginPrivKey, fresh.privateKey);
    EXPECT_EQ(start.loginCert, fresh.certificate);
    EXPECT_EQ(start.deviceHash, qint64(0x1122334455667788));
    EXPECT_EQ(start.deviceName, QStringLiteral("Desk"));

    certificateTask().answer(SignIn::Ok);
    // A plain sign-in reports signIn:0 twice, before and after the change to state 3, while a
    // registration reports it once. The first event stands for the promotion of pair 9.
    EXPECT_EQ(takeEvents(), QStringList({"certificatesUpdated:", "signIn:0", "state:3", "signIn:0"}));
    EXPECT_EQ(model_->currentAccountState(), State::Ready);
    // The mark is kept in storage, where a later initialization reads it to tell Ready from an
    // account that still lacks its name.
    EXPECT_TRUE(storage_->getAccountNamePublished());
    ASSERT_EQ(storage_->keysStates.size(), 1);
    EXPECT_EQ(storage_->keysStates.first().reqId, 9);
    // State 1 is what promotion writes for a New pair; a replaced Current pair gets 2.
    EXPECT_EQ(storage_->keysStates.first().state, 1);
    // A year of validity: no renewal.
    EXPECT_TRUE(factory_->renewTasks.empty());

    // Both tasks are released: the next sign-in makes new ones.
    flush();
    signIn();
    EXPECT_EQ(factory_->passwordTasks.size(), 2u);
}

TEST_F(AccountsModelSignInTest, AWrongTwoFactorCodeIsReportedAndTheSignInWaits)
{
    initializeModel();
    // Without a running sign-in the code goes nowhere.
    model_->submit2FAValidationCode(QStringLiteral("123456"));
    // This state:0 comes from the initialization; submitting the code added nothing to it.
    EXPECT_EQ(takeEvents(), QStringList({"state:0"}));
    signIn();
    passwordTask().answer(SignIn::TwoFAValidationCodeNeed);
    model_->submit2FAValidationCode(QStringLiteral("000000"));
    passwordTask().restarts.back().on2FACodeWrong();
    passwordTask().answer(SignIn::TwoFAValidationCodeWrong);
    // A wrong code is told twice, by separate paths: the callback gives submit2FA:1 and the task's
    // answer gives signIn:7. No state:0 follows, so the sign-in can take another code.
    EXPECT_EQ(takeEvents(), QStringList({"state:1", "signIn:6", "submit2FA:1", "signIn:7"}));
    EXPECT_EQ(model_->currentAccountState(), State::AccountRegistrationInProcess);
}

TEST_F(AccountsModelSignInTest, APasswordStepThatStoredNoKeyPairFailsWithoutCertificateStep)
{
    initializeModel();
    signIn();
    takeEvents();
    // An account without pairs makes the Ok worthless: there is nothing to sign in with, so the
    // result becomes 3 and the registration ends.
    storage_->setStoredAccount(account());
    passwordTask().answer(SignIn::Ok);
    EXPECT_EQ(takeEvents(), QStringList({"signIn:3", "state:0"}));
    EXPECT_TRUE(factory_->certificateTasks.empty());
}

TEST_F(AccountsModelSignInTest, AFailedCertificateStepEndsInNoAccount)
{
    initializeModel();
    signIn();
    storage_->setStoredAccount(account({keyPair(3, Cert::New)}));
    passwordTask().answer(SignIn::Ok);
    takeEvents();
    certificateTask().answer(SignIn::NetworkError);
    EXPECT_EQ(takeEvents(), QStringList({"signIn:5", "state:0"}));
    // The New pair is promoted only by a successful certificate step, so after a failure its state
    // is not written.
    EXPECT_TRUE(storage_->keysStates.isEmpty());
}

TEST_F(AccountsModelSignInTest, SigningInAgainWithTheCertificateRunsOnlyWhenReadyOrUnnamed)
{
    struct Case
    {
        State state;
        bool runs;
    };
    const _KeyPair current = keyPair(1, Cert::Current);
    // The table names six states; the steps below bring a fresh model into the one wanted, mostly
    // by preparing what it reads from storage when it initializes.
    for (const Case& c : QList<Case>{{State::NoAccountPresent, false},
                                     {State::AccountRegistrationInProcess, false},
                                     {State::AccountRegistrationIncomplete, false},
                                     {State::AccountRepeatAuthorizationInProcess, false},
                                     {State::Ready, true},
                                     {State::NeedSetUserName, true}}) {
        SCOPED_TRACE(int(c.state));
        // New factory and storage objects bring the counts back to zero. They are set before the
        // model is built again, so that it works with them.
        factory_ = std::make_shared<ScriptedAccountTaskFactory>();
        storage_ = std::make_shared<FakeLocalAccountStorage>();
        const QDateTime future = now_.addDays(1);
        // A stored account with nothing else set gives NeedSetUserName, the case that needs no
        // further preparation.
        if (c.state != State::NoAccountPresent)
            storage_->setStoredAccount(account({current}));
        // Session times still ahead of now_ mean a registration was begun but not finished. With
        // the repeat mark added below, the same times give the repeat authorization state instead.
        if (c.state == State::AccountRegistrationIncomplete || c.state == State::AccountRepeatAuthorizationInProcess)
            storage_->setRegisterSessionWithCodeTimes("s", future, future, future);
        if (c.state == State::AccountRepeatAuthorizationInProcess)
            storage_->setRegRepeatAuthorization(true);
        if (c.state == State::Ready)
            storage_->setAccountNamePublished();
        model_.reset();
        createModel();
        initializeModel();
        // A registration in process is not prepared through storage here; it takes a live request
        // after the initialization.
        if (c.state == State::AccountRegistrationInProcess) {
            model_->requestSignIn(1, QStringLiteral("Alice"), QStringLiteral("pw"), device());
            factory_->passwordTasks.clear();
        }
        // Checks the preparation itself, since a case in the wrong state would prove nothing about
        // that state.
        ASSERT_EQ(model_->currentAccountState(), c.state);
        model_->signInAgainWithCertificate();
        // In the refused states no task is made at all, so there is nothing to answer.
        EXPECT_EQ(factory_->certificateTasks.size(), c.runs ? 1u : 0u);
        if (c.runs) {
            EXPECT_EQ(certificateTask().starts.back().loginCert, current.certificate);
            takeEvents();
            certificateTask().answer(SignIn::Ok);
            // The state stays; the current pair is not touched.
            EXPECT_EQ(takeEvents(), QStringList({"signIn:0"}));
            EXPECT_TRUE(storage_->keysStates.isEmpty());
        }
        model_->deInitialize();
        takeEvents();
    }
}

TEST_F(AccountsModelSignInTest, ACertificateSignInPromotesNewPairsAndExpiresTheCurrentOnesInOneTransaction)
{
    // The New pairs stand before the Current one, so the expected order of writes, 11, 12, then
    // 10, is also the order of this list.
    startReady({keyPair(11, Cert::New), keyPair(12, Cert::New), keyPair(10, Cert::Current)});
    model_->signInAgainWithCertificate();
    certificateTask().answer(SignIn::Ok);
    QList<int> states;
    QList<qint64> reqIds;
    for (const FakeLocalAccountStorage::KeysState& write : storage_->keysStates) {
        reqIds << write.reqId;
        states << write.state;
    }
    EXPECT_EQ(reqIds, QList<qint64>({11, 12, 10}));
    // Promotions write 1 and come first; the pair they replace is written last with 2.
    EXPECT_EQ(states, QList<int>({1, 1, 2}));
    // There is one certificatesUpdated for each promoted pair and none for the expired one.
    EXPECT_EQ(takeEvents(), QStringList({"certificatesUpdated:", "certificatesUpdated:", "signIn:0"}));
    // The three writes share one transaction, so storage cannot be left with the new pairs
    // promoted and the old one still current.
    EXPECT_EQ(storage_->transactions, 1);
    EXPECT_EQ(storage_->commits, 1);
}

TEST_F(AccountsModelSignInTest, OnlyCurrentPairsWriteNothing)
{
    // Without a New pair there is no successor, so the Current pair must not be expired, and not
    // even an empty transaction is opened.
    startReady({keyPair(10, Cert::Current), keyPair(8, Cert::Expired)});
    model_->signInAgainWithCertificate();
    certificateTask().answer(SignIn::Ok);
    EXPECT_TRUE(storage_->keysStates.isEmpty());
    EXPECT_EQ(storage_->transactions, 0);
    EXPECT_EQ(storage_->commits, 0);
}

class AccountsModelRenewalTest : public AccountsModelSignInTest
{
protected:
    // Signs in with a certificate that ends that many seconds from now.
    void signInWithCertificateValidFor(long seconds) { signInWith(keyPair(1, Cert::Current, seconds)); }
    // The renewal check runs when the certificate step succeeds, so this ends at the point where a
    // due renewal has started. The pair is built by the caller, which allows the clock to be moved
    // between building it and signing in.
    void signInWith(const _KeyPair& pair)
    {
        startReady({pair});
        model_->signInAgainWithCertificate();
        certificateTask().answer(SignIn::Ok);
    }
};

TEST_F(AccountsModelRenewalTest, ACertificateSignInRenewsBelowTenWholeDaysLeft)
{
    // Whole days count the midnights (UTC) up to the end, as Qt's daysTo
    // does: the time of day of now decides the last two cases.
    struct Case
    {
        QTime now;
        long seconds;
        bool renews;
    };
    const long day = 86400;
    const QDate today(2026, 3, 10);
    // From 12:00 on 10 March, 10 days and 60 seconds end on 20 March: ten midnights, no renewal.
    // Nine days and 60 seconds end on the 19th and renew. From 00:00:30, a minute short of 10 days
    // ends at 23:59:30 on the 19th, so nine. From 23:59:30, nine days and a minute reach 00:00:30
    // on the 20th, so ten. A certificate already past its end counts below zero and renews too.
    for (const Case& c : QList<Case>{{QTime(12, 0), 10 * day + 60, false},
                                     {QTime(12, 0), 9 * day + 60, true},
                                     {QTime(12, 0), -day, true},
                                     {QTime(0, 0, 30), 10 * day - 60, true},
                                     {QTime(23, 59, 30), 9 * day + 60, false}}) {
        SCOPED_TRACE(qPrintable(c.now.toString() + QStringLiteral(" +") + QString::number(c.seconds)));
        // Set before the pair is built, because the pair's validity is reckoned from now_.
        now_ = QDateTime(today, c.now, Qt::UTC);
        factory_ = std::make_shared<ScriptedAccountTaskFactory>();
        storage_ = std::make_shared<FakeLocalAccountStorage>();
        model_.reset();
        createModel();
        signInWithCertificateValidFor(c.seconds);
        // Asserted because renewTask() below needs a task to exist.
        ASSERT_EQ(factory_->renewTasks.size(), c.renews ? 1u : 0u);
        if (c.renews) {
            const ScriptedRenewCertificatesTask::Start start = renewTask().starts.back();
            EXPECT_EQ(start.login, QStringLiteral("Alice"));
            EXPECT_EQ(start.deviceHash, qint64(0x1122334455667788));
            EXPECT_EQ(start.deviceUniqueHash, QByteArray("unique"));
            EXPECT_EQ(start.osDescription, QStringLiteral("Test device description"));
        }
        model_->deInitialize();
        takeEvents();
    }
}

TEST_F(AccountsModelRenewalTest, TheInjectedClockDecidesTheDaysLeft)
{
    // Valid for a year from the clock's start, but the clock stands 360 days later.
    const _KeyPair pair = keyPair(1, Cert::Current, 365L * 86400);
    // Moving the clock after the pair is built leaves 365 - 360 = 5 whole days, below the limit of
    // ten.
    now_ = now_.addDays(360);
    signInWith(pair);
    EXPECT_EQ(factory_->renewTasks.size(), 1u);
}

// A renewal that brings a certificate as near its end (a clock far ahead of
// the server's, or a server issuing short certificates) is not started again
// at the sign-in it leads to, nor at the next ones that day; a day later, or
// once the clock is set back, the next sign-in renews again.
TEST_F(AccountsModelRenewalTest, ARenewalLeftAsNearItsEndIsNotRepeatedWithinADay)
{
    signInWithCertificateValidFor(3L * 86400);
    ASSERT_EQ(factory_->renewTasks.size(), 1u);
    // The renewed pair ends as soon as the old one, so by its date alone it would be due again at
    // once.
    storage_->setStoredAccount(account({keyPair(20, Cert::New, 3L * 86400), keyPair(1, Cert::Current, 3L * 86400)}));
    renewTask().answer(Renew::Ok);
    // The second certificate task is the sign-in that the successful renewal leads to.
    ASSERT_EQ(factory_->certificateTasks.size(), 2u);
    certificateTask().answer(SignIn::Ok);
    EXPECT_EQ(factory_->renewTasks.size(), 1u) << "renewed again at the sign-in the renewal led to";
    // Still fewer than ten days are left, so only the hold prevents a renewal. The pair lives 73
    // hours, and half of that is more than a day, so the hold lasts the full day.
    now_ = now_.addSecs(23 * 3600);
    model_->signInAgainWithCertificate();
    certificateTask().answer(SignIn::Ok);
    EXPECT_EQ(factory_->renewTasks.size(), 1u) << "renewed again within the day";

    // Together with the 23 hours before, this is 24 hours and one minute after the renewal, just
    // past the hold.
    now_ = now_.addSecs(3600 + 60);
    model_->signInAgainWithCertificate();
    certificateTask().answer(SignIn::Ok);
    EXPECT_EQ(factory_->renewTasks.size(), 2u) << "not renewed the day after";

    // That renewal done, the clock is set back two days: the hold counts
    // from a time now in the future and keeps nothing off.
    renewTask().answer(Renew::Ok);
    // No new pair was put in storage, so the certificate is as near its end as before and the
    // fresh hold alone keeps a third renewal off.
    certificateTask().answer(SignIn::Ok);
    EXPECT_EQ(factory_->renewTasks.size(), 2u);
    now_ = now_.addDays(-2);
    model_->signInAgainWithCertificate();
    certificateTask().answer(SignIn::Ok);
    EXPECT_EQ(factory_->renewTasks.size(), 3u) << "a clock set back held the renewal off";
}

// The hold after a renewal lasts at most half the renewed certificate's
// own lifetime: one of 12 hours is renewed again after 6. Only an automatic
// renewal that succeeded holds the next one off: after a failed one, or one
// the user asked for or simulated, a certificate near its end is renewed at
// the next sign-in.
TEST_F(AccountsModelRenewalTest, OnlyASuccessfulAutomaticRenewalHoldsTheNextOneOffForHalfTheNewLifetime)
{
    // The ways the first renewal can begin: by itself after a certificate sign-in, on request, or
    // through the simulated expiry.
    enum class Start
    {
        SignIn,
        Request,
        Simulation
    };
    struct Case
    {
        const char* what;
        Start start;
        Renew answer;
        long renewedValidSeconds;  // the fixture's pairs begin an hour before now
        long laterSeconds;         // from the sign-in the renewal led to
        bool renewsAgain;
    };
    const long hour = 3600;
    // A pair valid for 11 more hours began one hour ago, so it lives 12 and is held for 6: at
    // 21540 seconds the hold still stands, at 21660 it is over. The failed rows store no pair,
    // which is why their validity is 0. The last two rows come back at once, with no time passed,
    // to show that no hold was set.
    for (const Case& c : QList<Case>{
             {"12-hour certificate, 5:59 later", Start::SignIn, Renew::Ok, 11 * hour, 6 * hour - 60, false},
             {"12-hour certificate, 6:01 later", Start::SignIn, Renew::Ok, 11 * hour, 6 * hour + 60, true},
             {"network error", Start::SignIn, Renew::NetworkError, 0, 0, true},
             {"too often", Start::SignIn, Renew::TooOftenError, 0, 0, true},
             {"asked for by the user", Start::Request, Renew::Ok, 3 * 24 * hour, 0, true},
             {"simulated expiry", Start::Simulation, Renew::Ok, 3 * 24 * hour, 0, true}}) {
        SCOPED_TRACE(c.what);
        factory_ = std::make_shared<ScriptedAccountTaskFactory>();
        storage_ = std::make_shared<FakeLocalAccountStorage>();
        model_.reset();
        createModel();
        if (c.start == Start::SignIn) {
            signInWithCertificateValidFor(3 * 24 * hour);
        } else {
            // No certificate sign-in happens on this path, so the one renewal task counted below
            // cannot be an automatic one.
            startReady({keyPair(1, Cert::Current, 3 * 24 * hour)});
            if (c.start == Start::Request)
                model_->requestRenewKeyPairs();
            else
                model_->simulateCertificatesWillExpired();
        }
        ASSERT_EQ(factory_->renewTasks.size(), 1u);
        // Only a success stores a new pair and leads to a certificate sign-in, so a failure leaves
        // no certificate task to answer here.
        if (c.answer == Renew::Ok) {
            storage_->setStoredAccount(account({keyPair(20, Cert::New, c.renewedValidSeconds),
                                                keyPair(1, Cert::Current, c.renewedValidSeconds)}));
            renewTask().answer(c.answer);
            // The sign-in the renewal leads to.
            certificateTask().answer(SignIn::Ok);
        } else {
            renewTask().answer(c.answer);
        }
        now_ = now_.addSecs(c.laterSeconds);
        // After a requested or simulated renewal the second one is due already at the sign-in
        // above; this sign-in then finds it running.
        model_->signInAgainWithCertificate();
        certificateTask().answer(SignIn::Ok);
        // A renewal still running is reused, so two tasks mean it ran again.
        EXPECT_EQ(factory_->renewTasks.size(), c.renewsAgain ? 2u : 1u);
        model_->deInitialize();
        takeEvents();
    }
}

// Real renewal tasks over the fixture's recording connection: a late answer
// on the connection reaches whichever of them is still alive.
class LiveRenewalTaskFactory : public ScriptedAccountTaskFactory
{
public:
    // Takes the place of the scripted version, so these tasks do not appear in renewTasks.
    std::shared_ptr<RenewCertificatesTask> makeRenewCertificatesTask(Connection connection,
                                                                    AccountStorage storage) override
    {
        ++renewalsMade;
        return std::make_shared<RenewCertificatesTask>(std::move(connection), std::move(storage));
    }

    // Counts the renewals made here, one for each task handed to the model.
    int renewalsMade = 0;
};

// Signed out mid-renewal: the model lets go of the renewal, and with it of
// the key pair it made. The server's answers that come after the end of the
// session store nothing and reach no one; the next session starts afresh.
TEST_F(AccountsModelRenewalTest, ARenewalCutByTheEndOfTheSessionIsLetGoWithIt)
{
    // Kept under its own type as well, because renewalsMade cannot be reached through factory_.
    const auto factory = std::make_shared<LiveRenewalTaskFactory>();
    factory_ = factory;
    // The renewal is a real task that sends its requests on this connection, so the connection is
    // put online before the sign-in.
    connection_->setConnectionState(FrontendConnectionInterface::Online);
    signInWithCertificateValidFor(3L * 86400);
    flush();
    // Copied before the calls are cleared: its first argument is the id the answer must carry, the
    // next two are the login and encryption certificate requests.
    const RecordingFrontendConnection::Call certReq = connection_->lastCall(QStringLiteral("sendCertReq"));
    ASSERT_EQ(certReq.name, QStringLiteral("sendCertReq")) << "no renewal started";
    model_->deInitialize();
    flush();
    // Cleared after the session has ended, so a call, load or event seen from here on can only
    // come from the late answers.
    connection_->clearCalls();
    const int loads = storage_->loadCount;
    takeEvents();

    // The server answers late: the request taken, then the certificates made.
    TestCertificateAuthority ca(QStringLiteral("Renewal Test CA"));
    CertMakeResultParams made;
    // The certificates are issued from the cut renewal's own requests, so they match its keys. A
    // task still alive would have what it needs to finish and store them.
    made.loginCertificates << ca.issueFromRequest(certReq.arguments.value(1).toByteArray(), 0x100);
    made.encryptionCertificates << ca.issueFromRequest(certReq.arguments.value(2).toByteArray(), 0x101);
    // An empty certificate would let the checks below pass without testing anything.
    ASSERT_FALSE(made.loginCertificates.first().isEmpty());
    emit connection_->callbackCertReq(certReq.arguments.value(0).toULongLong(), 0, 0x900);
    flush();
    // With the renewal gone no such call was recorded; value() on an empty argument list then
    // gives a default, and the id is 0.
    const quint64 makeOpaque =
        connection_->lastCall(QStringLiteral("sendCertMake")).arguments.value(0).toULongLong();
    emit connection_->callbackCertMakeResult(makeOpaque, 0, made);
    flush();
    EXPECT_TRUE(connection_->calls().isEmpty()) << qPrintable(connection_->callNames().join(QStringLiteral(", ")));
    EXPECT_TRUE(storage_->keysUpdates.isEmpty()) << "the ended session's renewal stored its key pair";
    EXPECT_EQ(storage_->loadCount, loads) << "the model took the late answer";
    const QStringList events = takeEvents();
    EXPECT_TRUE(events.isEmpty()) << qPrintable(events.join(QStringLiteral(", ")));

    signInWithCertificateValidFor(3L * 86400);
    flush();
    // The log was cleared after the first session, so the one request counted here belongs to the
    // second.
    EXPECT_EQ(connection_->callNames().count(QStringLiteral("sendCertReq")), 1) << "the next session renews";
    // One task for each session: the second did not pick up the renewal of the first.
    EXPECT_EQ(factory->renewalsMade, 2) << "the next session went on with the cut renewal";
}

TEST_F(AccountsModelRenewalTest, ASuccessfulRenewalReloadsDisconnectsOnceAndSignsInWithTheNewPair)
{
    signInWithCertificateValidFor(3L * 86400);
    ASSERT_EQ(factory_->renewTasks.size(), 1u);
    const QByteArray oldCertificate = model_->getLoginCertificate();
    const _KeyPair renewed = keyPair(20, Cert::New);
    // Stored before the answer because a successful renewal makes the model read the account
    // again.
    storage_->setStoredAccount(account({renewed, keyPair(1, Cert::Current, 3L * 86400)}));
    const int loads = storage_->loadCount;
    connection_->clearCalls();
    takeEvents();

    renewTask().answer(Renew::Ok);
    EXPECT_EQ(storage_->loadCount, loads + 1);
    // The old connection is dropped by a single call, and the sign-in with the new pair comes
    // after it.
    EXPECT_EQ(connection_->callNames(), QStringList({"disconnectAndStopTrying"}));
    EXPECT_EQ(takeEvents(), QStringList({"disconnect:0"}));
    // The renewed pair is in use although it is still New: the getters return it before the
    // certificate step has been answered and has promoted it.
    EXPECT_EQ(model_->getLoginCertificate(), renewed.certificate);
    EXPECT_NE(model_->getLoginCertificate(), oldCertificate);
    EXPECT_EQ(model_->getLoginPrivateKey(), renewed.privateKey);
    // The first certificate sign-in released its task; the new one signs in with the renewed pair.
    ASSERT_EQ(factory_->certificateTasks.size(), 2u);
    EXPECT_EQ(certificateTask().starts.back().loginCert, renewed.certificate);
    EXPECT_EQ(certificateTask().starts.back().loginPrivKey, renewed.privateKey);
}

TEST_F(AccountsModelRenewalTest, OnlyARequestedRenewalReportsAndAFailureKeepsTheOldCertificate)
{
    startReady({keyPair(1, Cert::Current)});
    model_->requestRenewKeyPairs();
    model_->requestRenewKeyPairs();
    // One task for both requests.
    ASSERT_EQ(factory_->renewTasks.size(), 1u);
    // The second request starts the running task again instead of being dropped, yet the one
    // answer below is reported once.
    EXPECT_EQ(renewTask().starts.size(), 2u);
    const int loads = storage_->loadCount;
    renewTask().answer(Renew::TooOftenError);
    EXPECT_EQ(takeEvents(), QStringList({"renew:3"}));
    // A failure brings nothing new to read, so the account is not reloaded and the old certificate
    // stays in use.
    EXPECT_EQ(storage_->loadCount, loads);

    // Lets the failed task be released; otherwise the next renewal would reuse it and the count
    // would stay at 1.
    flush();
    model_->simulateCertificatesWillExpired();
    ASSERT_EQ(factory_->renewTasks.size(), 2u);
    renewTask().answer(Renew::NetworkError);
    // A renewal that was not asked for fails in silence, and without a new pair no certificate
    // sign-in follows.
    EXPECT_TRUE(takeEvents().isEmpty());
    EXPECT_TRUE(factory_->certificateTasks.empty());
}

TEST_F(AccountsModelRenewalTest, ADisconnectThatCannotRunIsAFailureAndTheSignInStillFollows)
{
    startReady({keyPair(1, Cert::Current)});
    model_->simulateCertificatesWillExpired();
    // The connection's thread never runs.
    QThread stopped;
    // An object in a thread with no running event loop gets no queued calls, so the disconnect can
    // never be carried out there.
    connection_->moveToThread(&stopped);
    renewTask().answer(Renew::Ok);
    // The failed disconnect is reported as 1 but does not stop the sequence: the certificate task
    // is still made.
    EXPECT_EQ(takeEvents(), QStringList({"disconnect:1"}));
    EXPECT_FALSE(connection_->callNames().contains(QStringLiteral("disconnectAndStopTrying")));
    EXPECT_EQ(factory_->certificateTasks.size(), 1u);
    connection_->moveToThread(QThread::currentThread());
}

TEST_F(AccountsModelRenewalTest, NoSecretReachesALogLine)
{
    // Capturing starts before the first step, so the lines of the whole sign-in and of the renewal
    // are searched.
    LogCapture capture;
    initializeModel();
    model_->requestSignIn(42, QStringLiteral("Alice"), QStringLiteral("sentinel-password"), device());
    passwordTask().answer(SignIn::TwoFAValidationCodeNeed);
    model_->submit2FAValidationCode(QStringLiteral("sentinel-code"));
    passwordTask().restarts.back().on2FACodeValid();
    // Valid for one day only, so that the certificate step also starts a renewal and its log lines
    // are covered; renewTask() below depends on that.
    const _KeyPair fresh = keyPair(9, Cert::New, 86400);
    storage_->setStoredAccount(account({fresh}));
    passwordTask().answer(SignIn::Ok);
    certificateTask().answer(SignIn::Ok);
    renewTask().answer(Renew::Ok);
    flush();
    const QStringList lines = capture.lines();
    // With no lines at all the loop would check nothing and the test would pass emptily.
    ASSERT_FALSE(lines.isEmpty());
    // A 40-byte piece from inside the key also finds a partial print, which a search for the whole
    // key would miss.
    const QByteArray keyBody = fresh.privateKey.mid(40, 40);
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("sentinel-password"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("sentinel-code"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(keyBody))) << line.toStdString();
    }
}

}  // namespace
