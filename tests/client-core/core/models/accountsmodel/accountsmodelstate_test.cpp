/*
 * Runs an accounts model over an in-memory storage, scripted sign-in tasks and a recording
 * connection, and checks which state it announces and which keys it hands out. A test usually puts
 * an account into the storage, initialises the model, then compares the drained event strings and
 * the getters with fixed values. Later steps swap the account through setAccount, which is also
 * the point where the cached login certificate changes. Time is taken from now_, so a test moves
 * the clock by assigning to it. The last part searches the process memory for key bytes after the
 * model has let go of an account.
 */
#include "accountsmodelfixture.h"

#include "core/utils/secretbytes.h"
#include "support/secretpattern.h"

namespace {

using State = CoreApi::AccountStateResult;
using Cert = CoreApi::CertificateState;

class AccountsModelStateTest : public AccountsModelFixture
{
};

// Each row gets a new storage, task factory and model, so a flag set for one setup cannot decide
// the state of the next.
TEST_F(AccountsModelStateTest, StartUpAnnouncesTheStateTheStoredAccountCallsFor)
{
    enum Setup { NoAccount, BareAccount, RepeatPending, RegisterSession, CertificateNamed, CertificateUnnamed };
    struct Case
    {
        Setup setup;
        QStringList events;
        State state;
    };
    // An empty storage and an account without key pairs both end in NoAccountPresent, but the bare
    // account is expected to announce nothing, while the empty storage gives "state:0". The event
    // list therefore has to be checked as well as the final state.
    const QList<Case> cases = {
        {NoAccount, {"state:0"}, State::NoAccountPresent},
        {BareAccount, {}, State::NoAccountPresent},
        {RepeatPending, {"state:4"}, State::AccountRepeatAuthorizationInProcess},
        {RegisterSession, {"state:2"}, State::AccountRegistrationIncomplete},
        {CertificateNamed, {"state:3"}, State::Ready},
        {CertificateUnnamed, {"state:5"}, State::NeedSetUserName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.setup));
        storage_ = std::make_shared<FakeLocalAccountStorage>();
        factory_ = std::make_shared<ScriptedAccountTaskFactory>();
        connection_->clearCalls();
        // The value 0x5566 is planted here so that it can be recognised below as the argument of
        // setOwnCertificatesHash.
        certificates_->updateOwnCertificatesInfo(0x5566, {});
        const QDateTime future = now_.addDays(1);
        switch (c.setup) {
        case NoAccount:
            break;
        case BareAccount:
            storage_->setStoredAccount(account());
            break;
        // This setup differs from RegisterSession by the repeat flag alone, with the same key pair
        // and session. The expected "state:4" instead of "state:2" shows that the flag wins over
        // the session.
        case RepeatPending:
            storage_->setStoredAccount(account({keyPair(1, Cert::Current)}));
            storage_->setRegRepeatAuthorization(true);
            storage_->setRegisterSessionWithCodeTimes("session", future, future, future);
            break;
        case RegisterSession:
            storage_->setStoredAccount(account({keyPair(1, Cert::Current)}));
            storage_->setRegisterSessionWithCodeTimes("session", future, future, future);
            break;
        // With a Current pair and no session, the published name alone decides between Ready here
        // and NeedSetUserName in the next setup.
        case CertificateNamed:
            storage_->setAccountNamePublished();
            storage_->setStoredAccount(account({keyPair(1, Cert::Current)}));
            break;
        case CertificateUnnamed:
            storage_->setStoredAccount(account({keyPair(1, Cert::Current)}));
            break;
        }
        // The previous model goes before its successor is made, so two models never work on the
        // connection at once.
        model_.reset();
        createModel();
        initializeModel();
        EXPECT_EQ(takeEvents(), c.events);
        EXPECT_EQ(model_->currentAccountState(), c.state);
        // A stored certificate is not enough for the hash to be sent: RepeatPending and
        // RegisterSession have one too, yet they expect an empty argument list.
        const bool certificate = c.setup == CertificateNamed || c.setup == CertificateUnnamed;
        EXPECT_EQ(connection_->lastCall("setOwnCertificatesHash").arguments, certificate ? QVariantList{qint64(0x5566)}
                                                                                          : QVariantList());
        EXPECT_EQ(connection_->lastCall("setClientBuild").arguments, QVariantList{40021});
        EXPECT_TRUE(connection_->calledOnlyOnOwnThread());
        model_->deInitialize();
        // Drains whatever deInitialize announced; left in place, it would show up as the first
        // event of the next row.
        takeEvents();
    }
}

