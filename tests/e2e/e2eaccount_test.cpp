// Whole cores against the loopback deployment through the UI-facing account,
// device and service-information controllers, as the sign-in, registration,
// settings and device screens drive them: registration by e-mail with the
// deployment's code and by login, two-factor authentication, the password
// change, the device list and removal, and the service notices.

#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/controllers/uifacing/contactsgeneratedinterface.h"
#include "core/controllers/uifacing/devicesgeneratedinterface.h"
#include "core/controllers/uifacing/serviceinfogeneratedinterface.h"
#include "peers/frontpeertotp.h"
#include "peers/loopbackdeployment.h"
#include "support/crossthreadspy.h"
#include "support/e2eclient.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using CoreApi::SignInResult;

namespace {

// Thirty seconds, in milliseconds: the limit for one controller answer in awaited() and for a
// client to come online or hear a notice.
constexpr int kE2eAccountSignInMs = 30000;

// Each test gets a deployment of its own and two clients that share one login, so A and B are two
// devices of one account. The controllers answer through delegates on other threads; the helpers
// turn that into plain return values by posting the call, letting the delegate store the answer in
// atomics that start at -1, and waiting for the change. Tests then compare what the client reports
// with what the deployment holds: accounts, sessions, issued codes and devices.
class E2eAccountTest : public ::testing::Test
{
protected:
    // The deployment is started before the client settings are pointed at it, and both steps come
    // before a test starts a core. No account is made here: a test adds one with addAccount or
    // registers it through the client.
    void SetUp() override
    {
        ASSERT_TRUE(deployment_.start());
        deploymentPointClientAt(deployment_);
        // The same login and password for both, so that signing in B adds a second device to A's
        // account. Tests that register an account pass their own credential instead.
        for (E2eClient* client : {&a_, &b_}) {
            client->login = QStringLiteral("alice");
            client->password = QStringLiteral("alice's password");
        }
        a_.name = QStringLiteral("A");
        b_.name = QStringLiteral("B");
    }

    // The cores stop first, while the deployment still runs and the settings they were pointed
    // with still stand. The pinned CA is set through a free function and so outlives the fixture;
    // it is put back to the message service's own authority for whatever runs next in the process.
    void TearDown() override
    {
        a_.stopCore();
        b_.stopCore();
        deploymentForgetClientSettings();
        setPinnedCaCertificateForTesting(LoopbackMessageService::trustedAuthority().certificatePem());
    }

    // Runs fn with the accounts controller on its own thread, as the desktop
    // calls it.
    template <typename F>
    static void onAccounts(E2eClient& client, F fn)
    {
        // The handle is captured by value, so the controller stays alive until the posted call has
        // run. The call may return before fn has started, which is why callers wait on an atomic
        // afterwards.
        const auto accounts = client.core->accountsManager();
        QMetaObject::invokeMethod(accounts.get(), [accounts, fn] { fn(*accounts); });
    }

    // Waits for the value to be set (from -1) and gives it.
    static int awaited(const std::atomic<int>& value, int timeoutMs = kE2eAccountSignInMs)
    {
        // On a timeout the value is still -1 and is returned as it is, so the caller's comparison
        // fails with -1 as the actual result instead of hanging the test.
        deploymentWaitUntil([&] { return value.load() != -1; }, timeoutMs);
        return value.load();
    }

    // Signs the client in and waits for two things in turn: the answer Ok, then the client being
    // online, which the answer alone does not show. It fails through ASSERT, which returns from
    // this function and not from the test, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void signIn(E2eClient& client)
    {
        // A core that runs already is kept. Tests use this to attach spies before signing in, or
        // to try again with another password after a refusal.
        if (!client.core) {
            ASSERT_TRUE(client.startCore());
        }
        std::atomic<int> result{-1};
        client.requestSignIn(&result);
        ASSERT_EQ(awaited(result), int(SignInResult::Ok)) << client.name.toStdString();
        ASSERT_TRUE(deploymentWaitUntil([&] { return client.online(); }, kE2eAccountSignInMs))
            << client.name.toStdString();
    }

    // Registration by e-mail through the controller up to the code's
    // verification; the verification's result and sign-in type.
    // A new account asked for by phone number or e-mail address; the result
    // and the wait before a new code.
    int requestNewAccount(E2eClient& client, const QString& credential, bool phone, int* interval)
    {
        // The second atomic carries the wait along; the first is the one waited on. With no answer
        // in time both stay -1, and so does the caller's interval.
        std::atomic<int> requested{-1};
        std::atomic<int> wait{-1};
        onAccounts(client, [credential, phone, &requested, &wait](CoreApi::AccountsGeneratedInterface& accounts) {
            // The wait is stored before the result, because the test thread goes on as soon as the
            // result changes. In the other order it could read an interval that is still -1.
            const auto answer = [&requested, &wait](CoreApi::NewAccountResult r, int i) {
                wait = i;
                requested = int(r);
            };
            if (phone)
                accounts.requestNewAccountWithPhone(credential, NewAccountWithPhoneResultDelegate::direct(answer));
            else
                accounts.requestNewAccountWithEmail(credential, NewAccountWithEmailResultDelegate::direct(answer));
        });
        const int result = awaited(requested);
        *interval = wait.load();
        return result;
    }

