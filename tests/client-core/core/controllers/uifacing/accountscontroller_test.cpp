/*
 * Drives an AccountsController over fake and in-memory models and checks what it forwards, stores
 * and answers. A test calls the controller or emits a model's signal, then compares the text
 * entries the fakes recorded in calls, the stored settings and the answers collected by delegates.
 * The fixture and the controller share the models through shared pointers, so a test can change a
 * model between two steps. The fixture's constructor initializes the models but not the
 * controller, so a test runs start() first. Delegates made with direct answer inside the emit,
 * while those bound to a receiver, and the two-factor requests, need a turn of the event loop.
 */
#include "core/api/messages/records/messagerecordutils.h"
#include "core/controllers/statedispatcher.h"
#include "core/controllers/uifacing/accountscontroller.h"
#include "support/fakeaccountsmodel.h"
#include "support/fakedevicesmodel.h"
#include "support/fakelocalsettingsstorage.h"
#include "support/fakeserviceinfomodel.h"
#include "support/inmemorycontactsmodel.h"
#include "support/logcapture.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace CoreApi;

namespace {

// The section and the two keys have to be spelled as the controller spells them, because the tests
// read and fill the fake storage with them directly. With another spelling section() would find
// nothing and setSection() would have no effect on the controller.
const QString kAccountsTestSection = QStringLiteral("AccountsController");
const QString kAccountsTestUpdateKey = QStringLiteral("__NeedUpdateSelfTag");
const QString kAccountsTestPublishKey = QStringLiteral("__NeedCheckPublishMyDataWithCredentialAsName");
const QString kAccountsTestPhone = QStringLiteral("+12025550123");
const QString kAccountsTestEmail = QStringLiteral("alice@example.com");
// Given to the account as contactId and to the contacts model as myContactId, so both lead to the
// same own contact. It returns as the 7 in entries such as "requestPublishContactV2 7".
constexpr qint64 kAccountsTestOwnId = 7;

// Fills just the type and the original text. The tests pair type 0 with a login, 1 with a phone
// number and 2 with an e-mail address, the same numbers that stand in the addNewRegisteredContact
// entries.
Credential accountsTestCredential(int type, const QString& text)
{
    Credential credential;
    credential.type = type;
    credential.original = text;
    return credential;
}

class AccountsControllerTest : public ::testing::Test
{
protected:
    AccountsControllerTest()
    {
        // These three values come back at the end of the accounts model's entries as "4242 desk
        // profile-1", which shows that the controller adds the current device to a request.
        devices_->current = CurrentDeviceInfo{4242, QStringLiteral("desk"), QByteArray("profile-1")};
        _Account account;
        account.id = 1;
        account.contactId = kAccountsTestOwnId;
        internals_->setAccount(account);
        // The accounts model works on the same account object that the controller is given, so a
        // flag set through one of them is seen by the other.
        accounts_->internal = internals_;
        contacts_->myContactId = kAccountsTestOwnId;
        // The size is passed along with the bytes. They reappear in hex as 0102 in the
        // onProfileUpdatedV2 entry.
        contacts_->myHash = QByteArray("\x01\x02", 2);
        // EXPECT and not ASSERT, because the ASSERT macros contain a return and cannot be used in
        // a constructor. A failure here therefore marks the test as failed but does not stop it.
        EXPECT_TRUE(dispatcher_->initialize());
        EXPECT_TRUE(settings_->initialize());
        EXPECT_TRUE(contacts_->initialize());
        EXPECT_TRUE(accounts_->initialize());
        EXPECT_TRUE(devices_->initialize());
        EXPECT_TRUE(serviceInfo_->initialize());
        // The log line that the repeat authorization test searches for begins with this name.
        controller_->setObjectName(QStringLiteral("_accountsManager"));
    }
    // Runs also after tests that end with a deInitialize() of their own, so the controller has to
    // accept the call twice in a row.
    ~AccountsControllerTest() override { controller_->deInitialize(); }

    // Separate from the constructor so that a test can prepare the models first and can start the
    // controller again after a deInitialize(). A failed ASSERT leaves this helper but not the test
    // that called it.
    void start() { ASSERT_TRUE(controller_->initialize()); }

    // An absent key gives an invalid QVariant. Its toBool() is false, but it does not equal
    // QVariant(true), so that comparison also proves the key was written.
    QVariant section(const QString& key) const { return settings_->values.value({kAccountsTestSection, key}); }
    // Puts the value straight into the map and not through the storage's interface, so a test's
    // own preparation does not show up in writes.
    void setSection(const QString& key, bool value) { settings_->values.insert({kAccountsTestSection, key}, value); }
    // Overwrites the own contact of an earlier round as a whole: a field not set here, such as
    // company, falls back to its default and has to be filled in again afterwards.
    void putOwnContact(const QString& name, const QString& displayName, const QList<Credential>& credentials)
    {
        InMemoryContactsModel::Contact own;
        own.name = name;
        own.displayName = displayName;
        own.credentials = credentials;
        contacts_->contacts.insert(kAccountsTestOwnId, own);
    }
    void goOnline() { dispatcher_->setOnlineState(true); }
    void goOffline() { dispatcher_->setOnlineState(false); }