TEST_F(AccountsModelStateTest, ReinitialisingReadsTheAccountAgainAndAnnouncesItsState)
{
    storage_->setStoredAccount(account({keyPair(1, Cert::Current)}));
    initializeModel();
    // The name has not been published yet, so the certificate alone leads to "state:5" and not to
    // "state:3".
    EXPECT_EQ(takeEvents(), QStringList({"state:5"}));
    model_->deInitialize();
    EXPECT_EQ(takeEvents(), QStringList({"state:0"}));
    EXPECT_FALSE(model_->hasAccount());

    storage_->setAccountNamePublished();
    // The same model object is initialised a second time. The name published in between changes
    // the outcome, which proves that the storage is consulted again and the earlier state is not
    // reused.
    ASSERT_TRUE(model_->initialize());
    EXPECT_EQ(takeEvents(), QStringList({"state:3"}));
    EXPECT_TRUE(model_->hasAccount());
    // One load for each of the two initialisations; deInitialize and the getters must not add any.
    EXPECT_EQ(storage_->loadCount, 2);
}

TEST_F(AccountsModelStateTest, TheTesterMarkAndTheStoredAccountReachTheConnection)
{
    _Account stored = account({keyPair(1, Cert::Current)});
    // The mark must come out in two places: as the argument of setClientKind on the connection and
    // from the model's own getter.
    stored.testMark = 4;
    storage_->setStoredAccount(stored);
    initializeModel();
    EXPECT_EQ(connection_->lastCall("setClientKind").arguments, QVariantList{4});
    EXPECT_EQ(model_->getTestMark(), 4);
    EXPECT_EQ(model_->getMyContactId(), 77);
    const DeviceIdentity current = model_->getCurrentDevice();
    EXPECT_EQ(current.deviceHash, qint64(0x1122334455667788));
    EXPECT_EQ(current.deviceName, QStringLiteral("Desk"));
    EXPECT_EQ(current.deviceUniqueHash, QByteArray("unique"));
    // An account without devices or pairs must yield a zero hash and an empty certificate, since
    // callers may ask at any time.
    model_->setAccount(_Account());
    EXPECT_EQ(model_->getCurrentDevice().deviceHash, 0);
    EXPECT_TRUE(model_->getLoginCertificate().isEmpty());
}

TEST_F(AccountsModelStateTest, TheLoginKeyPrefersANewPairAndIsCachedUntilTheAccountIsReplaced)
{
    initializeModel();
    const _KeyPair current = keyPair(1, Cert::Current);
    const _KeyPair fresh = keyPair(2, Cert::New);
    // The New pair stands second in the list, so taking simply the first pair would fail here.
    model_->setAccount(account({current, fresh}));
    EXPECT_EQ(model_->getLoginCertificate(), fresh.certificate);
    EXPECT_EQ(model_->getLoginPrivateKey(), fresh.privateKey);

    // The cached value holds until setAccount.
    const _KeyPair other = keyPair(3, Cert::New);
    _Account replaced = account({other});
    model_->setAccount(replaced);
    EXPECT_EQ(model_->getLoginCertificate(), other.certificate);

    // A New pair without a certificate gives way to a Current one.
    _KeyPair empty = keyPair(4, Cert::New);
    empty.certificate.clear();
    // The certificate and the private key are chosen separately. The certificate falls back to
    // pair 1, while the key still comes from pair 4, and hasLoginCertificate answers false for
    // this mix.
    model_->setAccount(account({empty, current}));
    EXPECT_EQ(model_->getLoginCertificate(), current.certificate);
    EXPECT_EQ(model_->getLoginPrivateKey(), empty.privateKey);
    EXPECT_FALSE(model_->hasLoginCertificate());
}