    // Runs the whole e-mail registration in one go: asks for a code, takes it from the deployment
    // instead of a mailbox, and verifies it. The pair is the verification result and the sign-in
    // type, both as ints.
    QPair<int, int> registerByEmail(E2eClient& client, const QString& email, int* interval)
    {
        // A request that was not accepted gives -2 twice, which keeps it apart from the -1 of a
        // verification that was never answered.
        if (requestNewAccount(client, email, false, interval) != int(CoreApi::NewAccountResult::Ok))
            return {-2, -2};
        return verifyEmailCode(client, deployment_.lastCode(email));
    }

    // Gives the verification result first and the sign-in type second. It needs an earlier
    // requestNewAccount on the same client, since the call passes the code alone, without the
    // address.
    QPair<int, int> verifyEmailCode(E2eClient& client, const QByteArray& code)
    {
        std::atomic<int> result{-1};
        std::atomic<int> type{-1};
        const QString text = QString::fromLatin1(code);
        onAccounts(client, [text, &result, &type](CoreApi::AccountsGeneratedInterface& accounts) {
            accounts.verifyConfirmationEmailCodeV2(
                text, EmailCodeVerificationResultDelegateV2::direct(
                          [&result, &type](CoreApi::CodeVerificationResult r, CoreApi::AccountSignInType t) {
                              // The type goes in before the result for the same reason as in
                              // requestNewAccount: the result is what the waiting thread watches.
                              type = int(t);
                              result = int(r);
                          }));
        });
        const int verified = awaited(result);
        return {verified, type.load()};
    }

    // Asks for another code for the registration in progress. No address is passed, so
    // requestNewAccount has to come first on this client. The answer is an OpResult, not a
    // NewAccountResult as for the first code.
    int requestNewEmailCode(E2eClient& client, int* interval)
    {
        std::atomic<int> result{-1};
        std::atomic<int> wait{-1};
        onAccounts(client, [&result, &wait](CoreApi::AccountsGeneratedInterface& accounts) {
            accounts.requestNewEmailCode(ResendCodeDelegate::direct([&result, &wait](CoreApi::OpResult r, int i) {
                wait = i;
                result = int(r);
            }));
        });
        const int answered = awaited(result);
        *interval = wait.load();
        return answered;
    }

    // The CheckLoginResult as an int, or -1 when no answer came. The deployment limits how often
    // it takes this check, so two calls in a row need the clock moved between them.
    int checkLogin(E2eClient& client, const QString& login)
    {
        std::atomic<int> result{-1};
        onAccounts(client, [login, &result](CoreApi::AccountsGeneratedInterface& accounts) {
            accounts.checkLogin(login, CheckLoginResultDelegate::direct(
                                           [&result](CoreApi::CheckLoginResult r) { result = int(r); }));
        });
        return awaited(result);
    }

    // Registers through the call that takes no captcha, so a test needs no step for one. Ok means
    // that the account was made; the sign-in that follows has to be waited for separately with
    // online().
    int registerWithLogin(E2eClient& client, const QString& login, const QString& password)
    {
        std::atomic<int> result{-1};
        onAccounts(client, [login, password, &result](CoreApi::AccountsGeneratedInterface& accounts) {
            accounts.requestNewAccountWithLoginWithoutCaptcha(
                login, password,
                NewAccountWithLoginWithoutCaptchaResultDelegate::direct(
                    [&result](CoreApi::NewAccountResult r) { result = int(r); }));
        });
        return awaited(result);
    }

    // Serves both directions. To set a key, pass the secret with a code made from it and leave
    // oldCode empty; to turn two-factor authentication off, pass an empty secret and code, with a
    // code of the current key as oldCode.
    int setTwoFactorKey(E2eClient& client, const QString& secret, const QByteArray& code, const QByteArray& oldCode)
    {
        std::atomic<int> result{-1};
        const QString newText = QString::fromLatin1(code);
        const QString oldText = QString::fromLatin1(oldCode);
        onAccounts(client, [secret, newText, oldText, &result](CoreApi::AccountsGeneratedInterface& accounts) {
            accounts.setAccount2FAKey(secret, newText, oldText,
                                      SetAccount2FAKeyDelegate::direct(
                                          [&result](CoreApi::Set2FAKeyResult r) { result = int(r); }));
        });
        return awaited(result);
    }

    int twoFactorEnabled(E2eClient& client)
    {
        std::atomic<int> result{-1};
        onAccounts(client, [&result](CoreApi::AccountsGeneratedInterface& accounts) {
            accounts.requestTwoFAEnabled(
                TwoFAEnabledDelegate::direct([&result](CoreApi::TwoFAEnabledResult r) { result = int(r); }));
        });
        return awaited(result);
    }