    std::shared_ptr<StateDispatcher> dispatcher_ = std::make_shared<StateDispatcher>(nullptr);
    std::shared_ptr<FakeLocalSettingsStorage> settings_ = std::make_shared<FakeLocalSettingsStorage>();
    std::shared_ptr<FakeAccountModel> internals_ = std::make_shared<FakeAccountModel>();
    std::shared_ptr<InMemoryContactsModel> contacts_ = std::make_shared<InMemoryContactsModel>();
    std::shared_ptr<FakeAccountsModel> accounts_ = std::make_shared<FakeAccountsModel>();
    std::shared_ptr<FakeDevicesModel> devices_ = std::make_shared<FakeDevicesModel>();
    std::shared_ptr<FakeServiceInfoModel> serviceInfo_ = std::make_shared<FakeServiceInfoModel>();
    // Has to stay the last member. Members are constructed in the order of their declaration, and
    // this initializer hands over the seven objects above it, which would still be unconstructed
    // if it moved up.
    std::shared_ptr<AccountsController> controller_ = std::make_shared<AccountsController>(
        nullptr, dispatcher_, settings_, internals_, contacts_, accounts_, devices_, serviceInfo_);
};

}  // namespace

// A phone number or an e-mail address is turned down before a contact, a key or the model is
// touched. An accepted login leaves a hidden own contact, both keys set and one model request that
// carries the new contact's id.
TEST_F(AccountsControllerTest, SignInTakesOnlyALoginAndForwardsWithAHiddenSelfContact)
{
    start();
    // Checks the test's own data: if this number did not count as a phone credential, the second
    // round of the loop would prove nothing about phone numbers.
    ASSERT_TRUE(ApiV2::isPhoneCredential(kAccountsTestPhone));
    for (const QString& notLogin : {kAccountsTestEmail, kAccountsTestPhone}) {
        QList<SignInResult> answers;
        controller_->requestSignIn(notLogin, QStringLiteral("secret"),
                                   SignInResultDelegate::direct([&](SignInResult r) { answers << r; }));
        // The refusal is there as soon as requestSignIn returns, with no signal from the model.
        EXPECT_EQ(answers, QList<SignInResult>{SignInResult::WrongLogin}) << notLogin.toStdString();
    }
    EXPECT_TRUE(contacts_->calls.isEmpty());
    EXPECT_TRUE(accounts_->calls.isEmpty());
    EXPECT_TRUE(settings_->writes.isEmpty());

    QList<SignInResult> answers;
    controller_->requestSignIn(QStringLiteral("alice"), QStringLiteral("secret"),
                               SignInResultDelegate::direct([&](SignInResult r) { answers << r; }));
    // 101 is the id the contacts model gives to the first contact it adds; the registration test
    // sees 102 for the second. The 0 after the method name is the login kind, next to 1 for phone
    // and 2 for e-mail.
    EXPECT_EQ(contacts_->calls,
              (QStringList{QStringLiteral("addNewRegisteredContact 0 alice"), QStringLiteral("updateContactHidden 101 1 1")}));
    EXPECT_TRUE(contacts_->contacts.value(101).hidden);
    EXPECT_EQ(section(kAccountsTestUpdateKey), QVariant(true));
    EXPECT_EQ(section(kAccountsTestPublishKey), QVariant(true));
    EXPECT_EQ(accounts_->calls, QStringList{QStringLiteral("requestSignIn 101 alice secret 4242 desk profile-1")});
    // Passing the request on answers nothing yet; the delegate is kept until the model's signal
    // comes.
    EXPECT_TRUE(answers.isEmpty());

    // The first result uses up the delegate, so the Ok that follows finds nobody to tell and the
    // list keeps one entry.
    emit accounts_->callbackSignInResult(SignInResult::WrongPassword);
    emit accounts_->callbackSignInResult(SignInResult::Ok);
    EXPECT_EQ(answers, QList<SignInResult>{SignInResult::WrongPassword});
}

