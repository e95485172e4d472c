/*
 * Drives the accounts model through new-account registration by phone, e-mail and login, playing
 * the server by hand. A request stores the account and starts a scripted task; the test answers
 * that task, then the password task and the certificate task it leads to. What the model emits is
 * recorded as strings such as "state:1", where the numbers are enum values, and takeEvents() hands
 * over what has gathered and empties the record. Events, fake storage and task lists are shared
 * through the fixture, so a step can only be answered once the one before it has created its task.
 */
#include "accountsmodelfixture.h"

namespace {

using State = CoreApi::AccountStateResult;
using Cert = CoreApi::CertificateState;
using SignIn = CoreApi::SignInResult;
using NewAccount = CoreApi::NewAccountResult;
using Code = CoreApi::CodeVerificationResult;

// Initialization emits events of its own; SetUp drains them, so the lists expected below start
// with what the test itself causes.
class AccountsModelRegistrationTest : public AccountsModelFixture
{
protected:
    void SetUp() override
    {
        AccountsModelFixture::SetUp();
        initializeModel();
        takeEvents();
    }
    // The accessors give the newest task. They call back() on the factory's list, so a request
    // must have made a task first.
    ScriptedPhoneOrEmailRegistrationTask& registrationTask() { return *factory_->phoneOrEmailRegistrationTasks.back(); }
    ScriptedLoginRegistrationTask& loginTask() { return *factory_->loginRegistrationTasks.back(); }