    // Answers the question a sign-in raised with TwoFAValidationCodeNeed, so such a sign-in must
    // be open. Valid speaks for the code; the client being online is a separate wait.
    int submitTwoFactorCode(E2eClient& client, const QByteArray& code)
    {
        std::atomic<int> result{-1};
        const QString text = QString::fromLatin1(code);
        onAccounts(client, [text, &result](CoreApi::AccountsGeneratedInterface& accounts) {
            accounts.submit2FAValidationCode(text, TwoFAValidationCodeCheckDelegate::direct(
                                                       [&result](CoreApi::TwoFAValidationCodeCheckResult r) {
                                                           result = int(r);
                                                       }));
        });
        return awaited(result);
    }

    // Changes the password on the account but leaves client.password as it was. A test that signs
    // in afterwards has to set the new one on the client itself.
    int changePassword(E2eClient& client, const QString& oldPassword, const QString& newPassword)
    {
        std::atomic<int> result{-1};
        onAccounts(client, [oldPassword, newPassword, &result](CoreApi::AccountsGeneratedInterface& accounts) {
            accounts.changeLoginPassword(oldPassword, newPassword,
                                         ChangeLoginPasswordResultDelegate::direct(
                                             [&result](CoreApi::ChangeLoginPasswordResult r) { result = int(r); }));
        });
        return awaited(result);
    }

    // The authenticator's code of the key for now, by the deployment's clock.
    QByteArray authenticatorCode(const QString& secret) const
    {
        // The secret is base32 text and the code is made from its decoded bytes. The deployment's
        // milliseconds are divided down to seconds, and using its clock keeps the code right after
        // advanceClock has moved it.
        bool ok = false;
        const QByteArray key = FrontPeerTotp::base32Decode(secret.toLatin1(), &ok);
        // An EXPECT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(ok);
        return FrontPeerTotp::code(key, deployment_.nowMs() / 1000);
    }

    // Reads the state on the core's thread. The result is used right after onCore returns, so
    // onCore has to have finished the function by then.
    static CoreApi::AccountStateResult accountState(E2eClient& client)
    {
        CoreApi::AccountStateResult state = CoreApi::AccountStateResult::NoAccountPresent;
        const auto accounts = client.core->accountsManager();
        client.onCore([&] { state = accounts->currentAccountState(); });
        return state;
    }

    // A six-digit code sure to differ from the given one: 482913 gives 000000, and 000000 itself
    // gives 000001.
    static QByteArray otherCode(const QByteArray& code) { return code == "000000" ? "000001" : "000000"; }

    // Gives the devices and, through result, the DeviceListResult as an int. An empty list with -1
    // means no answer in time, so check the result before reading anything into the list.
    QList<CoreApi::DeviceInfoData> deviceList(E2eClient& client, int* result)
    {
        std::atomic<int> answered{-1};
        QList<CoreApi::DeviceInfoData> devices;
        const auto controller = client.core->devicesManager();
        QMetaObject::invokeMethod(controller.get(), [controller, &answered, &devices] {
            controller->requestDeviceList(DeviceListDelegate::direct(
                [&answered, &devices](CoreApi::DeviceListResult r, QList<CoreApi::DeviceInfoData> list) {
                    // The list is filled before the result is set. It is a plain QList without a
                    // lock, so it may be read only once the atomic says the delegate is done with
                    // it.
                    devices = list;
                    answered = int(r);
                }));
        });
        *result = awaited(answered);
        return devices;
    }

    // The hash of the device this client is signed in as, the same value that device lists and
    // new-device notices use as an id. It is 64 bits wide, hence its own atomic and wait instead
    // of awaited(), which works on int.
    qint64 currentDevice(E2eClient& client)
    {
        std::atomic<qint64> hash{-1};
        const auto controller = client.core->devicesManager();
        QMetaObject::invokeMethod(controller.get(), [controller, &hash] {
            controller->currentDevice(DeviceCurrentDelegate::direct([&hash](qint64 h) { hash = h; }));
        });
        deploymentWaitUntil([&] { return hash.load() != -1; });
        return hash.load();
    }

    // The new-device notices the client shows, in the chats it keeps.
    QList<CoreApi::MessageNewDeviceInfo> newDeviceNotices(E2eClient& client)
    {
        QList<CoreApi::MessageNewDeviceInfo> notices;
        const auto chats = client.core->chatsManager();
        // All chats are walked in one visit to the core's thread, so the result is one consistent
        // look at them. It does not wait for notices to arrive; callers poll it when they expect
        // one.
        client.onCore([&] {
            for (qint64 chatId : chats->getChatsList()) {
                for (qint64 id : chats->getChatMessagesIds(chatId, 0, 100).ids) {
                    if (chats->getMessageMimeType(id).value != "com.zorvek.service.newdeviceauthorized")
                        continue;
                    // A notice whose information cannot be read is left out of the list and fails
                    // nothing here, so a test sees it as missing.
                    const CoreApi::MessageNewDeviceInfoResult info = chats->getMessageNewDeviceInfo(id);
                    if (info.code == CoreApi::APIResult::Ok)
                        notices << info.value;
                }
            }
        });
        return notices;
    }

