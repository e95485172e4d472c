// The registration service over the account, container and contact services
// on the fake core: the busy rule, the code countdown on virtual time, every
// answer's signal or text, the container preparation and what the log holds.

#include "services/registrationservice.h"

#include "services/accountservice.h"
#include "services/contactservice.h"
#include "services/containerservice.h"
#include "services/coreservice.h"
#include "support/desktop/fakecore.h"
#include "support/logcapture.h"
#include "support/manualtimerclock.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

using CoreApi::AccountStateResult;

namespace {

// Keeps the event loop running for up to 10 real seconds until the condition holds. Real time
// matters only for the hop between threads here; the countdown itself runs on the manual clock.
bool registrationWait(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

// Expected both when there is no started core and for the network answers in the table, whose
// number differs from step to step.
const char* const kNetworkText = "Unable to connect to the server. Please try again.";

// Puts the real services on top of the fake core. A test picks the next answer through answer_ and
// seconds_, sends a step, and then reads outcomes_, where signals and error texts land in the
// order they arrive.
class RegistrationServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every accounts request answers with answer_ (and seconds_).
        const auto accounts = core_->accounts();
        // The value is loaded when the request is handled, not when this handler is set, so a test
        // can change answer_ between steps. The cast turns the one shared number into the result
        // type of each request.
        accounts->onRequestSignIn = [this](QString, QString, SignInResultDelegate d) {
            d(CoreApi::SignInResult(answer_.load()));
        };
        accounts->onRequestNewAccountWithLoginWithoutCaptcha =
            [this](QString, QString, NewAccountWithLoginWithoutCaptchaResultDelegate d) {
                d(CoreApi::NewAccountResult(answer_.load()));
            };
        accounts->onRequestNewAccountWithPhone = [this](QString, NewAccountWithPhoneResultDelegate d) {
            d(CoreApi::NewAccountResult(answer_.load()), seconds_.load());
        };
        accounts->onRequestNewAccountWithEmail = [this](QString, NewAccountWithEmailResultDelegate d) {
            d(CoreApi::NewAccountResult(answer_.load()), seconds_.load());
        };
        accounts->onVerifyConfirmationPhoneCodeV2 = [this](QString, PhoneCodeVerificationResultDelegateV2 d) {
            d(CoreApi::CodeVerificationResult(answer_.load()), CoreApi::AccountSignInType());
        };
        accounts->onVerifyConfirmationEmailCodeV2 = [this](QString, EmailCodeVerificationResultDelegateV2 d) {
            d(CoreApi::CodeVerificationResult(answer_.load()), CoreApi::AccountSignInType());
        };
        accounts->onCheckLogin = [this](QString, CheckLoginResultDelegate d) {
            d(CoreApi::CheckLoginResult(answer_.load()));
        };
        accounts->onRequestNewPhoneCode = [this](ResendCodeDelegate d) {
            d(CoreApi::OpResult(answer_.load()), seconds_.load());
        };
        // Both resend requests share one handler, so a resend by phone and one by e-mail get the
        // same result and seconds.
        accounts->onRequestNewEmailCode = accounts->onRequestNewPhoneCode;
        // Does not follow answer_: each two-factor code is refused, whatever the test has set for
        // the other requests.
        accounts->onSubmit2FAValidationCode = [](QString, TwoFAValidationCodeCheckDelegate d) {
            d(CoreApi::TwoFAValidationCodeCheckResult::Wrong);
        };

        QObject::connect(&service_, &RegistrationService::phoneAuthCodeRequested, &recorder_,
                         [this] { outcomes_ << "phoneAuthCodeRequested"; });
        QObject::connect(&service_, &RegistrationService::emailAuthCodeRequested, &recorder_,
                         [this] { outcomes_ << "emailAuthCodeRequested"; });
        QObject::connect(&service_, &RegistrationService::profileSetupRequired, &recorder_,
                         [this] { outcomes_ << "profileSetupRequired"; });
        QObject::connect(&service_, &RegistrationService::twoFARequested, &recorder_,
                         [this] { outcomes_ << "twoFARequested"; });
        QObject::connect(&service_, &RegistrationService::authorizationCompleted, &recorder_,
                         [this] { outcomes_ << "authorizationCompleted"; });
        QObject::connect(&service_, &RegistrationService::loginFree, &recorder_, [this] { outcomes_ << "loginFree"; });
        QObject::connect(&service_, &RegistrationService::loginTaken, &recorder_,
                         [this] { outcomes_ << "loginTaken"; });
        // Only acceptance is recorded. A change back to false would otherwise add an entry that
        // the expected outcomes do not list.
        QObject::connect(&service_, &RegistrationService::authCodeAcceptedChanged, &recorder_, [this](bool accepted) {
            if (accepted)
                outcomes_ << "authCodeAccepted";
        });
        // Each error must carry the single key "text"; an extra key fails the test that caused it,
        // even if that test looks only at outcomes_.
        QObject::connect(&service_, &RegistrationService::errorOccurred, &recorder_, [this](const QVariantMap& error) {
            EXPECT_EQ(error.keys(), QStringList{"text"});
            outcomes_ << error.value("text").toString();
        });
    }
    void startCore()
    {
        // Created before start() so the signal cannot be missed. The account and contact services
        // are started only after the core has reported that it runs.
        QSignalSpy started(coreService_.get(), &CoreService::coreStarted);
        coreService_->start();
        ASSERT_TRUE(registrationWait([&] { return started.count() == 1; }));
        accountService_.start();
        contactService_.start();
    }
    // Sends one step and waits for its answer to clear busy.
    void step(const std::function<void()>& send)
    {
        // The spy is set up before the step is sent, so an answer that comes at once still counts.
        // Looking at the last change, not the first, skips the "true" that opens the step.
        QSignalSpy busy(&service_, &RegistrationService::busyChanged);
        send();
        ASSERT_TRUE(registrationWait([&] { return !busy.isEmpty() && !busy.last().at(0).toBool(); }));
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. service_ holds pointers to the three services above it, so it must come after them
    // and go before them.
    std::shared_ptr<FakeCore> core_ = std::make_shared<FakeCore>();
    std::shared_ptr<CoreService> coreService_ = std::make_shared<CoreService>(core_);
    // Time moves only when a test calls advance(), so sixty seconds of countdown pass without real
    // waiting.
    ManualTimerClock clock_;
    AccountService accountService_{coreService_, clock_.factory()};
    ContainerService containerService_{coreService_};
    ContactService contactService_{coreService_};
    RegistrationService service_{&accountService_, &containerService_, &contactService_, clock_.factory()};
    // Atomic because the test thread writes these two while the handlers read them on the core's
    // thread.
    std::atomic<int> answer_{0};
    std::atomic<int> seconds_{60};
    QObject recorder_;
    QStringList outcomes_;
};

TEST_F(RegistrationServiceTest, OneStepAtATime)
{
    startCore();
    SignInResultDelegate pending;
    // Keeps the delegate instead of calling it, so the sign-in stays unanswered and the service
    // stays busy until the test decides otherwise.
    core_->accounts()->onRequestSignIn = [&](QString, QString, SignInResultDelegate d) { pending = d; };
    QSignalSpy busy(&service_, &RegistrationService::busyChanged);

    service_.signIn("alice", "pw");
    EXPECT_TRUE(service_.busy());
    ASSERT_TRUE(core_->accounts()->waitForCalls("requestSignIn"));
    service_.signIn("alice", "pw");
    service_.checkUsername("alice");
    service_.submitEmail("a@x.test");
    // An empty job on the core's thread gives anything the three dropped steps might have posted
    // its turn before the calls are counted.
    core_->onCoreThread([] {});
    EXPECT_EQ(core_->accounts()->calls().size(), 1) << "steps while busy are dropped";

    core_->onCoreThread([&] { pending(CoreApi::SignInResult::Ok); });
    ASSERT_TRUE(registrationWait([&] { return !service_.busy(); }));
    QCoreApplication::processEvents();
    // One change to true from the first sign-in and one to false from its answer; the dropped
    // steps add none.
    ASSERT_EQ(busy.count(), 2);
    EXPECT_FALSE(busy.at(1).at(0).toBool());

    LogCapture critical("app.registrationService", QtCriticalMsg);
    // The service is already free, so this repeats the current value. It is logged as critical,
    // but the signal still goes out as the third change.
    service_.setBusy(false);
    EXPECT_EQ(busy.count(), 3) << "still emitted";
    ASSERT_EQ(critical.lines().size(), 1);
    EXPECT_TRUE(critical.lines().at(0).contains("Incoherent busy change!"));
}

TEST_F(RegistrationServiceTest, WithoutACoreAStepShowsTheNetworkTextAtOnceAndFreesTheScreen)
{
    QSignalSpy busy(&service_, &RegistrationService::busyChanged);
    // startCore() is not called in this test. The step fails inside the call itself, which is why
    // the checks follow without a wait.
    service_.signIn("alice", "pw");
    EXPECT_FALSE(service_.busy());
    EXPECT_EQ(outcomes_, QStringList{kNetworkText});
    // Busy still goes to true and back to false, so screens bound to the signal see a complete
    // step.
    EXPECT_EQ(busy.count(), 2);
}

TEST_F(RegistrationServiceTest, TheCodeCountdownRunsOnceASecondAndFailuresSetItAsTheTableSays)
{
    startCore();
    EXPECT_FALSE(service_.requestNewPhoneCode()) << "no code requested yet";
    // -1 means that no countdown has been started, which differs from 0, where a countdown has run
    // out and a new code may be requested.
    EXPECT_EQ(service_.newCodeTimeout(), -1);
    EXPECT_EQ(service_.codeTimeoutConst(), 60);

    QList<int> ticks;
    QObject::connect(&service_, &RegistrationService::newCodeTimeoutChanged, &recorder_,
                     [&](int s) { ticks << s; });
    QSignalSpy canRequest(&service_, &RegistrationService::canRequestNewCodeChanged);
    answer_ = 0;
    seconds_ = 60;
    step([&] { service_.submitPhoneNumber("+15550001234"); });
    EXPECT_EQ(ticks, QList<int>{60});
    // The check comes before the advance: in round 1 the countdown stands at 60, in round 60 at 1.
    // The sixtieth advance brings it to 0, and only then may a new code be requested.
    for (int second = 1; second <= 60; ++second) {
        EXPECT_FALSE(service_.canRequestNewCode()) << second;
        clock_.advance(1000);
    }
    QList<int> expected;
    for (int s = 60; s >= 0; --s)
        expected << s;
    EXPECT_EQ(ticks, expected);
    EXPECT_TRUE(service_.canRequestNewCode());
    // The signal fires once, on reaching 0. Starting the countdown did not emit it, as a new code
    // could not be requested before that either.
    EXPECT_EQ(canRequest.count(), 1);
    clock_.advance(5000);
    EXPECT_EQ(ticks.size(), 61) << "stopped at 0";

    // A value other than 60 shows that the countdown restarts from the seconds in the answer and
    // not from a constant.
    seconds_ = 30;
    EXPECT_TRUE(service_.requestNewPhoneCode());
    EXPECT_TRUE(service_.busy());
    ASSERT_TRUE(registrationWait([&] { return !service_.busy(); }));
    EXPECT_EQ(service_.newCodeTimeout(), 30);
    EXPECT_FALSE(service_.canRequestNewCode());

    answer_ = int(CoreApi::NewAccountResult::UnknownError);
    // 45 is sent along with the failure so that it would show up if the phone path took it over;
    // the countdown must stay at 30.
    seconds_ = 45;
    step([&] { service_.submitPhoneNumber("+15550001234"); });
    EXPECT_EQ(service_.newCodeTimeout(), 30) << "a failed phone request leaves the countdown";
    seconds_ = 20;
    step([&] { service_.submitEmail("a@x.test"); });
    EXPECT_EQ(service_.newCodeTimeout(), 20) << "a failed e-mail request still sets it";

    service_.stop();
    clock_.advance(5000);
    EXPECT_EQ(service_.newCodeTimeout(), 20) << "stop takes the timer away";
}

TEST_F(RegistrationServiceTest, EveryAnswerGivesItsSignalOrText)
{
    startCore();
    // The number is cast to the result type of the step's own request, so the same answer means
    // different things in different rows.
    struct Case
    {
        const char* step;
        int answer;
        QStringList outcome;
    };
    // For answers that end the step without a signal or text. The step still has to clear busy, or
    // step() runs into its timeout.
    const QStringList none;
    // For example, 3 is the network text for signUp but "Certificate error" for signIn, where the
    // network answer is 5. The texts are compared letter by letter, so a changed wording in the
    // service must be changed here too.
    const QList<Case> cases{
        {"signIn", 0, none},
        {"signIn", 1, {"Invalid login"}},
        {"signIn", 2, {"Wrong password. Try again."}},
        {"signIn", 3, {"Certificate error"}},
        {"signIn", 4, {"Unknown error"}},
        {"signIn", 5, {kNetworkText}},
        {"signIn", 6, {"twoFARequested"}},
        {"signIn", 7, {"Invalid code"}},
        {"signIn", 8, none},
        {"signUp", 0, none},
        {"signUp", 1, {"Wrong login format"}},
        {"signUp", 2, {"Unknown error"}},
        {"signUp", 3, {kNetworkText}},
        {"phone", 0, {"phoneAuthCodeRequested"}},
        {"phone", 1, {"Invalid phone number format"}},
        {"phone", 2, {"Unknown error"}},
        {"phone", 3, {kNetworkText}},
        {"email", 0, {"emailAuthCodeRequested"}},
        {"email", 1, {"Wrong email format"}},
        {"email", 2, {"Unknown error"}},
        {"email", 3, {kNetworkText}},
        {"phoneCode", 1, {"Invalid verification code"}},
        {"phoneCode", 2, {"The code is expired, please request a new one"}},
        {"phoneCode", 3, {"Unknown error"}},
        {"phoneCode", 4, {"Unknown error"}},
        {"phoneCode", 5, {kNetworkText}},
        {"phoneCode", 6, {"twoFARequested"}},
        {"emailCode", 2, {"The code is expired, please request a new one"}},
        {"emailCode", 0, {"authCodeAccepted"}},
        {"login", 0, {"loginFree"}},
        {"login", 1, {"Invalid format"}},
        {"login", 2, {"loginTaken"}},
        {"login", 3, {"To many requests"}},
        {"login", 4, {"Unknown error"}},
        {"login", 5, {kNetworkText}},
        {"newCode", 0, none},
        {"newCode", 1, {"Unknown error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << " " << c.answer);
        const QString name = QString::fromLatin1(c.step);
        if (name == "newCode") {
            // A countdown at 0 allows the request.
            answer_ = 0;
            seconds_ = 0;
            // This request comes first because a resend is refused until some countdown has
            // reached 0; an answer with 0 seconds gets there without moving the clock.
            step([&] { service_.submitEmail("a@x.test"); });
            ASSERT_TRUE(service_.canRequestNewCode());
        }
        // Cleared after the preparation above, whose own emailAuthCodeRequested would otherwise be
        // counted as an outcome of the resend.
        outcomes_.clear();
        answer_ = c.answer;
        seconds_ = 60;
        // The last branch takes each name not listed before it, so a new kind of step needs its
        // own branch here or it would run as an e-mail resend.
        step([&] {
            if (name == "signIn")
                service_.signIn("alice", "pw");
            else if (name == "signUp")
                service_.signUp("bob", "pw");
            else if (name == "phone")
                service_.submitPhoneNumber("+15550001234");
            else if (name == "email")
                service_.submitEmail("a@x.test");
            else if (name == "phoneCode")
                service_.submitPhoneCode("1111");
            else if (name == "emailCode")
                service_.submitEmailCode("2222");
            else if (name == "login")
                service_.checkUsername("alice");
            else
                EXPECT_TRUE(service_.requestNewEmailCode());
        });
        EXPECT_EQ(outcomes_, c.outcome);
    }

    // A wrong two-factor code comes back as the account service's text.
    outcomes_.clear();
    service_.submitTwoFACode("3333");
    // Waits for the text rather than for busy, as the refusal travels through the account service.
    ASSERT_TRUE(registrationWait([&] { return !outcomes_.isEmpty(); }));
    EXPECT_EQ(outcomes_, QStringList{"Invalid code. Try again."});
}

TEST_F(RegistrationServiceTest, ActivationPreparesTheContainerWithTheDefaultPasswordOrFollowsTheAccountState)
{
    startCore();
    const auto container = core_->container();
    // Set by the creation handler and read by the check for an existing container, so the fake
    // behaves like a store that remembers; the test also resets it later.
    std::atomic<bool> created{false};
    container->onIsContainerCreated = [&] { return created.load(); };
    container->onCreateContainer = [&](const QString&, qlonglong, ContainerCreationResultDelegate d,
                                       ContainerCreationProgressDelegate p) {
        p(100);
        created = true;
        d(CoreApi::ContainerCreationResult::Ok);
    };
    container->onOpenContainer = [](const QString&, OpenContainerResultDelegate d) { d(CoreApi::OpenContainerResult::Ok); };
    QSignalSpy opened(&containerService_, &ContainerService::containerOpened);

    EXPECT_FALSE(service_.containerReady());
    service_.activate();
    ASSERT_TRUE(registrationWait([&] { return opened.count() == 1; }));
    // The screens hold their steps back until now.
    EXPECT_TRUE(registrationWait([&] { return service_.containerReady(); }));
    // Creation and opening must use the same default password, or a container made here could not
    // be opened again.
    EXPECT_EQ(container->calls("createContainer").first().arguments.at(0).toString(), "qzxv");
    EXPECT_EQ(container->calls("openContainer").first().arguments.at(0).toString(), "qzxv");
    EXPECT_EQ(outcomes_, QStringList()) << "the account state that follows does the rest";

    const auto accounts = core_->accounts();
    // With the container open, the account state alone decides the next screen: NeedSetUserName
    // leads to the profile setup.
    core_->onCoreThread([&] { emit accounts->callbackCurrentAccountStateChanged(AccountStateResult::NeedSetUserName); });
    ASSERT_TRUE(registrationWait([&] { return outcomes_.size() == 1; }));
    EXPECT_EQ(outcomes_, QStringList{"profileSetupRequired"});

    core_->onCoreThread([&] { emit accounts->callbackCurrentAccountStateChanged(AccountStateResult::Ready); });
    ASSERT_TRUE(registrationWait([&] { return outcomes_.size() == 2; }));
    outcomes_.clear();
    // The state is Ready by now, so activation reports completion within the call and does not
    // create a second container.
    service_.activate();
    EXPECT_EQ(outcomes_, QStringList{"authorizationCompleted"}) << "at once";
    EXPECT_EQ(container->callCount("createContainer"), 1);

    // A failed creation shows nothing and opens nothing.
    created = false;
    container->onCreateContainer = [](const QString&, qlonglong, ContainerCreationResultDelegate d,
                                      ContainerCreationProgressDelegate) {
        d(CoreApi::ContainerCreationResult::NotEnoughtSpace);
    };
    // The log is the only trace of the failure, so the test waits for a critical line instead of
    // an outcome.
    LogCapture critical("app.registrationService", QtCriticalMsg);
    outcomes_.clear();
    service_.activate();
    ASSERT_TRUE(registrationWait([&] { return !critical.lines().isEmpty(); }));
    EXPECT_TRUE(critical.lines().at(0).contains("NotEnoughtSpace"));
    EXPECT_EQ(outcomes_, QStringList());
    // The one call is from the first activation; the failed creation added none.
    EXPECT_EQ(container->callCount("openContainer"), 1);
}

TEST_F(RegistrationServiceTest, TheWholeFlowLogsNoPasswordOrCodeAndOnlyTheNumbersLastDigits)
{
    startCore();
    core_->container()->onIsContainerCreated = [] { return false; };
    core_->container()->onCreateContainer = [](const QString&, qlonglong, ContainerCreationResultDelegate d,
                                               ContainerCreationProgressDelegate) {
        d(CoreApi::ContainerCreationResult::Ok);
    };
    core_->container()->onOpenContainer = [](const QString&, OpenContainerResultDelegate d) {
        // Opening is refused here, so whatever is logged about a wrong password is searched as
        // well.
        d(CoreApi::OpenContainerResult::WrongPass);
    };
    core_->contacts()->onGetMyContactId = [] { return qlonglong(42); };
    core_->contacts()->onUpdateContactNameStrings = [](qlonglong, QString, QString) { return true; };
    // Takes no category or level, unlike the critical captures above, and starts before activation
    // so that the whole flow is covered.
    LogCapture log;

    service_.activate();
    ASSERT_TRUE(core_->container()->waitForCalls("openContainer"));
    answer_ = 0;
    step([&] { service_.submitPhoneNumber("+15550001234"); });
    step([&] { service_.submitPhoneCode("864209"); });
    step([&] { service_.signIn("alice", "pw-secret-1"); });
    step([&] { service_.signUp("bob", "pw-secret-2"); });
    step([&] { service_.submitEmail("a@x.test"); });
    step([&] { service_.submitEmailCode("246801"); });
    service_.submitTwoFACode("135792");
    contactService_.setAccountPresent(true);
    // The profile is submitted only after the contact service knows its own contact, 42 from the
    // fake.
    ASSERT_TRUE(registrationWait([&] { return contactService_.selfContactId() == 42; }));
    service_.submitProfile("Alice", QUrl());
    ASSERT_TRUE(core_->contacts()->waitForCalls("requestPublishMyContactV2"));
    // The two-factor answer is the last one outstanding. Reading the log before it arrives would
    // leave its lines unchecked.
    ASSERT_TRUE(registrationWait([&] { return outcomes_.contains("Invalid code. Try again."); }));

    const QString all = log.lines().join('\n');
    // "pw-secret" matches both passwords, and "001234" also catches a mask that leaves the last
    // six digits readable.
    for (const char* secret : {"qzxv", "pw-secret", "864209", "246801", "135792", "5550001234", "001234"})
        EXPECT_FALSE(all.contains(QString::fromLatin1(secret))) << secret << "\n" << all.toStdString();
    // The number has 12 characters with its plus sign: ten become stars and the last two, 34,
    // stay.
    EXPECT_TRUE(all.contains("**********34")) << "the number, masked";
}

}  // namespace