    // A registration whose code was accepted; the password step has started.
    void reachPasswordStep(int credentialType, const QByteArray& existentVCardData)
    {
        // Type 1 goes by phone and any other value by e-mail; the callers pass 1 and 2.
        if (credentialType == 1)
            model_->requestNewAccountWithPhone(5, QStringLiteral("+15550100"), device());
        else
            model_->requestNewAccountWithEmail(5, QStringLiteral("bob@example.org"), device());
        registrationTask().starts.back().onWaitForCodeNotify(60);
        // The same login is answered for both kinds, so the e-mail cases also hand "+15550100" to
        // the password step.
        registrationTask().answer(NewAccount::Ok, QStringLiteral("+15550100"), QStringLiteral("sentinel-tmp"),
                                  existentVCardData);
    }
};

TEST_F(AccountsModelRegistrationTest, APhoneRegistrationStoresTheAccountAndTellsThatTheCodeWasSent)
{
    model_->requestNewAccountWithPhone(5, QStringLiteral("+15550100"), device());
    EXPECT_EQ(takeEvents(), QStringList({"state:1"}));
    ASSERT_EQ(storage_->savedAccounts.size(), 1);
    EXPECT_EQ(storage_->savedAccounts.first().credential, QStringLiteral("+15550100"));
    // The stored type is 1 for a phone registration, 2 for e-mail and 0 for a login.
    EXPECT_EQ(storage_->savedAccounts.first().credentialType, 1u);
    EXPECT_EQ(storage_->savedAccounts.first().contactId, 5);
    const ScriptedPhoneOrEmailRegistrationTask::Start start = registrationTask().starts.back();
    EXPECT_EQ(start.credential, QStringLiteral("+15550100"));
    EXPECT_EQ(start.credentialType, 1);
    EXPECT_EQ(start.deviceHash, device().deviceHash);
    EXPECT_EQ(start.osDescription, QStringLiteral("Test device description"));
    // The request alone only changes the state. The code-sent event waits for this callback, whose
    // 37 is passed on unchanged after the result 0.
    start.onWaitForCodeNotify(37);
    EXPECT_EQ(takeEvents(), QStringList({"newPhone:0,37"}));
}

TEST_F(AccountsModelRegistrationTest, ProfileDataDecidesBetweenReadyAndNeedSetUserName)
{
    struct Case
    {
        int credentialType;
        QByteArray profile;
        QString codeEvent;
        State finalState;
    };
    // The profile bytes answered by the registration choose the final state: with any present the
    // account is Ready, with none it still needs a name. The same bytes follow the comma in the
    // code event.
    for (const Case& c : QList<Case>{{1, "profile", "phoneCode:0,profile", State::Ready},
                                     {1, {}, "phoneCode:0,", State::NeedSetUserName},
                                     {2, "card", "emailCode:0,card", State::Ready},
                                     {2, {}, "emailCode:0,", State::NeedSetUserName}}) {
        SCOPED_TRACE(c.codeEvent.toStdString());
        reachPasswordStep(c.credentialType, c.profile);
        ASSERT_FALSE(factory_->passwordTasks.empty());
        const ScriptedPasswordSignInTask::Start step = passwordTask().starts.back();
        EXPECT_EQ(step.login, QStringLiteral("+15550100"));
        EXPECT_EQ(step.password, QStringLiteral("sentinel-tmp"));
        // The stored account's device, not the request's.
        EXPECT_EQ(step.deviceHash, device().deviceHash);
        // Drops the state change and the code-sent notice. The accepted code has not been reported
        // yet: its event comes with the sign-in steps below and therefore heads the expected list.
        takeEvents();
        // The password task is scripted and stores nothing, so the test puts the certified pair in
        // storage before the Ok; the certificate step is started with it.
        storage_->setStoredAccount(account({keyPair(4, Cert::New)}));
        passwordTask().answer(SignIn::Ok);
        certificateTask().answer(SignIn::Ok);
        QStringList expected{c.codeEvent, "certificatesUpdated:", "signIn:0"};
        expected << QStringLiteral("state:%1").arg(int(c.finalState));
        EXPECT_EQ(takeEvents(), expected);
        if (c.finalState == State::NeedSetUserName) {
            // Publishing the name is what moves an unnamed account to Ready, printed as 3.
            model_->onAccountNamePublished();
            EXPECT_EQ(takeEvents(), QStringList({"state:3"}));
        }
        // The three tasks are released.
        flush();
        // A task still held would be reused and leave the count as it was, so one more task proves
        // the release.
        const size_t made = factory_->phoneOrEmailRegistrationTasks.size();
        model_->requestNewPhoneVerificationCode();
        EXPECT_EQ(factory_->phoneOrEmailRegistrationTasks.size(), made + 1);
        // The cases share one model, so another registration is started and failed for good before
        // the next one begins.
        model_->requestNewAccountWithEmail(1, QStringLiteral("x@example.org"), device());
        registrationTask().starts.back().onFinalFail();
        flush();
        takeEvents();
    }
}

TEST_F(AccountsModelRegistrationTest, ATwoFactorRequestInThePasswordStepIsACodeResultNotASignInResult)
{
    reachPasswordStep(1, "profile");
    takeEvents();
    passwordTask().answer(SignIn::TwoFAValidationCodeNeed);
    // The page waits for a code result, so the demand for a second factor arrives as phoneCode
    // with the profile data, and no signIn event is sent.
    EXPECT_EQ(takeEvents(), QStringList({"phoneCode:6,profile"}));
    // Any other failure is a sign-in result and the registration stays in process.
    passwordTask().answer(SignIn::WrongPassword);
    EXPECT_EQ(takeEvents(), QStringList({"signIn:2"}));
    EXPECT_EQ(model_->currentAccountState(), State::AccountRegistrationInProcess);
}

// The refusal answers the request (the page that sent it waits for that),
// then the registration ends.
TEST_F(AccountsModelRegistrationTest, AFailedRegistrationAnswersTheRequestAndEndsInNoAccount)
{
    model_->requestNewAccountWithEmail(5, QStringLiteral("bob@example.org"), device());
    EXPECT_EQ(registrationTask().starts.back().credentialType, 2);
    EXPECT_EQ(storage_->savedAccounts.first().credentialType, 2u);
    // The answer stands between the two state changes. No code was sent, so its second number is
    // 0.
    registrationTask().answer(NewAccount::NetworkError, QString(), QString(), QByteArray());
    EXPECT_EQ(takeEvents(), QStringList({"state:1", "newEmail:3,0", "state:0"}));
    EXPECT_TRUE(factory_->passwordTasks.empty());

    // The model is back in state 0 and takes a new request at once; the answer is named after the
    // phone request this time.
    model_->requestNewAccountWithPhone(5, QStringLiteral("+15550100"), device());
    registrationTask().answer(NewAccount::UnknownError, QString(), QString(), QByteArray());
    EXPECT_EQ(takeEvents(), QStringList({"state:1", "newPhone:2,0", "state:0"}));
}

TEST_F(AccountsModelRegistrationTest, CodesAreVerifiedAndResentThroughOneTask)
{
    // Before any registration the task is made for the code.
    model_->verifyConfirmationPhoneCode(QStringLiteral("sentinel-code"));
    ASSERT_EQ(factory_->phoneOrEmailRegistrationTasks.size(), 1u);
    EXPECT_EQ(registrationTask().verifies.back().code, QStringLiteral("sentinel-code"));
    registrationTask().verifies.back().onResult(Code::WrongCode, QByteArray());
    model_->verifyConfirmationEmailCode(QStringLiteral("654321"));
    registrationTask().verifies.back().onResult(Code::Ok, "card");
    model_->requestNewPhoneVerificationCode();
    registrationTask().newCodeRequests.back()(CoreApi::OpResult::TooOften, 12);
    model_->requestNewEmailVerificationCode();
    registrationTask().newCodeRequests.back()(CoreApi::OpResult::Ok, 37);
    EXPECT_EQ(factory_->phoneOrEmailRegistrationTasks.size(), 1u);
    // No registration has set a credential type here, so the event name follows the method that
    // was called. Result and profile data, or result and number, pass through unchanged.
    EXPECT_EQ(takeEvents(),
              QStringList({"phoneCode:1,", "emailCode:0,card", "newSmsCode:2,12", "newEmailCode:0,37"}));
    EXPECT_EQ(model_->currentAccountState(), State::NoAccountPresent);
}

TEST_F(AccountsModelRegistrationTest, TheCaptchaOperationsDoNothing)
{
    // This login request is the captcha variant and is just as inert: no event, no stored account,
    // no task.
    model_->requestNewAccountWithLogin(1, QStringLiteral("carol"), QStringLiteral("pw"), device());
    model_->verifyCaptchaCode(QStringLiteral("abc"));
    model_->requestNewCaptcha();
    EXPECT_TRUE(takeEvents().isEmpty());
    EXPECT_TRUE(storage_->savedAccounts.isEmpty());
    EXPECT_TRUE(factory_->loginRegistrationTasks.empty());
}

TEST_F(AccountsModelRegistrationTest, ALoginRegistrationIsRefusedWhereAnAccountHasACertificate)
{
    // The account is given to the model directly and the state is still NoAccountPresent at the
    // end, so the certificate, not the state, causes the refusal.
    model_->setAccount(account({keyPair(1, Cert::Current)}));
    model_->requestNewAccountWithLoginWithoutCaptcha(3, QStringLiteral("carol"), QStringLiteral("pw"), device());
    EXPECT_EQ(takeEvents(), QStringList({"newLoginWithoutCaptcha:2"}));
    EXPECT_TRUE(storage_->savedAccounts.isEmpty());
    EXPECT_TRUE(factory_->loginRegistrationTasks.empty());
    EXPECT_EQ(model_->currentAccountState(), State::NoAccountPresent);
}

TEST_F(AccountsModelRegistrationTest, ALoginRegistrationSignsInAndNeedsAName)
{
    model_->requestNewAccountWithLoginWithoutCaptcha(3, QStringLiteral("carol"), QStringLiteral("sentinel-pw"),
                                                     device());
    ASSERT_EQ(storage_->savedAccounts.size(), 1);
    EXPECT_EQ(storage_->savedAccounts.first().credentialType, 0u);
    EXPECT_EQ(loginTask().starts.back().password, QStringLiteral("sentinel-pw"));
    loginTask().answer(NewAccount::Ok, QStringLiteral("carol"), QStringLiteral("sentinel-pw"));
    EXPECT_EQ(passwordTask().starts.back().login, QStringLiteral("carol"));
    // A failed password step is only reported.
    passwordTask().answer(SignIn::NetworkError);
    // The same password task is answered again, which works because the failure did not release
    // it.
    storage_->setStoredAccount(account({keyPair(2, Cert::New)}));
    passwordTask().answer(SignIn::Ok);
    certificateTask().answer(SignIn::Ok);
    // The failure signIn:5 is not followed by state:0. The request itself is answered last, after
    // the certificate step has succeeded and the state has changed.
    EXPECT_EQ(takeEvents(), QStringList({"state:1", "signIn:5", "certificatesUpdated:", "signIn:0", "state:5",
                                         "newLoginWithoutCaptcha:0"}));
}

TEST_F(AccountsModelRegistrationTest, AFailedLoginRegistrationReportsUnknownError)
{
    model_->requestNewAccountWithLoginWithoutCaptcha(3, QStringLiteral("carol"), QStringLiteral("pw"), device());
    loginTask().answer(NewAccount::InvalidFormatError, QString(), QString());
    // The task's own error is not passed on: a format error becomes 2. Here state:0 comes before
    // the answer, the reverse of the phone and e-mail order.
    EXPECT_EQ(takeEvents(), QStringList({"state:1", "state:0", "newLoginWithoutCaptcha:2"}));
}

TEST_F(AccountsModelRegistrationTest, LoginChecksReuseOneTaskAndPassItsAnswerOn)
{
    model_->checkLogin(QStringLiteral("carol"), device());
    model_->checkLogin(QStringLiteral("carol2"), device());
    // The second check starts the same task again, though the first was never answered.
    ASSERT_EQ(factory_->checkLoginTasks.size(), 1u);
    ScriptedCheckLoginTask& task = *factory_->checkLoginTasks.back();
    ASSERT_EQ(task.starts.size(), 2u);
    EXPECT_EQ(task.starts.back().login, QStringLiteral("carol2"));
    EXPECT_EQ(task.starts.back().device.deviceUniqueHash, device().deviceUniqueHash);
    emit task.finished(CoreApi::CheckLoginResult::Taken);
    EXPECT_EQ(takeEvents(), QStringList({"checkLogin:2"}));
}

}  // namespace