TEST_F(AccountsControllerTest, ASelfContactThatCannotBeHiddenIsRemovedAndTheRequestFails)
{
    start();
    // The contact exists before it is hidden, so a refused hiding comes after contact 101 was
    // added. It has to be taken out again, or a visible own contact would remain for an account
    // that was not requested.
    contacts_->failHiding = true;
    QList<SignInResult> answers;
    controller_->requestSignIn(QStringLiteral("alice"), QStringLiteral("secret"),
                               SignInResultDelegate::direct([&](SignInResult r) { answers << r; }));
    EXPECT_EQ(answers, QList<SignInResult>{SignInResult::UnknownError});
    EXPECT_EQ(contacts_->calls.last(), QStringLiteral("removeContact 101"));
    EXPECT_FALSE(contacts_->contacts.contains(101));
    EXPECT_TRUE(accounts_->calls.isEmpty());
    // The keys must not be set on this path. A key left behind would start a refresh or a naming
    // at the next change to online, for a sign-in that failed.
    EXPECT_TRUE(settings_->writes.isEmpty());

    // Registrations answer their own failure values; a contact that cannot be
    // added is not removed.
    contacts_->failHiding = false;
    contacts_->failAdding = true;
    QList<QPair<NewAccountResult, int>> registrations;
    auto record = [&](NewAccountResult r, int interval) { registrations << qMakePair(r, interval); };
    // The four requests alternate a malformed credential with a good one. The malformed ones stop
    // at the format check, the good ones get as far as the contact and end in UnknownError. The
    // interval is -1 throughout, as no model answer supplied one.
    controller_->requestNewAccountWithPhone(QStringLiteral("not a number"),
                                            NewAccountWithPhoneResultDelegate::direct(record));
    controller_->requestNewAccountWithPhone(kAccountsTestPhone, NewAccountWithPhoneResultDelegate::direct(record));
    controller_->requestNewAccountWithEmail(QStringLiteral("alice"), NewAccountWithEmailResultDelegate::direct(record));
    controller_->requestNewAccountWithEmail(kAccountsTestEmail, NewAccountWithEmailResultDelegate::direct(record));
    EXPECT_EQ(registrations, (QList<QPair<NewAccountResult, int>>{{NewAccountResult::InvalidFormatError, -1},
                                                                   {NewAccountResult::UnknownError, -1},
                                                                   {NewAccountResult::InvalidFormatError, -1},
                                                                   {NewAccountResult::UnknownError, -1}}));
    // Before these requests the last entry was "removeContact 101", so this also shows that the
    // failed additions were recorded after it.
    EXPECT_FALSE(contacts_->calls.last().startsWith(QStringLiteral("removeContact")));
    EXPECT_TRUE(accounts_->calls.isEmpty());
}

TEST_F(AccountsControllerTest, RegistrationsPrepareTheSelfContactOfTheirKind)
{
    start();
    QList<QPair<NewAccountResult, int>> answers;
    auto record = [&](NewAccountResult r, int interval) { answers << qMakePair(r, interval); };
    controller_->requestNewAccountWithPhone(kAccountsTestPhone, NewAccountWithPhoneResultDelegate::direct(record));
    controller_->requestNewAccountWithEmail(kAccountsTestEmail, NewAccountWithEmailResultDelegate::direct(record));
    // Each registration leaves two entries, the addition and one more after it, so the second
    // addition stands at index 2.
    EXPECT_EQ(contacts_->calls.at(0), QStringLiteral("addNewRegisteredContact 1 ") + kAccountsTestPhone);
    EXPECT_EQ(contacts_->calls.at(2), QStringLiteral("addNewRegisteredContact 2 ") + kAccountsTestEmail);
    EXPECT_EQ(accounts_->calls,
              (QStringList{QStringLiteral("requestNewAccountWithPhone 101 ") + kAccountsTestPhone + " 4242 desk profile-1",
                           QStringLiteral("requestNewAccountWithEmail 102 ") + kAccountsTestEmail + " 4242 desk profile-1"}));
    // Both requests are pending together and are answered in reverse order. The two share one
    // recording lambda, so the intervals 60 and 30 tell which signal an entry came from.
    emit accounts_->callbackNewAccountWithEmailResult(NewAccountResult::Ok, 60);
    emit accounts_->callbackNewAccountWithPhoneResult(NewAccountResult::NetworkError, 30);
    EXPECT_EQ(answers, (QList<QPair<NewAccountResult, int>>{{NewAccountResult::Ok, 60},
                                                            {NewAccountResult::NetworkError, 30}}));
}

TEST_F(AccountsControllerTest, CheckLoginTouchesNoContactOrKeyAndOnlyTheLastCallerIsAnswered)
{
    start();
    QList<CheckLoginResult> first;
    QList<CheckLoginResult> second;
    // An e-mail address is refused on the spot. The list of calls below holds just alice and bob,
    // so this request did not reach the model.
    controller_->checkLogin(QStringLiteral("a@b.c"), CheckLoginResultDelegate::direct([&](CheckLoginResult r) { first << r; }));
    EXPECT_EQ(first, QList<CheckLoginResult>{CheckLoginResult::InvalidFormat});
    first.clear();
    controller_->checkLogin(QStringLiteral("alice"), CheckLoginResultDelegate::direct([&](CheckLoginResult r) { first << r; }));
    // Both checks go to the model, but the second one's delegate takes the place of the first. The
    // single answer therefore reaches bob's caller, and alice's caller is dropped without being
    // told.
    controller_->checkLogin(QStringLiteral("bob"), CheckLoginResultDelegate::direct([&](CheckLoginResult r) { second << r; }));
    emit accounts_->callbackCheckLoginResult(CheckLoginResult::Taken);
    EXPECT_TRUE(first.isEmpty());
    EXPECT_EQ(second, QList<CheckLoginResult>{CheckLoginResult::Taken});
    EXPECT_EQ(accounts_->calls, (QStringList{QStringLiteral("checkLogin alice 4242 desk profile-1"),
                                             QStringLiteral("checkLogin bob 4242 desk profile-1")}));
    EXPECT_TRUE(contacts_->calls.isEmpty());
    EXPECT_TRUE(settings_->writes.isEmpty());
}