    // Declared before the clients, so it is constructed first and destroyed last: the clients are
    // gone before the deployment they talk to.
    LoopbackDeployment deployment_;
    E2eClient a_;
    E2eClient b_;
};

}  // namespace

// Takes one address through a wrong, an expired and a good code on A, then registers it again on
// B. The waits between codes are made by moving the deployment's clock, so the test does not sleep
// through them.
TEST_F(E2eAccountTest, ANewAccountRegistersByEMailWithTheCodeAndSignsInOnASecondDevice)
{
    const QString email = QStringLiteral("newcomer@example.org");
    const QByteArray hash = LoopbackAccountDirectory::loginHashOf(email);
    ASSERT_TRUE(a_.startCore());
    int interval = -1;
    ASSERT_EQ(requestNewAccount(a_, email, false, &interval), int(CoreApi::NewAccountResult::Ok));
    EXPECT_EQ(interval, 37);
    ASSERT_EQ(deployment_.issuedCodes().size(), 1);
    const QByteArray first = deployment_.lastCode(email);

    // A wrong code, then the first code after its lifetime (a new one came
    // after the wait): each is told apart, and no account is made.
    EXPECT_EQ(verifyEmailCode(a_, otherCode(first)),
              qMakePair(int(CoreApi::CodeVerificationResult::WrongCode), int(CoreApi::AccountSignInType::Unknown)));
    // Past the wait, or the request for a new code would come too soon. The constant is in seconds
    // and the clock moves in milliseconds.
    deployment_.advanceClock(LoopbackDeployment::NewCodeWaitSeconds * 1000);
    EXPECT_EQ(requestNewEmailCode(a_, &interval), int(CoreApi::OpResult::Ok));
    EXPECT_EQ(interval, 37);
    // Two codes in all: one for each request, and none for the wrong attempt in between.
    ASSERT_EQ(deployment_.issuedCodes().size(), 2);
    deployment_.advanceClock(LoopbackDeployment::CodeLifetimeSeconds * 1000);
    // The last code is by now the second one, just issued and then aged by a full lifetime. The
    // request after this is expected to succeed without another move of the clock.
    EXPECT_EQ(verifyEmailCode(a_, deployment_.lastCode(email)).first,
              int(CoreApi::CodeVerificationResult::TimeoutExpired));
    EXPECT_EQ(deployment_.accounts().find(hash), nullptr);

    // A fresh code: the account is made and A signs in with the password the
    // registration made, then with its new certificate.
    EXPECT_EQ(requestNewEmailCode(a_, &interval), int(CoreApi::OpResult::Ok));
    // An ASSERT, because lastCode would otherwise hand the expired code to the next check and blur
    // the cause of a failure.
    ASSERT_EQ(deployment_.issuedCodes().size(), 3);
    EXPECT_EQ(verifyEmailCode(a_, deployment_.lastCode(email)),
              qMakePair(int(CoreApi::CodeVerificationResult::Ok), int(CoreApi::AccountSignInType::FirstSignIn)));
    // Has to stop the test when the account is missing, since later lines read the account through
    // this pointer.
    ASSERT_NE(deployment_.accounts().find(hash), nullptr);
    ASSERT_TRUE(deploymentWaitUntil([&] { return a_.online(); }, kE2eAccountSignInMs));
    EXPECT_EQ(deployment_.onlineSessions(hash).size(), 1);
    // The profile to set up: a new account has no card on the server yet.
    EXPECT_EQ(accountState(a_), CoreApi::AccountStateResult::NeedSetUserName);
    const auto contacts = a_.core->contactsManager();
    bool named = false;
    // The name is set before the card is published, so that the published card carries it. Both
    // run on the core's thread in one visit.
    a_.onCore([&] {
        named = contacts->updateContactNameStrings(contacts->getMyContactId(), QStringLiteral("Newcomer"), QString());
        contacts->requestPublishMyContactV2();
    });
    EXPECT_TRUE(named);
    ASSERT_TRUE(deploymentWaitUntil([&] { return accountState(a_) == CoreApi::AccountStateResult::Ready; },
                                    kE2eAccountSignInMs));
    // The client calling itself Ready is checked against the server: the card must have arrived
    // there, as B's sign-in type below depends on it.
    EXPECT_FALSE(deployment_.accounts().find(hash)->vCard.isEmpty());

    // The second device registers the same address: the server knows it, and
    // B signs in to the same account beside A.
    ASSERT_TRUE(b_.startCore());
    // The request for a known address is answered Ok just as for a new one. What tells the two
    // apart is the sign-in type: FirstSignIn for A above, SecondSignIn here.
    const QPair<int, int> second = registerByEmail(b_, email, &interval);
    // The server hands B the card A published: a second sign-in of an
    // account that has a name of its own.
    EXPECT_EQ(second.first, int(CoreApi::CodeVerificationResult::Ok));
    EXPECT_EQ(second.second, int(CoreApi::AccountSignInType::SecondSignIn));
    ASSERT_TRUE(deploymentWaitUntil([&] { return b_.online(); }, kE2eAccountSignInMs));
    EXPECT_EQ(deployment_.onlineSessions(hash).size(), 2);
    EXPECT_TRUE(a_.online());
    EXPECT_TRUE(deploymentWaitUntil([&] { return accountState(b_) == CoreApi::AccountStateResult::Ready; }));
    // Two devices but one account: the second registration joined the existing account and made no
    // other.
    EXPECT_EQ(deployment_.accounts().find(hash)->devices.size(), 2);
    EXPECT_EQ(deployment_.accounts().loginHashes().size(), 1);
    // The wrong and the expired code are ordinary answers and are not expected among the refusals.
    // When the list is not empty, its entries are printed with the failure.
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(E2eAccountTest, ALoginRegistrationWithATakenLoginIsRefusedAndAFreeOneSucceeds)
{
    // Added on the server directly, so the login is taken before the client asks about it.
    deployment_.addAccount(QStringLiteral("taken"), QStringLiteral("pw"));
    ASSERT_TRUE(a_.startCore());
    EXPECT_EQ(checkLogin(a_, QStringLiteral("taken")), int(CoreApi::CheckLoginResult::Taken));
    // An e-mail address is no login: the controller says so without asking.
    EXPECT_EQ(checkLogin(a_, QStringLiteral("someone@example.org")), int(CoreApi::CheckLoginResult::InvalidFormat));
    // The server takes one check a second; the client reports the refusal as
    // an unknown error, as it reports every answer but free and taken.
    const int tooSoon = checkLogin(a_, QStringLiteral("freshman"));
    deployment_.advanceClock(LoopbackDeployment::CheckLoginIntervalMs);
    EXPECT_EQ(checkLogin(a_, QStringLiteral("freshman")), int(CoreApi::CheckLoginResult::Free));
    // The e-mail address was never sent, so the interval runs from the check of "taken". On a slow
    // run it may have passed already and the early check gives Free; both outcomes are accepted,
    // but a refusal must show as UnknownError.
    if (tooSoon != int(CoreApi::CheckLoginResult::Free)) {
        EXPECT_EQ(tooSoon, int(CoreApi::CheckLoginResult::UnknownError));
    }

    // The client has no result of its own for a taken login here. That nothing was signed in is
    // checked through online() right after.
    EXPECT_EQ(registerWithLogin(a_, QStringLiteral("taken"), QStringLiteral("my password")),
              int(CoreApi::NewAccountResult::UnknownError));
    EXPECT_FALSE(a_.online());
    EXPECT_EQ(registerWithLogin(a_, QStringLiteral("freshman"), QStringLiteral("my password")),
              int(CoreApi::NewAccountResult::Ok));
    const QByteArray hash = LoopbackAccountDirectory::loginHashOf(QStringLiteral("freshman"));
    ASSERT_NE(deployment_.accounts().find(hash), nullptr);
    // The server keeps a proof of the password, not its text, so the expected proof is computed
    // from the password the client sent.
    EXPECT_EQ(deployment_.accounts().find(hash)->passwordProof,
              LoopbackAccountDirectory::passwordProofOf(QStringLiteral("my password")));
    ASSERT_TRUE(deploymentWaitUntil([&] { return a_.online(); }, kE2eAccountSignInMs));
    EXPECT_EQ(deployment_.onlineSessions(hash).size(), 1);
    EXPECT_EQ(checkLogin(a_, QStringLiteral("freshman")), int(CoreApi::CheckLoginResult::Taken));
}

TEST_F(E2eAccountTest, TwoFactorEnabledMakesTheSignInAskForTheCodeAndRefuseAWrongOne)
{
    deployment_.addAccount(a_.login, a_.password);
    ASSERT_NO_FATAL_FAILURE(signIn(a_));
    EXPECT_EQ(twoFactorEnabled(a_), int(CoreApi::TwoFAEnabledResult::Disabled));
    TwoFAKeyData key;
    const auto accounts = a_.core->accountsManager();
    // Making a key changes nothing on the account yet; it counts once setTwoFactorKey has proved
    // it with a code.
    a_.onCore([&] { key = accounts->generateTwoFAKey(); });
    // Base32 carries five bits a character, so 26 characters hold 130 bits: room for a 16-byte key
    // of 128 bits, without padding.
    ASSERT_EQ(key.secretKey.size(), 26);
    // A code of another key does not set it; its own does.
    const QByteArray right = authenticatorCode(key.secretKey);
    EXPECT_EQ(setTwoFactorKey(a_, key.secretKey, otherCode(right), ""),
              int(CoreApi::Set2FAKeyResult::NewKeyVerificationCodeNotMatch));
    // The code is computed again instead of reusing the earlier one, since codes change with time
    // and the first attempt may have taken a while.
    EXPECT_EQ(setTwoFactorKey(a_, key.secretKey, authenticatorCode(key.secretKey), ""),
              int(CoreApi::Set2FAKeyResult::Ok));
    EXPECT_EQ(twoFactorEnabled(a_), int(CoreApi::TwoFAEnabledResult::Enabled));
    // The server holds the key as its base32 text, not as decoded bytes.
    EXPECT_EQ(deployment_.accounts().find(a_.loginHash())->twoFactorKey, key.secretKey.toLatin1());

    // B signs in: asked for the code; a wrong one is refused, the right one
    // lets it in.
    ASSERT_TRUE(b_.startCore());
    std::atomic<int> result{-1};
    // Asked for directly and not through signIn(), which demands Ok, while here the sign-in must
    // stop at the question for the code.
    b_.requestSignIn(&result);
    ASSERT_EQ(awaited(result), int(SignInResult::TwoFAValidationCodeNeed));
    EXPECT_EQ(submitTwoFactorCode(b_, otherCode(authenticatorCode(key.secretKey))),
              int(CoreApi::TwoFAValidationCodeCheckResult::Wrong));
    EXPECT_FALSE(b_.online());
    // The right code goes to the same sign-in: a wrong one leaves it open, and no second
    // requestSignIn is needed.
    EXPECT_EQ(submitTwoFactorCode(b_, authenticatorCode(key.secretKey)),
              int(CoreApi::TwoFAValidationCodeCheckResult::Valid));
    ASSERT_TRUE(deploymentWaitUntil([&] { return b_.online(); }, kE2eAccountSignInMs));

    // Turned off with a code of the key: a later sign-in asks for none.
    EXPECT_EQ(setTwoFactorKey(a_, QString(), "", otherCode(authenticatorCode(key.secretKey))),
              int(CoreApi::Set2FAKeyResult::OldKeyVerificationCodeNotMatch));
    EXPECT_EQ(setTwoFactorKey(a_, QString(), "", authenticatorCode(key.secretKey)), int(CoreApi::Set2FAKeyResult::Ok));
    EXPECT_EQ(twoFactorEnabled(a_), int(CoreApi::TwoFAEnabledResult::Disabled));
    // A third client, because A and B are online already and a fresh sign-in is what has to be
    // seen. TearDown knows just the two members, so this one is stopped by hand at the end.
    E2eClient c;
    c.name = QStringLiteral("C");
    c.login = a_.login;
    c.password = a_.password;
    ASSERT_NO_FATAL_FAILURE(signIn(c));
    c.stopCore();
}

TEST_F(E2eAccountTest, APasswordChangedLeavesOnlyTheNewOneToSignInWith)
{
    deployment_.addAccount(a_.login, a_.password);
    ASSERT_NO_FATAL_FAILURE(signIn(a_));
    const QString changed = QStringLiteral("a better password");
    EXPECT_EQ(changePassword(a_, QStringLiteral("not the password"), changed),
              int(CoreApi::ChangeLoginPasswordResult::OldPasswordRejected));
    // The true old password still works after the refused attempt, so that attempt changed
    // nothing.
    EXPECT_EQ(changePassword(a_, a_.password, changed), int(CoreApi::ChangeLoginPasswordResult::Ok));
    EXPECT_EQ(deployment_.accounts().find(a_.loginHash())->passwordProof,
              LoopbackAccountDirectory::passwordProofOf(changed));

    // B has the old one: refused. With the new one it signs in.
    ASSERT_TRUE(b_.startCore());
    std::atomic<int> result{-1};
    // The refusal is the expected answer, so signIn() cannot be used here. The core stays up, and
    // the signIn() further down reuses it with the new password.
    b_.requestSignIn(&result);
    EXPECT_EQ(awaited(result), int(SignInResult::WrongPassword));
    EXPECT_FALSE(b_.online());
    b_.password = changed;
    ASSERT_NO_FATAL_FAILURE(signIn(b_));
    EXPECT_TRUE(a_.online());
}

// A signs in before B, as the notice of a new device goes to a device that is already there. The
// test then follows B's hash through the notice, the list, the removal and a second removal.
TEST_F(E2eAccountTest, DeviceBRemovedFromDeviceAIsSignedOutAndToldItWasDeleted)
{
    deployment_.addAccount(a_.login, a_.password);
    ASSERT_NO_FATAL_FAILURE(signIn(a_));
    ASSERT_NO_FATAL_FAILURE(signIn(b_));
    const qint64 hashA = currentDevice(a_);
    const qint64 hashB = currentDevice(b_);
    ASSERT_NE(hashA, hashB);
    // A was told of the new device B as it signed in.
    ASSERT_TRUE(deploymentWaitUntil([&] { return !newDeviceNotices(a_).isEmpty(); }));
    const QList<CoreApi::MessageNewDeviceInfo> notices = newDeviceNotices(a_);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.at(0).device, QStringLiteral("Test device"));
    EXPECT_EQ(notices.at(0).address, QStringLiteral("127.0.0.1"));
    // The notice names B by the hash B reports for itself, which is also the id the removal below
    // takes.
    EXPECT_EQ(notices.at(0).deviceId, hashB);
    // B is not told of its own sign-in.
    EXPECT_TRUE(newDeviceNotices(b_).isEmpty());
    int result = -1;
    const QList<CoreApi::DeviceInfoData> devices = deviceList(a_, &result);
    ASSERT_EQ(result, int(CoreApi::DeviceListResult::Success));
    ASSERT_EQ(devices.size(), 2);
    // The current device first; both named as their logins named them, on
    // the client OS 2 (shown as 1), from the loopback address.
    EXPECT_EQ(devices.at(0).id, hashA);
    EXPECT_EQ(devices.at(1).id, hashB);
    for (const CoreApi::DeviceInfoData& device : devices) {
        EXPECT_EQ(device.name, QStringLiteral("Test device"));
        EXPECT_EQ(device.ip, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(device.os, 1);
        EXPECT_TRUE(device.registered.isValid());
    }

    // Attached before the removal is asked for, so the signal cannot come before someone listens.
    CrossThreadSpy deleted(b_.core->serviceInfoManager().get(),
                           &CoreApi::ServiceInfoGeneratedInterface::callbackDeviceDeletedByUser);
    std::atomic<int> removed{-1};
    std::atomic<qint64> removedHash{0};
    const auto controller = a_.core->devicesManager();
    QMetaObject::invokeMethod(controller.get(), [controller, hashB, &removed, &removedHash] {
        controller->requestRemoveDevice(hashB, DeviceRemovedDelegate::direct(
                                                   [&removed, &removedHash](CoreApi::DeviceRemoveResult r, qlonglong h) {
                                                       // The hash is stored first, as the wait ends on the
                                                       // result.
                                                       removedHash = h;
                                                       removed = int(r);
                                                   }));
    });
    ASSERT_EQ(awaited(removed), int(CoreApi::DeviceRemoveResult::Success));
    EXPECT_EQ(removedHash.load(), hashB);
    // B's session ends; at its next login it hears that it was deleted,
    // confirms it and stays out.
    ASSERT_TRUE(deploymentWaitUntil([&] { return deleted.count() > 0; }, kE2eAccountSignInMs));
    // The client's signal and the server's count are checked separately: one shows that B was
    // told, the other that its confirmation reached the deployment, once.
    ASSERT_TRUE(deploymentWaitUntil([&] { return deployment_.deletionConfirmations() == 1; }));
    EXPECT_FALSE(b_.online());
    EXPECT_EQ(deployment_.onlineSessions(a_.loginHash()).size(), 1);
    EXPECT_TRUE(a_.online());
    const QList<CoreApi::DeviceInfoData> left = deviceList(a_, &result);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.at(0).id, hashA);
    // Removing it again: no such device.
    removed = -1;
    // The hash in this answer is ignored; the result alone tells that the device is gone.
    QMetaObject::invokeMethod(controller.get(), [controller, hashB, &removed] {
        controller->requestRemoveDevice(hashB, DeviceRemovedDelegate::direct(
                                                   [&removed](CoreApi::DeviceRemoveResult r, qlonglong) {
                                                       removed = int(r);
                                                   }));
    });
    EXPECT_EQ(awaited(removed), int(CoreApi::DeviceRemoveResult::InvalidDeviceId));
}