TEST_F(AccountsModelStateTest, ASignInReloadSignsInWithTheStoredPairWhileTheCacheHoldsUntilSetAccount)
{
    const _KeyPair fresh = keyPair(2, Cert::New);
    startReady({fresh});
    EXPECT_EQ(model_->getLoginCertificate(), fresh.certificate);
    const _KeyPair renewed = keyPair(5, Cert::New);
    // The storage changes behind the model's back. The sign-in has to pick up pair 5 from there,
    // while getLoginCertificate goes on returning pair 2 until setAccount is called.
    storage_->setStoredAccount(account({renewed}));
    model_->requestSignIn(1, QStringLiteral("Alice"), QStringLiteral("pw"), device());
    // The certificate sign-in starts once the password task has answered Ok, so certificateTask
    // can be examined after this line.
    passwordTask().answer(CoreApi::SignInResult::Ok);
    EXPECT_EQ(certificateTask().starts.back().loginCert, renewed.certificate);
    EXPECT_EQ(certificateTask().starts.back().loginPrivKey, renewed.privateKey);
    EXPECT_EQ(model_->getLoginCertificate(), fresh.certificate);
    model_->setAccount(account({renewed}));
    EXPECT_EQ(model_->getLoginCertificate(), renewed.certificate);
}

TEST_F(AccountsModelStateTest, TheEncryptionKeyPrefersACurrentPairAndIsReadEveryTime)
{
    initializeModel();
    const _KeyPair fresh = keyPair(2, Cert::New);
    const _KeyPair current = keyPair(1, Cert::Current);
    // The first list holds the login pairs and the second the encryption pairs. The Current pair
    // is put last so that its choice cannot come from list order.
    _Account stored = account({}, {fresh, current});
    model_->setAccount(stored);
    EXPECT_EQ(model_->getEncryptionPrivateKey(), current.privateKey);
    // With the Current pair gone the New one is used at once, so no cached key stands in the way.
    model_->setAccount(account({}, {fresh}));
    EXPECT_EQ(model_->getEncryptionPrivateKey(), fresh.privateKey);

    // The subject key ids come from the certificates, in list order.
    model_->setAccount(stored);
    const QList<QByteArray> ids = model_->getEncryptionSubjectKeyIds();
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[1], subjectKeyId(current.certificate));
    EXPECT_FALSE(ids[0].isEmpty());
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(AccountsModelStateTest, APendingRegistrationCountsTheCodeDownToZero)
{
    storage_->setStoredAccount(account());
    initializeModel();
    storage_->setCurrentCredential(1, QStringLiteral("+15550100"));
    // The second time, 90 seconds ahead, is the one that codeValidMsecs counts down to: 90 s gives
    // 90000.
    storage_->setRegisterSessionWithCodeTimes("session", now_.addSecs(600), now_.addSecs(90), now_);

    PendingRegistration pending = model_->pendingRegistration();
    EXPECT_TRUE(pending.valid);
    EXPECT_EQ(pending.credentialType, 1);
    EXPECT_EQ(pending.credential, QStringLiteral("+15550100"));
    EXPECT_EQ(pending.codeValidMsecs, 90000);
    EXPECT_TRUE(model_->isRegSessionCodeValid());

    // One second past the code's end. The remainder would be -1000 ms but is reported as 0, and
    // the registration itself stays valid although its code has run out.
    now_ = now_.addSecs(91);
    pending = model_->getPendingRegistration();
    EXPECT_TRUE(pending.valid);
    EXPECT_EQ(pending.codeValidMsecs, 0);
    EXPECT_FALSE(model_->isRegSessionCodeValid());

    // No credential, or an account with a certificate: nothing pending.
    storage_->setCurrentCredential(3, QStringLiteral("+15550100"));
    EXPECT_FALSE(model_->pendingRegistration().valid);
    storage_->setCurrentCredential(1, QStringLiteral("+15550100"));
    model_->setAccount(account({keyPair(1, Cert::Current)}));
    EXPECT_FALSE(model_->pendingRegistration().valid);
    // The repeat flag makes the registration pending again even though the account now has a
    // certificate.
    model_->setRegRepeatAuthorization(true);
    EXPECT_TRUE(model_->pendingRegistration().valid);
}