TEST_F(AccountsControllerTest, AnAnswerForADeletedReceiverRunsNothingAndEmptiesTheProxy)
{
    start();
    auto receiver = std::make_unique<QObject>();
    // The lambda captures this token by value, so the weak pointer tells whether a copy of the
    // lambda still exists somewhere.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> held = token;
    int runs = 0;
    controller_->checkLogin(QStringLiteral("alice"),
                            CheckLoginResultDelegate(receiver.get(), [&runs, token](CheckLoginResult) { ++runs; }));
    // From here on the token is owned by the lambda alone. That held has not expired shows that
    // the controller keeps the delegate while the answer is outstanding.
    token.reset();
    EXPECT_FALSE(held.expired());
    // The receiver goes away between the request and its answer, as a closed window would.
    receiver.reset();
    emit accounts_->callbackCheckLoginResult(CheckLoginResult::Free);
    // Gives a call that had been queued in spite of the deleted receiver the chance to run;
    // without this turn a count of 0 would prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
    // The answer empties the stored delegate although it could not be delivered. Otherwise
    // whatever the lambda captured would live on after the request was over.
    EXPECT_TRUE(held.expired());

    // A living receiver gets the answer on its own thread's turn.
    QObject alive;
    // Starts with a value the signal does not send, so the check before processEvents() can tell a
    // queued answer from one given inside the emit.
    CheckLoginResult got = CheckLoginResult::UnknownError;
    controller_->checkLogin(QStringLiteral("alice"), CheckLoginResultDelegate(&alive, [&](CheckLoginResult r) { got = r; }));
    emit accounts_->callbackCheckLoginResult(CheckLoginResult::Free);
    EXPECT_EQ(got, CheckLoginResult::UnknownError);
    QCoreApplication::processEvents();
    EXPECT_EQ(got, CheckLoginResult::Free);
}

// A demand overrides what currentAccountState() returns, whatever the accounts model says, until
// callbackCertificatesUpdated arrives. The state signals are not held back: the model's own
// changes still go out to listeners meanwhile.
TEST_F(AccountsControllerTest, ARepeatAuthorizationDemandHoldsStateSixUntilTheCertificatesAreUpdated)
{
    // Each reason goes through a full start and deInitialize on the same controller and models, so
    // a demand left over from one round would disturb the next.
    for (ReauthorizeReason reason : {ReauthorizeReason::CertificatesExpired, ReauthorizeReason::DeviceSessionRemovedByMe,
                                     ReauthorizeReason::UnknownError}) {
        SCOPED_TRACE(int(reason));
        accounts_->state = AccountStateResult::Ready;
        start();
        QSignalSpy states(controller_.get(), &AccountsController::callbackCurrentAccountStateChanged);
        QSignalSpy certificates(controller_.get(), &AccountsController::callbackCertificatesUpdated);
        LogCapture log("c.accnt.cn", QtDebugMsg);

        emit serviceInfo_->callbackNeedRepeatAuthorization(reason);
        EXPECT_TRUE(internals_->getRegRepeatAuthorization());
        emit accounts_->callbackCurrentAccountStateChanged(AccountStateResult::AccountRepeatAuthorizationInProcess);
        // The fake's state and its signal are separate, so both are set; the getter is then asked
        // while the model really reports Ready.
        accounts_->state = AccountStateResult::Ready;
        emit accounts_->callbackCurrentAccountStateChanged(AccountStateResult::Ready);
        EXPECT_EQ(controller_->currentAccountState(), AccountStateResult::NeedRepeatAuthorization);

        emit accounts_->callbackCertificatesUpdated();
        // The certificates lift the demand, clear the flag in the account and are announced
        // further, and the getter shows the model's own state again.
        EXPECT_EQ(controller_->currentAccountState(), AccountStateResult::Ready);
        EXPECT_FALSE(internals_->getRegRepeatAuthorization());
        EXPECT_EQ(certificates.count(), 1);
        QList<AccountStateResult> seen;
        for (const QList<QVariant>& args : qAsConst(states))
            seen << args.at(0).value<AccountStateResult>();
        // In order: the state announced by the demand, the two changes passed on from the model,
        // and a last Ready sent out when the certificates lifted the demand.
        EXPECT_EQ(seen, (QList<AccountStateResult>{AccountStateResult::NeedRepeatAuthorization,
                                                   AccountStateResult::AccountRepeatAuthorizationInProcess,
                                                   AccountStateResult::Ready, AccountStateResult::Ready}));
        // Indexed with int(reason), so the names have to stand in the order of the enum's values,
        // starting at 0.
        const QStringList names{QStringLiteral("CertificatesExpired"), QStringLiteral("DeviceSessionRemovedByMe"),
                                QStringLiteral("UnknownError")};
        EXPECT_TRUE(log.lines().contains(QStringLiteral("_accountsManager AccountsController::callbackNeedRepeatAuthorization ")
                                         + names.at(int(reason))))
            << log.lines().join(QLatin1Char('\n')).toStdString();

        // Without a demand the renewal is only repeated.
        states.clear();
        emit accounts_->callbackCertificatesUpdated();
        // Two in all, since the certificates spy was not cleared along with states.
        EXPECT_EQ(certificates.count(), 2);
        EXPECT_EQ(states.count(), 0);
        controller_->deInitialize();
    }
}