TEST_F(E2eAccountTest, EachServiceNoticeReachesTheServiceInformationController)
{
    deployment_.addAccount(a_.login, a_.password);
    // Started by hand so that the spies are in place before the first connection. The signIn()
    // below finds the core running and does not start another.
    ASSERT_TRUE(a_.startCore());
    {
        // Every handle keeps its core alive: the first core's handles go
        // before it is stopped, so the next start makes a new one.
        const auto service = a_.core->serviceInfoManager();
        CrossThreadSpy firewall(service.get(), &CoreApi::ServiceInfoGeneratedInterface::callbackFirewallWarning);
        CrossThreadSpy unsupported(service.get(),
                                   &CoreApi::ServiceInfoGeneratedInterface::callbackClientVersionNotSupported);
        CrossThreadSpy reauthorize(service.get(), &CoreApi::ServiceInfoGeneratedInterface::callbackNeedRepeatAuthorization);
        // The firewall warning is the client's own, for any connection from a
        // loopback address: every connection to the deployment gives one.
        ASSERT_NO_FATAL_FAILURE(signIn(a_));
        // More than zero and not an exact count, since signing in may take more than one
        // connection and each gives the warning.
        EXPECT_GT(firewall.count(), 0);

        // The client version refused at the next login.
        deployment_.setClientVersionRefused(a_.loginHash(), true);
        ASSERT_TRUE(deploymentWaitUntil([&] { return unsupported.count() > 0; }, kE2eAccountSignInMs));
        EXPECT_FALSE(a_.online());
        // A refused version must not also be reported as a need to authorise again; the two
        // notices lead a user to different steps.
        EXPECT_EQ(reauthorize.count(), 0);
    }
    // Cleared before the restart, or the next core's login would be refused again and never come
    // online.
    deployment_.setClientVersionRefused(a_.loginHash(), false);
    a_.stopCore();

    // The certificates gone on the server: a repeat authorisation.
    ASSERT_TRUE(a_.startCore());
    const auto again = a_.core->serviceInfoManager();
    CrossThreadSpy expired(again.get(), &CoreApi::ServiceInfoGeneratedInterface::callbackNeedRepeatAuthorization);
    // No sign-in is requested: the restarted client comes online by itself with what it kept from
    // the first run.
    ASSERT_TRUE(deploymentWaitUntil([&] { return a_.online(); }, kE2eAccountSignInMs));
    deployment_.forgetCertificates(a_.loginHash());
    ASSERT_TRUE(deploymentWaitUntil([&] { return expired.count() > 0; }, kE2eAccountSignInMs));
    // The first argument of the first signal is the reason, which tells this case from other
    // causes of a repeat authorisation.
    EXPECT_EQ(expired.at(0).value(0).value<CoreApi::ReauthorizeReason>(), CoreApi::ReauthorizeReason::CertificatesExpired);
}