TEST_F(AccountsModelStateTest, ResettingForgetsTheAccountAndTheSessionValues)
{
    storage_->setStoredAccount(account({keyPair(1, Cert::Current)}));
    initializeModel();
    storage_->setRegisterSessionWithCodeTimes("session", now_.addDays(1), now_, now_);
    model_->resetAccount();
    EXPECT_FALSE(model_->hasAccount());
    EXPECT_TRUE(model_->getRegSessionId().isEmpty());
    // A reset must not block the next session: a new salt can be made straight away, and it is not
    // zero.
    EXPECT_TRUE(model_->generateSessionSalt());
    EXPECT_NE(model_->getSessionSalt(), 0);
}

// The model is the last holder of the keys it read (the storage has let go):
// whichever way it lets go of the account, no copy of them stays in memory.
// A caller's copy still held is left whole.
TEST_F(AccountsModelStateTest, TheKeysOfAnAccountLetGoOfAreOverwritten)
{
    struct Case
    {
        const char* name;
        std::function<void(AccountsModel&)> letGo;
    };
    const QList<Case> cases{
        {"sign-out", [](AccountsModel& model) { model.deInitialize(); }},
        {"reset", [](AccountsModel& model) { model.resetAccount(); }},
        {"another account", [this](AccountsModel& model) { model.setAccount(account({keyPair(7, Cert::Current)})); }},
        {"model destroyed", [this](AccountsModel&) { model_.reset(); }},
    };
    // The seed grows through all rows: 1 to 3 for the first, 4 to 6 for the second. A pattern left
    // over from one row can then never be taken for a key of another.
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SecretPattern login(seed++);
        const SecretPattern encryption(seed++);
        const SecretPattern kept(seed++);
        QByteArray callersCopy;
        {
            // The pairs live in this block alone, so the test's own references to the key bytes
            // are gone before the memory is searched.
            _KeyPair loginPair = keyPair(1, Cert::Current);
            loginPair.privateKey = login.make();
            _KeyPair keptPair = keyPair(2, Cert::New);
            keptPair.privateKey = kept.make();
            _KeyPair encryptionPair = keyPair(3, Cert::Current);
            encryptionPair.privateKey = encryption.make();
            storage_ = std::make_shared<FakeLocalAccountStorage>();
            model_.reset();
            createModel();
            startReady({keptPair, loginPair});
            model_->setAccount(account({keptPair, loginPair}, {encryptionPair}));
        }
        storage_->setStoredAccount(_Account());
        // Read through the model's getters, its cache included.
        callersCopy = model_->getLoginPrivateKey();
        EXPECT_TRUE(kept.matches(callersCopy));
        EXPECT_FALSE(model_->getEncryptionPrivateKey().isEmpty());
        // Without this proof that the search finds the keys while they are held, the negative
        // checks below could pass for nothing.
        ASSERT_TRUE(login.inProcessMemory());
        ASSERT_TRUE(encryption.inProcessMemory());

        c.letGo(*model_);
        // Runs posted calls first, as one still waiting could hold a copy of a key.
        flush();
        EXPECT_FALSE(login.inProcessMemory());
        EXPECT_FALSE(encryption.inProcessMemory());
        EXPECT_TRUE(kept.matches(callersCopy)) << "a copy still held elsewhere was overwritten";
        // The caller's copy is the last one. Once it is released the pattern must be gone, which
        // shows that the model left no further copy behind.
        CoreApi::releaseSecret(callersCopy);
        EXPECT_FALSE(kept.inProcessMemory());
    }
}

TEST_F(AccountsModelStateTest, TheInternalInterfaceSharesOwnershipOfTheModel)
{
    initializeModel();
    std::shared_ptr<CoreApi::AccountModelInternalInterface> internal = model_->internalInterface();
    // One owner is the fixture and the other is the returned pointer, so the interface keeps the
    // model itself alive and not a separate object.
    EXPECT_EQ(model_.use_count(), 2);
    EXPECT_EQ(static_cast<AccountsModel*>(internal.get()), model_.get());
    EXPECT_EQ(model_->certificateRenewalThresholdDays(), 10);
}

}  // namespace