// No signal is emitted by hand here. The one controller call has to produce the model request, a
// single announcement and the overriding state.
TEST_F(AccountsControllerTest, TheSimulatedExpiryTakesThePathOfARealDemand)
{
    start();
    QSignalSpy states(controller_.get(), &AccountsController::callbackCurrentAccountStateChanged);
    controller_->simulateDisconnectAndCertificateExpired();
    EXPECT_EQ(accounts_->calls, QStringList{QStringLiteral("simulateCertificatesWillExpired")});
    ASSERT_EQ(states.count(), 1);
    EXPECT_EQ(states.at(0).at(0).value<AccountStateResult>(), AccountStateResult::NeedRepeatAuthorization);
    EXPECT_EQ(controller_->currentAccountState(), AccountStateResult::NeedRepeatAuthorization);
    // De-initialisation forgets the demand.
    controller_->deInitialize();
    EXPECT_EQ(controller_->currentAccountState(), AccountStateResult::NoAccountPresent);
}

// The delegate is answered at the change to online, or at once if the core is online already, and
// that answer uses it up. The controller tells a change from a repeated online snapshot, and the
// same distinction decides whether the own contact is looked at.
TEST_F(AccountsControllerTest, TheLoginDelegateIsAnsweredOnceWhenTheCoreIsOnline)
{
    start();
    QList<int> answers;
    auto delegateFor = [&](int who) {
        return SignInResultDelegate::direct([&answers, who](SignInResult r) {
            EXPECT_EQ(r, SignInResult::Ok);
            answers << who;
        });
    };
    controller_->setOnLoginedDelegate(delegateFor(1));
    // Takes the place of the first delegate before it was answered, so 1 does not appear in the
    // list.
    controller_->setOnLoginedDelegate(delegateFor(2));
    // Changes the core's state without making it online, which must not count as a login.
    dispatcher_->setSendingMessagesState(true);
    EXPECT_TRUE(answers.isEmpty());
    goOnline();
    EXPECT_EQ(answers, QList<int>{2});
    // This is a real change to online, but the first one already used up the delegate.
    goOffline();
    goOnline();
    EXPECT_EQ(answers, QList<int>{2});

    // Online already: answered at once, and the next online snapshot is no change.
    setSection(kAccountsTestPublishKey, true);
    // Everything a publication needs is in place: the check key is set and the contact has a
    // credential but no name. An empty list of calls after the next snapshot can then only mean
    // that it was not taken as a change.
    putOwnContact(QString(), QString(), {accountsTestCredential(0, QStringLiteral("alice"))});
    contacts_->calls.clear();
    controller_->setOnLoginedDelegate(delegateFor(3));
    EXPECT_EQ(answers, (QList<int>{2, 3}));
    dispatcher_->setSendingMessagesState(false);
    EXPECT_TRUE(contacts_->calls.isEmpty());

    // After a restart of the controller the first online snapshot counts again.
    controller_->deInitialize();
    start();
    // The dispatcher stayed online across the restart, so the delegate is answered without a new
    // goOnline().
    controller_->setOnLoginedDelegate(delegateFor(4));
    EXPECT_EQ(answers, (QList<int>{2, 3, 4}));
    controller_->deInitialize();
    start();
    // Just the sending flag changes while the core is still online. The restarted controller takes
    // this first snapshot as a change to online and publishes contact 7, which the same kind of
    // snapshot did not do before the restart.
    dispatcher_->setSendingMessagesState(true);
    EXPECT_EQ(contacts_->calls.last(), QStringLiteral("requestPublishContactV2 7"));
}