TEST_F(E2eAccountTest, AConnectionTakenOverReachesTheServiceInformationController)
{
    deployment_.addAccount(a_.login, a_.password);
    ASSERT_TRUE(a_.startCore());
    // In place before the sign-in, so that a notice arriving at any point of the connection is
    // recorded.
    CrossThreadSpy preempted(a_.core->serviceInfoManager().get(),
                             &CoreApi::ServiceInfoGeneratedInterface::callbackConnectionPreempted);
    ASSERT_NO_FATAL_FAILURE(signIn(a_));
    deployment_.preemptConnections(a_.loginHash(), "Laptop");
    // The connection reads the notice and goes down at once.
    ASSERT_TRUE(deploymentWaitUntil([&] { return !a_.online(); }, kE2eAccountSignInMs));
    // A wait of its own, as the connection going down and the signal reaching the spy may be seen
    // at different moments.
    ASSERT_TRUE(deploymentWaitUntil([&] { return preempted.count() > 0; }, kE2eAccountSignInMs));
    // The name given to preemptConnections arrives unchanged, as bytes.
    EXPECT_EQ(preempted.at(0).value(0).toByteArray(), QByteArray("Laptop"));
}

TEST_F(E2eAccountTest, APhoneNumberRegistersWithTheCodeTheDeploymentSent)
{
    const QString phone = QStringLiteral("+15550100");
    ASSERT_TRUE(a_.startCore());
    int interval = -1;
    ASSERT_EQ(requestNewAccount(a_, phone, true, &interval), int(CoreApi::NewAccountResult::Ok));
    EXPECT_EQ(interval, 37);
    std::atomic<int> verified{-1};
    const QString code = QString::fromLatin1(deployment_.lastCode(phone));
    // Stops here when no code was sent, instead of failing later with a less telling wrong-code
    // result.
    ASSERT_EQ(code.size(), 6);
    // The phone verification has a call of its own beside the e-mail one, and this is its one use,
    // so it is written out here. The sign-in type is not looked at.
    onAccounts(a_, [code, &verified](CoreApi::AccountsGeneratedInterface& accounts) {
        accounts.verifyConfirmationPhoneCodeV2(
            code, PhoneCodeVerificationResultDelegateV2::direct(
                      [&verified](CoreApi::CodeVerificationResult r, CoreApi::AccountSignInType) { verified = int(r); }));
    });
    ASSERT_EQ(awaited(verified), int(CoreApi::CodeVerificationResult::Ok));
    ASSERT_TRUE(deploymentWaitUntil([&] { return a_.online(); }, kE2eAccountSignInMs));
    // The number as it was typed, plus sign included, is the login the new account is found under.
    const QByteArray hash = LoopbackAccountDirectory::loginHashOf(phone);
    ASSERT_NE(deployment_.accounts().find(hash), nullptr);
    EXPECT_EQ(deployment_.onlineSessions(hash).size(), 1);
    // As after an e-mail registration, the account has no name yet, so the client asks for one
    // before it is Ready.
    EXPECT_EQ(accountState(a_), CoreApi::AccountStateResult::NeedSetUserName);
}
