// The account service over the fake core: the state relay and refresh, the
// user's idleness on virtual time, two-factor authentication, the requests
// handed to the accounts controller and the relayed notices.

#include "services/accountservice.h"

#include "services/coreservice.h"
#include "support/crossthreadspy.h"
#include "support/desktop/fakecore.h"
#include "support/logcapture.h"
#include "support/manualtimerclock.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

using CoreApi::AccountStateResult;
using CoreApi::Set2FAKeyResult;
using CoreApi::TwoFAEnabledResult;
using CoreApi::TwoFAValidationCodeCheckResult;

namespace {

// Runs the event loop of the calling thread while it waits, which is what lets signals queued from
// the core's thread arrive. It returns as soon as the condition holds and gives up with false
// after 10 seconds.
bool accountWait(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

// Puts a real CoreService and AccountService on top of the fake core, with new objects for each
// test. Neither service is started here, because some tests check what happens before that.
class AccountServiceTest : public ::testing::Test
{
protected:
    void startCore()
    {
        // The spy is attached before start(), so the signal is counted however early it comes.
        QSignalSpy started(coreService_.get(), &CoreService::coreStarted);
        coreService_->start();
        ASSERT_TRUE(accountWait([&] { return started.count() == 1; }));
    }
    // Everything queued to the core's thread so far has run once this returns.
    void drainCore() { core_->onCoreThread([] {}); }
    // Turns a logged call into comparable text. An argument without a value stands for a delegate,
    // so a submitted code is read as "777777", "<delegate>".
    QStringList strings(const FakeCallLog::Call& call) const
    {
        QStringList values;
        for (const QVariant& argument : call.arguments)
            values << (argument.isValid() ? argument.toString() : QStringLiteral("<delegate>"));
        return values;
    }

    // Declaration order matters: the core service is built from the core, and the account service
    // from the core service and the clock's timer factory. Destruction runs backwards, so the
    // account service goes before the things it was given.
    std::shared_ptr<FakeCore> core_ = std::make_shared<FakeCore>();
    std::shared_ptr<CoreService> coreService_ = std::make_shared<CoreService>(core_);
    ManualTimerClock clock_;
    AccountService service_{coreService_, clock_.factory()};
    // Context object for the lambdas connected in the tests. Being the last member it is destroyed
    // first, which cuts those connections before the service goes away.
    QObject receiver_;
};

TEST_F(AccountServiceTest, EveryAnnouncedStateIsRelayedAndARefreshReadsTheControllerOnItsThreadLater)
{
    startCore();
    service_.start();
    QList<QThread*> threads;
    QSignalSpy states(&service_, &AccountService::accountStateChanged);
    QObject::connect(&service_, &AccountService::accountStateChanged, &receiver_, [&] { threads << QThread::currentThread(); });

    const auto accounts = core_->accounts();
    // The same state is announced twice on purpose: both must come through, so a relay that
    // dropped unchanged values would stop at a count of 1.
    core_->onCoreThread([&] {
        emit accounts->callbackCurrentAccountStateChanged(AccountStateResult::Ready);
        emit accounts->callbackCurrentAccountStateChanged(AccountStateResult::Ready);
    });
    ASSERT_TRUE(accountWait([&] { return states.count() == 2; }));
    EXPECT_EQ(states.at(1).at(0).value<AccountStateResult>(), AccountStateResult::Ready);
    EXPECT_EQ(service_.accountState(), AccountStateResult::Ready);

    // The answer differs from the Ready relayed before, so the third signal can only come from a
    // new read of the controller and not from the remembered state.
    accounts->onCurrentAccountState = [] { return AccountStateResult::NeedSetUserName; };
    service_.scheduleAccountStateUpdate();
    // A query already queued to the core would have run by the time this returns. The count of 0
    // below therefore means that nothing was posted yet, not that it was merely slow.
    drainCore();
    EXPECT_EQ(accounts->callCount("currentAccountState"), 0) << "read only on a later turn of the GUI thread";
    EXPECT_EQ(states.count(), 2);
    ASSERT_TRUE(accountWait([&] { return states.count() == 3; }));
    EXPECT_EQ(states.at(2).at(0).value<AccountStateResult>(), AccountStateResult::NeedSetUserName);
    EXPECT_EQ(accounts->calls("currentAccountState").first().thread, core_->coreThread());
    EXPECT_EQ(threads, (QList<QThread*>{QThread::currentThread(), QThread::currentThread(), QThread::currentThread()}));
    EXPECT_EQ(service_.accountState(), AccountStateResult::NeedSetUserName);
}

TEST_F(AccountServiceTest, IdlenessFollowsActivityAndFocusOnVirtualTime)
{
    // Neither the core nor the service is started: idleness depends only on the reported activity,
    // the focus and the clock.
    QSignalSpy idle(&service_, &AccountService::userIdleChanged);
    auto emitted = [&] {
        QList<bool> values;
        for (const QList<QVariant>& signal : idle)
            values << signal.at(0).toBool();
        return values;
    };

    // Reports activity at 0, 1000, 2000, 3000 and 4000 ms, each followed by one second of silence.
    // The timeout has to be longer than that second, or the user would already turn idle in here.
    for (int second = 0; second < 5; ++second) {
        service_.onUserLastActionTimeChanged(second * 1000);
        clock_.advance(1000);
    }
    EXPECT_EQ(emitted(), QList<bool>()) << "activity every second";
    EXPECT_FALSE(service_.userIdle());

    // The loop ended with 1000 ms of silence after the last activity. For a timeout T the silence
    // is now 1000 + (T - 1001) = T - 1, and the next millisecond completes it.
    clock_.advance(AccountService::kUserIdleTimeoutMs - 1000 - 1);
    EXPECT_EQ(emitted(), QList<bool>()) << "one millisecond short of the silence";
    clock_.advance(1);
    EXPECT_EQ(emitted(), QList<bool>{true});
    clock_.advance(60000);
    EXPECT_EQ(emitted(), QList<bool>{true}) << "idle once";

    // The first report ends the idleness and emits false; the second changes nothing and must stay
    // silent, so the list grows by one value only.
    service_.onUserLastActionTimeChanged(0);
    service_.onUserLastActionTimeChanged(0);
    EXPECT_EQ(emitted(), (QList<bool>{true, false}));
    // A literal, unlike the step computed from the constant above: the timeout may not exceed 3000
    // ms, or the third value does not arrive.
    clock_.advance(3000);
    EXPECT_EQ(emitted(), (QList<bool>{true, false, true})) << "the timer restarted with the activity";

    // Activity comes first so that the user is active with a running timer when the focus goes.
    // That adds false and then true, taking the list from three values to five.
    service_.onUserLastActionTimeChanged(0);
    service_.onUserFocusLost();
    EXPECT_EQ(emitted(), (QList<bool>{true, false, true, false, true})) << "idle at once on focus loss";
    EXPECT_EQ(clock_.activeTimers(), 0) << "the focus loss cancels the timer";
    service_.onUserFocusLost();
    // Long enough for a timer left running to fire and show up as a sixth value.
    clock_.advance(10000);
    EXPECT_EQ(idle.count(), 5) << "a second focus loss emits nothing";
}

TEST_F(AccountServiceTest, TwoFactorSwitchSendsTheKeysAsTheControllerWantsThemAndMapsItsAnswers)
{
    startCore();
    const auto accounts = core_->accounts();
    // The fake's handlers read these on the core's thread while the test changes them on its own,
    // hence the atomics. Each new answer is stored before the request that should receive it.
    std::atomic<int> switchResult{0};
    std::atomic<int> enabledResult{int(TwoFAEnabledResult::Disabled)};
    accounts->onSetAccount2FAKey = [&](QString, QString, QString, SetAccount2FAKeyDelegate d) {
        d(Set2FAKeyResult(switchResult.load()));
    };
    accounts->onRequestTwoFAEnabled = [&](TwoFAEnabledDelegate d) { d(TwoFAEnabledResult(enabledResult.load())); };
    QSignalSpy errors(&service_, &AccountService::enableTwoFAError);
    QSignalSpy enabled(&service_, &AccountService::twoFAEnabled);

    // The return value only tells that the request was handed on; the outcome comes later as a
    // signal. Here setAccount2FAKey is answered with 0, the service then asks requestTwoFAEnabled,
    // and its Disabled becomes twoFAEnabled(false).
    EXPECT_TRUE(service_.enableTwoFA("SECRETKEY", "123456"));
    ASSERT_TRUE(accountWait([&] { return enabled.count() == 1; }));
    EXPECT_EQ(strings(accounts->calls("setAccount2FAKey").at(0)),
              (QStringList{"SECRETKEY", "123456", "", "<delegate>"}));
    EXPECT_FALSE(enabled.at(0).at(0).toBool()) << "an Ok emits what the re-query reports, here off";
    EXPECT_EQ(accounts->callCount("requestTwoFAEnabled"), 1);

    // Set to Enabled although the next call disables: the signal must then carry true, which shows
    // that its value comes from the query and not from the direction of the switch.
    enabledResult = int(TwoFAEnabledResult::Enabled);
    EXPECT_TRUE(service_.disableTwoFA("654321"));
    ASSERT_TRUE(accountWait([&] { return enabled.count() == 2; }));
    // Position tells the two switches apart: enabling passes its key and code first and second,
    // disabling passes its code third.
    EXPECT_EQ(strings(accounts->calls("setAccount2FAKey").at(1)), (QStringList{"", "", "654321", "<delegate>"}));
    EXPECT_TRUE(enabled.at(1).at(0).toBool());
    EXPECT_EQ(errors.count(), 0);

    struct Case
    {
        Set2FAKeyResult result;
        const char* text;
    };
    // Both code mismatches share one text, and the other rows, including the bare value 9, give
    // the internal error.
    const Case cases[] = {
        {Set2FAKeyResult::InvalidParams, "Internal error."},
        {Set2FAKeyResult::NewKeyVerificationCodeNotMatch, "Invalid code. Try again."},
        {Set2FAKeyResult::OldKeyVerificationCodeNotMatch, "Invalid code. Try again."},
        {Set2FAKeyResult::InternalServerError, "Internal error."},
        {Set2FAKeyResult(9), "Internal error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.result));
        // Without the clearing, the error of the previous row would satisfy the wait at once and
        // its text would be compared with this row's.
        errors.clear();
        switchResult = int(c.result);
        service_.enableTwoFA("SECRETKEY", "000000");
        ASSERT_TRUE(accountWait([&] { return errors.count() == 1; }));
        EXPECT_EQ(errors.at(0).at(0).toString(), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(enabled.count(), 2) << "a failed switch does not re-read it";

    // A failed query reads as off, and says so in the log.
    LogCapture warnings("app.accountService", QtWarningMsg);
    enabledResult = int(TwoFAEnabledResult::Error);
    service_.updateTwoFAEnabled();
    ASSERT_TRUE(accountWait([&] { return enabled.count() == 3; }));
    // The last successful query said Enabled, so false here shows that an error does not keep the
    // earlier value.
    EXPECT_FALSE(enabled.at(2).at(0).toBool());
    // The capture began after the failing switches above, so only the failed query can account for
    // this line.
    EXPECT_EQ(warnings.lines().size(), 1);
}

TEST_F(AccountServiceTest, SubmittedTwoFactorCodesAnswerWithTheTabledSignals)
{
    startCore();
    std::atomic<int> answer{0};
    core_->accounts()->onSubmit2FAValidationCode = [&](QString, TwoFAValidationCodeCheckDelegate d) {
        d(TwoFAValidationCodeCheckResult(answer.load()));
    };
    QSignalSpy accepted(&service_, &AccountService::twoFACodeAccepted);
    QSignalSpy errors(&service_, &AccountService::twoFACodeError);

    // The result is a plain number that the handler converts, so a row can hold a value without
    // naming it.
    struct Case
    {
        int result;
        const char* error;  // null: accepted
    };
    const Case cases[] = {
        {0, nullptr}, {1, "Invalid code. Try again."}, {2, "Unknown error."}, {3, "Network error."}, {4, "Unknown error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        accepted.clear();
        errors.clear();
        answer = c.result;
        EXPECT_TRUE(service_.submitTwoFACode("777777"));
        // Counts both signals together, so a wrong one ends the wait at once and the check below
        // reports it, instead of the wait running into its timeout.
        ASSERT_TRUE(accountWait([&] { return accepted.count() + errors.count() == 1; }));
        // If the wrong signal came, the error list is empty; value() then yields an empty text and
        // the comparison fails, where at() would stop the test program.
        if (c.error)
            EXPECT_EQ(errors.value(0).value(0).toString(), QString::fromLatin1(c.error));
        else
            EXPECT_EQ(accepted.count(), 1);
    }
    EXPECT_EQ(strings(core_->accounts()->calls("submit2FAValidationCode").first()),
              (QStringList{"777777", "<delegate>"}));
}

// The key is made on the core's thread and announced on the service's own:
// a service that the GUI thread destroys meanwhile is never reached.
TEST_F(AccountServiceTest, ANewTwoFactorKeyCarriesTheSecretOnlyAndArrivesOnTheServicesThread)
{
    startCore();
    // The controller returns the bare secret together with a URI that contains it; the signal may
    // carry only the first.
    core_->accounts()->onGenerateTwoFAKey = [] {
        return TwoFAKeyData{QStringLiteral("JBSWY3DP"), QStringLiteral("otpauth://totp/x?secret=JBSWY3DP")};
    };
    std::mutex emittedMutex;
    QThread* emittedOn = nullptr;
    // A direct connection runs the lambda on whichever thread emits, so it records the emitting
    // thread itself. An automatic one would move the call to the receiver's thread and hide the
    // difference. The mutex covers the write, as that thread is not known beforehand.
    QObject::connect(&service_, &AccountService::newTwoFAKey, &receiver_,
            [&](const QString&) {
                const std::lock_guard<std::mutex> lock(emittedMutex);
                emittedOn = QThread::currentThread();
            },
            Qt::DirectConnection);
    CrossThreadSpy keys(&service_, &AccountService::newTwoFAKey);
    EXPECT_TRUE(service_.requestNewTwoFAKey());
    ASSERT_TRUE(accountWait([&] { return keys.count() == 1; }));
    EXPECT_EQ(keys.at(0).value(0).toString(), "JBSWY3DP");
    // The two ends of the path: generated on the core's thread here, emitted on the service's
    // thread below.
    EXPECT_EQ(core_->accounts()->calls("generateTwoFAKey").first().thread, core_->coreThread());
    const std::lock_guard<std::mutex> lock(emittedMutex);
    EXPECT_EQ(emittedOn, service_.thread());
}

// Every request of the service with the controller's operation it must reach
// and the text arguments it must carry there, in order.
struct AccountRequest
{
    // The name under which the fake logs the call, often not the service's own: checkUsername
    // arrives as checkLogin.
    const char* coreOperation;
    std::function<bool(AccountService&)> send;
    // Text arguments only; the delegates are taken out before the comparison.
    QStringList arguments;
};

// Feeds three tests: requests arrive, requests are refused without a running core, and secrets
// stay out of the log. A new service request belongs here to be covered by all of them. The values
// differ between rows, and within a row too, so mixed-up or swapped arguments show. The empty
// delegates mean that no caller waits for an answer.
QList<AccountRequest> everyRequest()
{
    return {
        {"requestSignIn", [](AccountService& s) { return s.requestSignIn("alice", "pw-1", {}); }, {"alice", "pw-1"}},
        {"requestNewAccountWithLoginWithoutCaptcha",
         [](AccountService& s) { return s.requestSignUp("bob", "pw-2", {}); },
         {"bob", "pw-2"}},
        {"checkLogin", [](AccountService& s) { return s.checkUsername("carol", {}); }, {"carol"}},
        {"requestNewAccountWithPhone", [](AccountService& s) { return s.requestNewAccountWithPhone("+15550001", {}); },
         {"+15550001"}},
        {"verifyConfirmationPhoneCodeV2", [](AccountService& s) { return s.verifyConfirmationPhoneCode("11111", {}); },
         {"11111"}},
        {"requestNewPhoneCode", [](AccountService& s) { return s.requestNewPhoneCode({}); }, {}},
        {"requestNewAccountWithLogin", [](AccountService& s) { return s.requestNewAccountWithLogin("dave", "pw-3", {}); },
         {"dave", "pw-3"}},
        {"changeLoginPassword", [](AccountService& s) { return s.changeAccountPassword("pw-old", "pw-new", {}); },
         {"pw-old", "pw-new"}},
        {"verifyCaptchaCode", [](AccountService& s) { return s.verifyCaptchaCode("captcha-9", {}); }, {"captcha-9"}},
        {"requestNewCaptcha", [](AccountService& s) { return s.requestNewCaptcha({}); }, {}},
        {"requestNewAccountWithEmail", [](AccountService& s) { return s.requestNewAccountWithEmail("e@x.test", {}); },
         {"e@x.test"}},
        {"verifyConfirmationEmailCodeV2", [](AccountService& s) { return s.verifyConfirmationEmailCode("22222", {}); },
         {"22222"}},
        {"requestNewEmailCode", [](AccountService& s) { return s.requestNewEmailCode({}); }, {}},
        {"disconnectFromServer", [](AccountService& s) { return s.disconnectFromServer({}); }, {}},
        {"simulateDisconnectAndCertificateExpired", [](AccountService& s) { return s.simulateCertificateExpired(); },
         {}},
        {"requestTwoFAEnabled", [](AccountService& s) { return s.updateTwoFAEnabled(); }, {}},
        {"generateTwoFAKey", [](AccountService& s) { return s.requestNewTwoFAKey(); }, {}},
        {"setAccount2FAKey", [](AccountService& s) { return s.enableTwoFA("KEY2", "33333"); }, {"KEY2", "33333", ""}},
        {"submit2FAValidationCode", [](AccountService& s) { return s.submitTwoFACode("44444"); }, {"44444"}},
    };
}

TEST_F(AccountServiceTest, EveryRequestReachesTheControllerOnItsThreadWithItsArgumentsInOrder)
{
    startCore();
    const auto accounts = core_->accounts();
    LogCapture critical("app.coreCalls", QtCriticalMsg);
    for (const AccountRequest& request : everyRequest()) {
        SCOPED_TRACE(request.coreOperation);
        EXPECT_TRUE(request.send(service_));
        // The request is only queued when send returns, so the log may be read no earlier than
        // this.
        ASSERT_TRUE(accounts->waitForCalls(request.coreOperation));
        const FakeCallLog::Call call = accounts->calls(request.coreOperation).first();
        EXPECT_EQ(call.thread, core_->coreThread());
        // For a sign-in this turns "alice", "pw-1", "<delegate>" into "alice", "pw-1", which is
        // what the table lists.
        QStringList texts = strings(call);
        texts.removeAll(QStringLiteral("<delegate>"));
        EXPECT_EQ(texts, request.arguments);
    }
    EXPECT_EQ(critical.lines(), QStringList());

    // The caller's delegate is the one the controller answers.
    accounts->onRequestSignIn = [](QString, QString, SignInResultDelegate d) { d(CoreApi::SignInResult::WrongPassword); };
    // Marks that no answer has come yet; the wait ends when the delegate overwrites it.
    int answer = -1;
    service_.requestSignIn("alice", "pw-1", SignInResultDelegate(&receiver_, [&](CoreApi::SignInResult r) {
                               answer = int(r);
                           }));
    ASSERT_TRUE(accountWait([&] { return answer != -1; }));
    EXPECT_EQ(answer, int(CoreApi::SignInResult::WrongPassword));
}

TEST_F(AccountServiceTest, BeforeTheCoreStartedAndAfterItStoppedARequestHasNoEffect)
{
    QSignalSpy anySignal(&service_, &AccountService::twoFAEnabled);
    auto sendAll = [&] {
        // A refusal is reported to the caller through the return value.
        for (const AccountRequest& request : everyRequest())
            EXPECT_FALSE(request.send(service_)) << request.coreOperation;
        service_.scheduleAccountStateUpdate();
        // The refresh is put off to a later turn of this thread. The first pass lets it run, the
        // drain runs whatever it posted to the core, and the second pass delivers what came back.
        // With fewer steps a stray call could go unnoticed.
        QCoreApplication::processEvents();
        drainCore();
        QCoreApplication::processEvents();
    };
    sendAll();
    EXPECT_TRUE(core_->accounts()->calls().isEmpty()) << "before start";

    startCore();
    // The requests follow directly, with no wait for a signal that the stop has finished: they
    // must be refused from here on.
    coreService_->stop(CoreApi::OpResultDelegate());
    sendAll();
    // The call log is not cleared in between, so it also shows that starting the core calls
    // nothing on the accounts controller.
    EXPECT_TRUE(core_->accounts()->calls().isEmpty()) << "after stop";
    EXPECT_EQ(anySignal.count(), 0);
}

TEST_F(AccountServiceTest, RenewedCertificatesAndThisDevicesRemovalAreRelayedOnceUntilStop)
{
    startCore();
    service_.start();
    // The repeated start must not connect a second time, or each announcement would arrive twice
    // and the counts below would be 2.
    service_.start();
    QSignalSpy certificates(&service_, &AccountService::certificatesUpdated);
    QSignalSpy deleted(&service_, &AccountService::deviceDeletedByUser);
    QSignalSpy states(&service_, &AccountService::accountStateChanged);
    const auto accounts = core_->accounts();
    const auto serviceInfo = core_->serviceInfo();
    // The state goes last because the test waits for it: once it has arrived, the two announced
    // before it are expected to be there and are checked without a wait of their own.
    auto announce = [&] {
        core_->onCoreThread([&] {
            emit accounts->callbackCertificatesUpdated();
            emit serviceInfo->callbackDeviceDeletedByUser();
            emit accounts->callbackCurrentAccountStateChanged(AccountStateResult::Ready);
        });
    };
    announce();
    ASSERT_TRUE(accountWait([&] { return states.count() == 1; }));
    EXPECT_EQ(certificates.count(), 1);
    EXPECT_EQ(deleted.count(), 1);

    // Stopped after the core: the connections still go.
    coreService_->stop(CoreApi::OpResultDelegate());
    service_.stop();
    announce();
    // The emissions are over when announce() returns, so anything still relayed would already be
    // queued here and one pass would deliver it.
    QCoreApplication::processEvents();
    EXPECT_EQ(certificates.count(), 1);
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_EQ(states.count(), 1);
}

TEST_F(AccountServiceTest, NoSecretReachesTheLogAtDebugLevel)
{
    startCore();
    service_.start();
    const auto accounts = core_->accounts();
    accounts->onGenerateTwoFAKey = [] {
        return TwoFAKeyData{QStringLiteral("SECRETKEY"), QStringLiteral("otpauth://totp/x?secret=SECRETKEY")};
    };
    // Both switches fail on purpose. A success would query the enabled state again, and the wait
    // below expects exactly one twoFAEnabled, the one from updateTwoFAEnabled().
    accounts->onSetAccount2FAKey = [](QString, QString, QString, SetAccount2FAKeyDelegate d) {
        d(Set2FAKeyResult::NewKeyVerificationCodeNotMatch);
    };
    // An error takes the path that writes a warning, so that line is searched for secrets too.
    accounts->onRequestTwoFAEnabled = [](TwoFAEnabledDelegate d) { d(TwoFAEnabledResult::Error); };
    accounts->onSubmit2FAValidationCode = [](QString, TwoFAValidationCodeCheckDelegate d) {
        d(TwoFAValidationCodeCheckResult::Wrong);
    };
    accounts->onCurrentAccountState = [] { return AccountStateResult::Ready; };
    QSignalSpy states(&service_, &AccountService::accountStateChanged);
    CrossThreadSpy keys(&service_, &AccountService::newTwoFAKey);
    QSignalSpy codeErrors(&service_, &AccountService::twoFACodeError);
    QSignalSpy enabled(&service_, &AccountService::twoFAEnabled);

    LogCapture log;
    for (const AccountRequest& request : everyRequest())
        request.send(service_);
    // The table only enables, so the disabling path is added by hand.
    service_.disableTwoFA("33333");
    service_.scheduleAccountStateUpdate();
    // Waits until the answers have been handled, not just the requests sent, so lines written
    // while handling them are in the log before it is read.
    ASSERT_TRUE(accountWait([&] {
        return states.count() == 1 && keys.count() == 1 && codeErrors.count() == 1 && enabled.count() == 1;
    }));
    const QString all = log.lines().join('\n');
    // Guards the search below: with an empty capture, looking for secrets would succeed without
    // proving anything.
    EXPECT_TRUE(all.contains("Ready")) << "the state line is written";
    // Holds the passwords, codes and keys used above, and "otpauth" to catch the URI. It is kept
    // by hand, so a new secret in everyRequest() has to be added here as well.
    for (const char* secret : {"pw-1", "pw-2", "pw-3", "pw-old", "pw-new", "11111", "22222", "33333", "44444",
                               "captcha-9", "SECRETKEY", "KEY2", "otpauth"})
        EXPECT_FALSE(all.contains(QString::fromLatin1(secret))) << secret << "\n" << all.toStdString();
}

}  // namespace