// After a correct code the type is read from the own contact. A display name that is missing or
// equals its first credential means a first sign-in; any other name, such as Alice, means a second
// one.
TEST_F(AccountsControllerTest, TheVerifiedCodeDecidesTheSignInType)
{
    struct Case
    {
        const char* label;
        QString displayName;
        AccountSignInType type;
    };
    // The e-mail rounds use the same rows, so there the display name equals the phone number: it
    // is compared with the first credential in the list, not with the one that was verified.
    const QList<Case> cases{{"display name is the first credential", kAccountsTestPhone, AccountSignInType::FirstSignIn},
                            {"a name of its own", QStringLiteral("Alice"), AccountSignInType::SecondSignIn},
                            {"no display name", QString(), AccountSignInType::FirstSignIn}};
    start();
    for (bool phone : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (phone ? " (phone)" : " (e-mail)"));
            // The name is left empty in every round and just the display name varies, so the type
            // cannot come from the name.
            putOwnContact(QString(), c.displayName,
                          {accountsTestCredential(1, kAccountsTestPhone), accountsTestCredential(2, kAccountsTestEmail)});
            contacts_->calls.clear();
            accounts_->calls.clear();
            QList<QPair<CodeVerificationResult, AccountSignInType>> answers;
            auto record = [&](CodeVerificationResult r, AccountSignInType t) { answers << qMakePair(r, t); };
            if (phone) {
                controller_->verifyConfirmationPhoneCodeV2(QStringLiteral("123456"),
                                                           PhoneCodeVerificationResultDelegateV2::direct(record));
                // The second argument goes on to the contacts model together with the own hash and
                // is recorded as "onProfileUpdatedV2 0102 card".
                emit accounts_->callbackPhoneCodeVerificationResultV2(CodeVerificationResult::Ok, "card");
            } else {
                controller_->verifyConfirmationEmailCodeV2(QStringLiteral("123456"),
                                                           EmailCodeVerificationResultDelegateV2::direct(record));
                emit accounts_->callbackEmailCodeVerificationResultV2(CodeVerificationResult::Ok, "card");
            }
            EXPECT_EQ(answers, (QList<QPair<CodeVerificationResult, AccountSignInType>>{
                                   {CodeVerificationResult::Ok, c.type}}));
            EXPECT_EQ(contacts_->calls, QStringList{QStringLiteral("onProfileUpdatedV2 0102 card")});
            const QString verify = phone ? QStringLiteral("verifyConfirmationPhoneCode 123456")
                                         : QStringLiteral("verifyConfirmationEmailCode 123456");
            QStringList expected{verify};
            // A second sign-in means the account has a name already, so it is marked as published.
            // After a first sign-in the verification stays the only call.
            if (c.type == AccountSignInType::SecondSignIn)
                expected << QStringLiteral("onAccountNamePublished");
            EXPECT_EQ(accounts_->calls, expected);
        }
    }

    contacts_->calls.clear();
    QList<QPair<CodeVerificationResult, AccountSignInType>> answers;
    controller_->verifyConfirmationPhoneCodeV2(
        QStringLiteral("000000"), PhoneCodeVerificationResultDelegateV2::direct([&](CodeVerificationResult r, AccountSignInType t) {
            answers << qMakePair(r, t);
        }));
    emit accounts_->callbackPhoneCodeVerificationResultV2(CodeVerificationResult::WrongCode, "card");
    // A wrong code leaves the type Unknown, and the card that came with the signal is not handed
    // to the contacts model.
    EXPECT_EQ(answers, (QList<QPair<CodeVerificationResult, AccountSignInType>>{
                           {CodeVerificationResult::WrongCode, AccountSignInType::Unknown}}));
    EXPECT_TRUE(contacts_->calls.isEmpty());
}

// At a change to online the two keys are worked through in order: the update key asks for a
// refresh of the own contact, then the check key gives an unnamed contact its credential as a name
// and publishes it. A key is cleared once its step has worked, so a failed step is taken up again
// later.
TEST_F(AccountsControllerTest, OnlineTheOwnContactIsNamedAfterItsCredentialWhenItHasNoName)
{
    struct Case
    {
        const char* label;
        bool needUpdate;
        bool needCheck;
        QString name;
        bool contactUpdateSucceeds;
        bool failNameUpdate;
        // Expected.
        QString nameAfter;
        bool needUpdateAfter;
        bool needCheckAfter;
        bool published;
    };
    // A failed refresh leaves both keys set and the name empty, because the check waits for the
    // refresh. A failed naming leaves just the check key set and publishes nothing. A contact
    // named already clears the check key without a publication.
    const QList<Case> cases{
        {"unnamed", false, true, QString(), true, false, kAccountsTestPhone, false, false, true},
        {"named already", false, true, QStringLiteral("Alice"), true, false, QStringLiteral("Alice"), false, false, false},
        {"nothing to check", false, false, QString(), true, false, QString(), false, false, false},
        {"refreshed first", true, true, QString(), true, false, kAccountsTestPhone, false, false, true},
        {"refresh fails", true, true, QString(), false, false, QString(), true, true, false},
        {"naming fails", false, true, QString(), true, true, QString(), false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        start();
        setSection(kAccountsTestUpdateKey, c.needUpdate);
        setSection(kAccountsTestPublishKey, c.needCheck);
        putOwnContact(c.name, c.name, {accountsTestCredential(1, kAccountsTestPhone)});
        // The company is written by the same updateContactNameStrings call as the name. A naming
        // therefore has to pass the stored company back, or Acme would be lost.
        contacts_->contacts[kAccountsTestOwnId].company = QStringLiteral("Acme");
        contacts_->contactUpdateSucceeds = c.contactUpdateSucceeds;
        contacts_->failNameUpdates = c.failNameUpdate;
        contacts_->calls.clear();

        // Two online snapshots in a row count once.
        goOnline();
        ASSERT_TRUE(dispatcher_->setSendingMessagesState(true));
        EXPECT_EQ(contacts_->contacts.value(kAccountsTestOwnId).name, c.nameAfter);
        EXPECT_EQ(contacts_->contacts.value(kAccountsTestOwnId).company, QStringLiteral("Acme"));
        EXPECT_EQ(section(kAccountsTestUpdateKey).toBool(), c.needUpdateAfter);
        EXPECT_EQ(section(kAccountsTestPublishKey).toBool(), c.needCheckAfter);
        // Compares the count, so a second publication caused by the repeated online snapshot would
        // fail here.
        EXPECT_EQ(contacts_->calls.count(QStringLiteral("requestPublishContactV2 7")), c.published ? 1 : 0);
        // One request even in the row where the refresh fails: the second snapshot is no change to
        // online and starts no new attempt.
        EXPECT_EQ(contacts_->calls.count(QStringLiteral("requestContactUpdate 7")), c.needUpdate ? 1 : 0);
        if (c.published) {
            EXPECT_TRUE(contacts_->calls.contains(QStringLiteral("updateContactNameStrings 7 ") + kAccountsTestPhone
                                                  + QStringLiteral(" Acme 0")));
        }

        // A failed refresh is tried again at the next change to online.
        goOffline();
        goOnline();
        // The calls were not cleared since the start of the round, so one more attempt makes two.
        // In the rows where the refresh worked, its key is already false.
        if (c.needUpdate && !c.contactUpdateSucceeds) {
            EXPECT_EQ(contacts_->calls.count(QStringLiteral("requestContactUpdate 7")), 2);
        }
        // The dispatcher outlives the controller's deInitialize(). It has to be offline and not
        // sending again, or the next round's goOnline() would be no change.
        goOffline();
        dispatcher_->setSendingMessagesState(false);
        controller_->deInitialize();
    }
}

TEST_F(AccountsControllerTest, APublishedOwnCardMarksTheAccountNamedUntilItIsMarked)
{
    start();
    // The failed publication is passed over and the successful one reaches the accounts model,
    // hence a single entry.
    emit contacts_->callbackPublishContactResult(PublishContactResult::NetworkError);
    emit contacts_->callbackPublishContactResult(PublishContactResult::Ok);
    EXPECT_EQ(accounts_->calls, QStringList{QStringLiteral("onAccountNamePublished")});

    controller_->deInitialize();
    // Set while the controller is stopped, so the mark is in place when it starts. A later Ok then
    // has nothing left to mark.
    internals_->setAccountNamePublished();
    accounts_->calls.clear();
    start();
    emit contacts_->callbackPublishContactResult(PublishContactResult::Ok);
    EXPECT_TRUE(accounts_->calls.isEmpty());
}

TEST_F(AccountsControllerTest, TwoFactorRequestsReachTheModelATurnLater)
{
    start();
    QList<int> answers;
    // The three delegates write into one list and are kept apart by offsets: 0 for the code check,
    // 10 for the key and 20 for the enabled query. TwoFAEnabledResult(2), for example, is stored
    // as 22.
    controller_->submit2FAValidationCode(
        QStringLiteral("654321"),
        TwoFAValidationCodeCheckDelegate::direct([&](TwoFAValidationCodeCheckResult r) { answers << int(r); }));
    controller_->setAccount2FAKey(QStringLiteral("SECRET"), QStringLiteral("111111"), QString(),
                                  SetAccount2FAKeyDelegate::direct([&](Set2FAKeyResult r) { answers << 10 + int(r); }));
    controller_->requestTwoFAEnabled(TwoFAEnabledDelegate::direct([&](TwoFAEnabledResult r) { answers << 20 + int(r); }));
    // The requests wait for the event loop. One turn then carries them out in the order in which
    // they were made.
    EXPECT_TRUE(accounts_->calls.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(accounts_->calls, (QStringList{QStringLiteral("submit2FAValidationCode 654321"),
                                             QStringLiteral("setAccount2FAKey SECRET 111111 "),
                                             QStringLiteral("requestTwoFAEnabled")}));
    // Answered in reverse order of the requests: each signal finds the delegate of its own kind,
    // which gives 22, 10, 1.
    emit accounts_->callbackTwoFAEnabledResultReceived(TwoFAEnabledResult(2));
    emit accounts_->callbackAccountSet2FAKeyResultReceived(Set2FAKeyResult(0));
    emit accounts_->callbackSubmit2FAValidationCodeResultReceived(TwoFAValidationCodeCheckResult(1));
    EXPECT_EQ(answers, (QList<int>{22, 10, 1}));
}

TEST_F(AccountsControllerTest, CaptchaAnswersCarryTheCaptchaAsAPresentValue)
{
    start();
    QList<QPair<QByteArray, int>> answers;
    // The model's signal carries plain bytes, while the delegate takes an optional. An answer from
    // the model arrives as a present value, and a request refused locally brings an empty
    // optional.
    controller_->requestNewCaptcha(
        ResendCaptchaDelegate::direct([&](OpResult r, const utility::optional<QByteArray>& captcha, int interval) {
            EXPECT_EQ(r, OpResult::Ok);
            EXPECT_TRUE(captcha.has_value());
            answers << qMakePair(captcha.value(), interval);
        }));
    emit accounts_->callbackNewCaptcha(OpResult::Ok, "image", 30);
    EXPECT_EQ(answers, (QList<QPair<QByteArray, int>>{{"image", 30}}));

    QList<bool> present;
    // An e-mail address is no login, so the request is refused at once with no captcha and an
    // interval of -1.
    controller_->requestNewAccountWithLogin(
        QStringLiteral("alice@example.com"), QStringLiteral("pw"),
        NewAccountWithLoginResultDelegate::direct(
            [&](NewAccountResult r, const utility::optional<QByteArray>& captcha, int interval) {
                EXPECT_EQ(r, NewAccountResult::InvalidFormatError);
                EXPECT_EQ(interval, -1);
                present << captcha.has_value();
            }));
    EXPECT_EQ(present, QList<bool>{false});
}

TEST_F(AccountsControllerTest, LogLinesCarryNoPasswordOrCode)
{
    start();
    LogCapture log;
    // The display name differs from the phone credential, so the log has to report this
    // verification as SecondSignIn.
    putOwnContact(QString(), QStringLiteral("Alice"), {accountsTestCredential(1, kAccountsTestPhone)});
    // Default-made delegates will do in this test, since it looks at the log and not at the
    // answers.
    controller_->requestSignIn(QStringLiteral("alice"), QStringLiteral("hunter2"), SignInResultDelegate());
    controller_->verifyConfirmationPhoneCodeV2(QStringLiteral("918273"), PhoneCodeVerificationResultDelegateV2());
    emit accounts_->callbackPhoneCodeVerificationResultV2(CodeVerificationResult::Ok, QByteArray());
    controller_->submit2FAValidationCode(QStringLiteral("564738"), TwoFAValidationCodeCheckDelegate());
    // The two-factor request does its work a turn later. Without this turn, whatever it logs would
    // be missing from the text searched below.
    QCoreApplication::processEvents();
    const QString all = log.lines().join(QLatin1Char('\n'));
    // Shows that the capture really caught the controller's lines; finding no secret in an empty
    // log would prove nothing.
    EXPECT_TRUE(all.contains(QStringLiteral("AccountsController::verifyConfirmationPhoneCodeV2 lambda Ok SecondSignIn Alice 1")))
        << all.toStdString();
    for (const char* secret : {"hunter2", "918273", "564738"})
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret;
}

// The simulated renewal goes to the model as an ordinary request but brings no delegate. It
// neither needs one nor disturbs one that another caller has left waiting.
TEST_F(AccountsControllerTest, TheSimulatedRenewalAnswersOnlyAPendingRenewalDelegate)
{
    start();
    controller_->simulateAutoRenewCertificates();
    EXPECT_EQ(accounts_->calls, QStringList{QStringLiteral("requestRenewKeyPairs")});
    QList<RenewKeyPairsResult> answers;
    controller_->requestRenewKeyPairs(RenewKeyPairsDelegate::direct([&](RenewKeyPairsResult r) { answers << r; }));
    emit accounts_->callbackRenewKeyPairsResult(RenewKeyPairsResult::TooOftenError);
    // The TooOftenError used up the first delegate, so the second request has to bring its own.
    controller_->requestRenewKeyPairs(RenewKeyPairsDelegate::direct([&](RenewKeyPairsResult r) { answers << r; }));
    // Comes between a request and its answer and leaves the waiting delegate in place: the Ok
    // still reaches it, and the NetworkError after that finds none.
    controller_->simulateAutoRenewCertificates();
    emit accounts_->callbackRenewKeyPairsResult(RenewKeyPairsResult::Ok);
    emit accounts_->callbackRenewKeyPairsResult(RenewKeyPairsResult::NetworkError);
    EXPECT_EQ(answers, (QList<RenewKeyPairsResult>{RenewKeyPairsResult::TooOftenError, RenewKeyPairsResult::Ok}));
}

TEST_F(AccountsControllerTest, TheRegistrationSessionIsPresentOnlyWhileOneIsPending)
{
    start();
    EXPECT_FALSE(controller_->currentRegistrationSession().has_value());
    // The flag says that a registration is pending; the type, the credential and the 45000
    // milliseconds left for the code come out of the session unchanged.
    accounts_->pending = PendingRegistration{true, 1, kAccountsTestPhone, 45000};
    const utility::optional<RegistrationSession> session = controller_->currentRegistrationSession();
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session.value().credentialType, 1);
    EXPECT_EQ(session.value().credential, kAccountsTestPhone);
    EXPECT_EQ(session.value().codeValidMsecs, 45000);
}
