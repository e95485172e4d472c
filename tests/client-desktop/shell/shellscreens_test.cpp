// The screens before the main view, used as a person uses them: the real
// client on the test's X display against the loopback deployment, driven by
// clicks and keys on items found by objectName.
#include "shellprocess.h"

#include "peers/frontpeertotp.h"
#include "peers/heldport.h"
#include "peers/loopbackaccountdirectory.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <memory>

namespace {

// The account that SetUp puts on the deployment. Most of the flow tests sign in with it; the
// registration by login types it on purpose, to meet a login that is already taken.
const QString kScreensLogin = QStringLiteral("alice");
const QString kScreensPassword = QStringLiteral("secret");

// A fresh home directory and a deployment of its own for each test. Clients launched one after
// another within a test share both, so a second launch finds the container and the account state
// that the first one left behind.
class ShellScreensTest : public ::testing::Test
{
protected:
    // The ASSERTs matter here: after a fatal failure in SetUp, gtest does not run the test body,
    // so no client is driven against a deployment that did not start.
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        deployment_ = std::make_unique<LoopbackDeployment>();
        deployment_->addAccount(kScreensLogin, kScreensPassword);
        ASSERT_TRUE(deployment_->start());
    }

    // Starts a client on the shared home and waits for its "window" line. The checks are EXPECT
    // because ASSERT needs a function that returns void; the process is therefore returned even
    // after a failure, and the caller's next wait fails on it. The caller owns the client.
    std::unique_ptr<ShellProcess> launch()
    {
        auto process = std::make_unique<ShellProcess>(*deployment_, home_.path());
        EXPECT_TRUE(process->started());
        EXPECT_EQ(process->waitFor(QStringLiteral("window")), QStringLiteral("window"));
        return process;
    }

    // Waits until the view of that objectName is the one shown.
    static bool shows(ShellProcess& process, const QString& view, int timeoutMs = 60000)
    {
        // The state is asked again on every round of the wait, so a view that is only passed
        // through can be missed. Wait for views that stay.
        return QTest::qWaitFor([&] { return process.state().value(QStringLiteral("view")) == view; }, timeoutMs);
    }

    // Properties come from the client process as text, so a bool is compared with the word "true"
    // and not with a value.
    static bool visible(ShellProcess& process, const QString& name, int timeoutMs = 30000)
    {
        return process.propBecomes(name, QStringLiteral("visible"), QStringLiteral("true"), timeoutMs);
    }

    // From the onboarding to the first step of registering.
    static void toRegistration(ShellProcess& process)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. Callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(shows(process, QStringLiteral("onboardingView")));
        ASSERT_TRUE(process.click(QStringLiteral("onboardingSkip")));
        ASSERT_TRUE(shows(process, QStringLiteral("registrationView")));
        ASSERT_TRUE(visible(process, QStringLiteral("startSignIn")));
    }

    // Clicks the field, and types the text over what it held.
    static void fill(ShellProcess& process, const QString& field, const QString& text)
    {
        // key() and type() name no item: they act on whatever has the focus. This click is what
        // directs the keys below to the field.
        ASSERT_TRUE(process.click(field));
        // Emptying the field first also makes typing the same text again a real edit. The phone
        // test relies on that to clear a refusal without changing the number.
        process.key(QStringLiteral("Ctrl+A"));
        process.key(QStringLiteral("Backspace"));
        process.type(text);
    }

    // Return once the page's action may go (not while the container is
    // still being prepared).
    static void submit(ShellProcess& process, const QString& page)
    {
        // Item names follow a pattern: the page's prefix plus "Submit" for its button and plus
        // "Error" for its message, as in "phoneSubmit" and "phoneError". Return goes to the
        // focused item, so the page's field must still have the focus.
        ASSERT_TRUE(process.propBecomes(page + QStringLiteral("Submit"), QStringLiteral("enabled"), QStringLiteral("true")))
            << page.toStdString();
        process.key(QStringLiteral("Return"));
    }

    // The message the page shows once it has one.
    static QString errorOf(ShellProcess& process, const QString& page)
    {
        const QString name = page + QStringLiteral("Error");
        QString text;
        const bool shown = QTest::qWaitFor(
            [&] {
                text = process.prop(name, QStringLiteral("text"));
                return !text.isEmpty() && text != QLatin1String("<none>");
            },
            30000);
        return shown ? text : QString();
    }

    // Must be called on the first registration page. It returns as soon as Return is sent, without
    // waiting for an outcome, so the caller has to wait for the view or the error it expects.
    static void signIn(ShellProcess& process, const QString& login, const QString& password)
    {
        ASSERT_TRUE(process.click(QStringLiteral("startSignIn")));
        ASSERT_TRUE(visible(process, QStringLiteral("signInLoginField")));
        fill(process, QStringLiteral("signInLoginField"), login);
        fill(process, QStringLiteral("signInPassword"), password);
        submit(process, QStringLiteral("signIn"));
    }

    // The clients are locals of the test bodies, so they are destroyed before the fixture removes
    // this directory.
    QTemporaryDir home_;
    // Held by pointer because the test with the server down destroys the deployment and later puts
    // another in its place.
    std::unique_ptr<LoopbackDeployment> deployment_;
};

// Two runs on one home: the first registers and quits, the second must reach the main view from
// what the first one stored.
TEST_F(ShellScreensTest, ANewUserRegistersByEMailWithTheCodeAndAProfileNameAndTheNextRunOpensWithoutAsking)
{
    const QString email = QStringLiteral("newcomer@example.org");
    {
        auto client = launch();
        ASSERT_NO_FATAL_FAILURE(toRegistration(*client));
        ASSERT_TRUE(client->click(QStringLiteral("startEmail")));
        ASSERT_TRUE(visible(*client, QStringLiteral("emailField")));
        // Not an address yet: nothing to send.
        fill(*client, QStringLiteral("emailField"), QStringLiteral("newcomer"));
        EXPECT_EQ(client->prop(QStringLiteral("emailSubmit"), QStringLiteral("enabled")), QStringLiteral("false"));
        // No click is needed, as the field still has the focus. The text is appended to what is
        // there: "newcomer" and "@example.org" make the address held in email.
        client->type(QStringLiteral("@example.org"));
        EXPECT_TRUE(client->propBecomes(QStringLiteral("emailSubmit"), QStringLiteral("enabled"), QStringLiteral("true")));
        client->key(QStringLiteral("Return"));

        ASSERT_TRUE(visible(*client, QStringLiteral("codeField")));
        EXPECT_EQ(client->focus(), QStringLiteral("codeField"));
        // The wait before a new code is counted down, the button off.
        EXPECT_EQ(client->prop(QStringLiteral("codeNewCode"), QStringLiteral("enabled")), QStringLiteral("false"));
        EXPECT_TRUE(client->prop(QStringLiteral("codeNewCode"), QStringLiteral("text")).startsWith(QLatin1String("New code in ")));
        // The code is read from the deployment itself, where a person would find it in the mail.
        const QByteArray code = deployment_->lastCode(email);
        ASSERT_FALSE(code.isEmpty());

        // A wrong code: told on the code page, the code kept to be mended.
        QByteArray wrong = code;
        // Changing the first character alone always gives a different code of the same length: a
        // leading '1' becomes '2' and anything else becomes '1', so 1234 would become 2234 and
        // 7234 would become 1234.
        wrong[0] = wrong[0] == '1' ? '2' : '1';
        client->type(QString::fromLatin1(wrong));
        client->key(QStringLiteral("Return"));
        EXPECT_EQ(errorOf(*client, QStringLiteral("code")), QStringLiteral("Invalid verification code"));
        EXPECT_EQ(client->prop(QStringLiteral("codeField"), QStringLiteral("text")), QString::fromLatin1(wrong));
        EXPECT_EQ(client->focus(), QStringLiteral("codeField"));

        // The wrong code is still in the field, so fill() has to empty it before the right one is
        // typed.
        fill(*client, QStringLiteral("codeField"), QString::fromLatin1(code));
        ASSERT_TRUE(client->click(QStringLiteral("codeSubmit")));
        ASSERT_TRUE(visible(*client, QStringLiteral("profileNameField"), 60000));
        EXPECT_EQ(client->focus(), QStringLiteral("profileNameField"));
        client->type(QStringLiteral("Newcomer"));
        client->key(QStringLiteral("Return"));
        ASSERT_TRUE(shows(*client, QStringLiteral("mainWindowView")));
        // The directory is keyed by the hash of the login, and for a registration by mail the
        // address serves as that login.
        const auto* account = deployment_->accounts().find(LoopbackAccountDirectory::loginHashOf(email));
        ASSERT_NE(account, nullptr);
        // The main view may show before the profile has reached the server, so the card is waited
        // for and not read just once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !account->vCard.isEmpty(); }, 20000));
        // The first run has to be over before another client opens the same home, hence the wait
        // for its exit.
        client->send(QStringLiteral("quitkey"));
        ASSERT_EQ(client->waitForExit(), 0);
    }
    // The container opens with no password of the user's: straight in.
    auto again = launch();
    ASSERT_TRUE(shows(*again, QStringLiteral("mainWindowView")));
    // The last view alone would not show that the registration was skipped, as it could have
    // appeared in passing. The lines the client has given so far are searched for it.
    for (const QString& line : again->lines())
        EXPECT_NE(line, QStringLiteral("view registrationView"));
}

TEST_F(ShellScreensTest, APhoneNumberRegistersWithTheCodeSentByTextMessage)
{
    // The number as the server knows it, with no spaces. The client is given "+1 555 000 1111",
    // and lastCode() finding a code under this form shows that the spaces were taken out on the
    // way.
    const QString number = QStringLiteral("+15550001111");
    auto client = launch();
    ASSERT_NO_FATAL_FAILURE(toRegistration(*client));
    ASSERT_TRUE(client->click(QStringLiteral("startPhone")));
    ASSERT_TRUE(visible(*client, QStringLiteral("phoneField")));
    // The country code's plus comes first.
    client->type(QStringLiteral("1 555 000 1111"));
    EXPECT_EQ(client->prop(QStringLiteral("phoneSubmit"), QStringLiteral("enabled")), QStringLiteral("false"));
    fill(*client, QStringLiteral("phoneField"), QStringLiteral("+1 555 000 1111"));
    ASSERT_NO_FATAL_FAILURE(submit(*client, QStringLiteral("phone")));
    ASSERT_TRUE(visible(*client, QStringLiteral("codeField")));
    EXPECT_TRUE(client->prop(QStringLiteral("codeTitle"), QStringLiteral("text")).startsWith(QLatin1String("Enter the code")));
    ASSERT_FALSE(deployment_->lastCode(number).isEmpty());

    // Back to the number and sent again within the wait: the server refuses,
    // and the page says so and takes the number again.
    ASSERT_TRUE(client->click(QStringLiteral("codeBack")));
    ASSERT_TRUE(visible(*client, QStringLiteral("phoneField")));
    // The page keeps the number as it was typed, spaces included, and not the form that was sent.
    EXPECT_EQ(client->prop(QStringLiteral("phoneField"), QStringLiteral("text")), QStringLiteral("+1 555 000 1111"));
    ASSERT_NO_FATAL_FAILURE(submit(*client, QStringLiteral("phone")));
    EXPECT_EQ(errorOf(*client, QStringLiteral("phone")), QStringLiteral("Unknown error"));
    EXPECT_TRUE(client->propBecomes(QStringLiteral("phoneSubmit"), QStringLiteral("enabled"), QStringLiteral("true")));
    // Typed again, the number is no longer the one refused.
    fill(*client, QStringLiteral("phoneField"), QStringLiteral("+1 555 000 1111"));
    EXPECT_EQ(client->prop(QStringLiteral("phoneError"), QStringLiteral("text")), QStringLiteral("<none>"));
    // Moves the server's clock past the wait so that the test need not sit through it. The
    // constant is in seconds and advanceClock takes milliseconds; the cast keeps the product out
    // of int arithmetic.
    deployment_->advanceClock(qint64(LoopbackDeployment::NewCodeWaitSeconds) * 1000);
    ASSERT_NO_FATAL_FAILURE(submit(*client, QStringLiteral("phone")));
    ASSERT_TRUE(visible(*client, QStringLiteral("codeField")));
    // Read after the second sending, since the code given before it may no longer be the valid
    // one.
    const QByteArray code = deployment_->lastCode(number);
    ASSERT_FALSE(code.isEmpty());
    client->type(QString::fromLatin1(code));
    client->key(QStringLiteral("Return"));
    EXPECT_TRUE(visible(*client, QStringLiteral("profileNameField"), 60000));
}

TEST_F(ShellScreensTest, ANewUserTakesAFreeLoginAfterATakenOneAndChoosesAPassword)
{
    auto client = launch();
    ASSERT_NO_FATAL_FAILURE(toRegistration(*client));
    ASSERT_TRUE(client->click(QStringLiteral("startLogin")));
    ASSERT_TRUE(visible(*client, QStringLiteral("newLoginField")));
    // SetUp has already put this login on the server, which is what makes it taken.
    client->type(kScreensLogin);
    ASSERT_NO_FATAL_FAILURE(submit(*client, QStringLiteral("newLogin")));
    EXPECT_EQ(errorOf(*client, QStringLiteral("newLogin")), QStringLiteral("This login is already taken. Choose another one."));
    EXPECT_EQ(client->prop(QStringLiteral("newLoginField"), QStringLiteral("text")), kScreensLogin);

    // The server takes one check a second.
    deployment_->advanceClock(LoopbackDeployment::CheckLoginIntervalMs);
    fill(*client, QStringLiteral("newLoginField"), QStringLiteral("freshman"));
    // The refusal was about the login checked, not about this one.
    EXPECT_EQ(client->prop(QStringLiteral("newLoginError"), QStringLiteral("text")), QStringLiteral("<none>"));
    client->key(QStringLiteral("Return"));
    ASSERT_TRUE(visible(*client, QStringLiteral("newPasswordField")));
    EXPECT_EQ(client->focus(), QStringLiteral("newPasswordField"));

    // Two passwords that differ, Tab between them: the second is asked again.
    client->type(QStringLiteral("my password"));
    client->key(QStringLiteral("Tab"));
    EXPECT_EQ(client->focus(), QStringLiteral("newPasswordRepeat"));
    // The first password's eye is reached back from the repeat, and Tab
    // from it leads on to the repeat.
    client->key(QStringLiteral("Shift+Tab"));
    // Shift+Tab from the repeat lands on the reveal button and not on the first field, so the
    // button sits between the two in the Tab order.
    EXPECT_EQ(client->focus(), QStringLiteral("passwordReveal"));
    client->key(QStringLiteral("Space"));
    // The echo mode arrives as a number: 0 is TextInput.Normal, where the password can be read,
    // and 2 is TextInput.Password, where it is masked.
    EXPECT_TRUE(client->propBecomes(QStringLiteral("newPasswordField"), QStringLiteral("echoMode"), QString::number(0)));
    client->key(QStringLiteral("Space"));
    EXPECT_TRUE(client->propBecomes(QStringLiteral("newPasswordField"), QStringLiteral("echoMode"), QString::number(2)));
    client->key(QStringLiteral("Tab"));
    EXPECT_EQ(client->focus(), QStringLiteral("newPasswordRepeat"));
    // Differs from the first password in its last letter only, so the two have the same length and
    // a comparison of lengths would not tell them apart.
    client->type(QStringLiteral("my passwort"));
    client->key(QStringLiteral("Return"));
    EXPECT_EQ(errorOf(*client, QStringLiteral("newPassword")), QStringLiteral("The passwords do not match"));
    EXPECT_EQ(client->prop(QStringLiteral("newPasswordRepeat"), QStringLiteral("text")), QString());
    EXPECT_EQ(client->prop(QStringLiteral("newPasswordField"), QStringLiteral("text")), QStringLiteral("my password"));
    // Typed with no click: after the mismatch the repeat is empty and must have the focus, or this
    // text would end up somewhere else and the registration would not go on.
    client->type(QStringLiteral("my password"));
    client->key(QStringLiteral("Return"));

    const QByteArray hash = LoopbackAccountDirectory::loginHashOf(QStringLiteral("freshman"));
    // The account comes into being on the server some time after Return. This ASSERT is also what
    // allows the next check to use the result of find() without testing it for null.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return deployment_->accounts().find(hash) != nullptr;
    }, 30000));
    // The server side holds a proof derived from the password, not the password, so the same
    // derivation is applied to the expected one.
    EXPECT_EQ(deployment_->accounts().find(hash)->passwordProof,
              LoopbackAccountDirectory::passwordProofOf(QStringLiteral("my password")));
    // The passwords do not stay in their fields.
    EXPECT_NE(client->prop(QStringLiteral("newPasswordField"), QStringLiteral("text")), QStringLiteral("my password"));
    // A new account names itself first.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Either the main view or the profile page ends the wait, because the test accepts
            // both as the next step after the password.
            const QString view = client->state().value(QStringLiteral("view"));
            return view == QLatin1String("mainWindowView")
                   || client->prop(QStringLiteral("profileNameField"), QStringLiteral("visible")) == QLatin1String("true");
        },
        60000));
    // The name is filled in only when the profile page is what came up; with the main view already
    // shown there is no such field to click.
    if (client->state().value(QStringLiteral("view")) != QLatin1String("mainWindowView")) {
        fill(*client, QStringLiteral("profileNameField"), QStringLiteral("Fresh Man"));
        ASSERT_TRUE(client->click(QStringLiteral("profileSubmit")));
    }
    EXPECT_TRUE(shows(*client, QStringLiteral("mainWindowView")));
}

TEST_F(ShellScreensTest, SignInRefusalsShowTheirTextsKeepTheLoginAndThenTheKeyboardAloneSignsIn)
{
    auto client = launch();
    ASSERT_NO_FATAL_FAILURE(toRegistration(*client));
    ASSERT_NO_FATAL_FAILURE(signIn(*client, QStringLiteral("nobody"), kScreensPassword));
    // An unknown login and a wrong password have separate texts. In both cases the login stays and
    // the password is emptied, so only the password has to be typed again.
    EXPECT_EQ(errorOf(*client, QStringLiteral("signIn")), QStringLiteral("Invalid login"));
    EXPECT_EQ(client->prop(QStringLiteral("signInLoginField"), QStringLiteral("text")), QStringLiteral("nobody"));
    EXPECT_EQ(client->prop(QStringLiteral("signInPassword"), QStringLiteral("text")), QString());

    fill(*client, QStringLiteral("signInLoginField"), kScreensLogin);
    fill(*client, QStringLiteral("signInPassword"), QStringLiteral("not the password"));
    client->key(QStringLiteral("Return"));
    // Waits for this exact text instead of using errorOf(), which would take any message,
    // including the "Invalid login" of the attempt before if it were still shown.
    EXPECT_TRUE(client->propBecomes(QStringLiteral("signInError"), QStringLiteral("text"),
                                    QStringLiteral("Wrong password. Try again.")));
    EXPECT_EQ(client->prop(QStringLiteral("signInLoginField"), QStringLiteral("text")), kScreensLogin);
    EXPECT_EQ(client->prop(QStringLiteral("signInPassword"), QStringLiteral("text")), QString());
    EXPECT_EQ(client->focus(), QStringLiteral("signInPassword"));

    // Back to the start, and in by keys only: Return on the focused
    // "Sign in", the login, Tab, the password, Return.
    client->key(QStringLiteral("Escape"));
    ASSERT_TRUE(visible(*client, QStringLiteral("startSignIn")));
    EXPECT_EQ(client->focus(), QStringLiteral("startSignIn"));
    client->key(QStringLiteral("Return"));
    ASSERT_TRUE(visible(*client, QStringLiteral("signInLoginField")));
    // The login is remembered from the refused attempt, so the focus starts on the password.
    // Shift+Tab and Tab then check the order of the two fields without changing either, and the
    // login is not typed again before signing in.
    EXPECT_EQ(client->focus(), QStringLiteral("signInPassword"));
    client->key(QStringLiteral("Shift+Tab"));
    EXPECT_EQ(client->focus(), QStringLiteral("signInLoginField"));
    client->key(QStringLiteral("Tab"));
    EXPECT_EQ(client->focus(), QStringLiteral("signInPassword"));
    client->type(kScreensPassword);
    client->key(QStringLiteral("Return"));
    EXPECT_TRUE(shows(*client, QStringLiteral("mainWindowView")));
}

TEST_F(ShellScreensTest, TheOnboardingPagesGoOnByKeysToTheRegistration)
{
    auto client = launch();
    ASSERT_TRUE(shows(*client, QStringLiteral("onboardingView")));
    // Two steps lead to the last page, where the button's text becomes "Get started". The third
    // Return leaves the onboarding without onboardingSkip, which the other tests click.
    client->key(QStringLiteral("Return"));
    client->key(QStringLiteral("Return"));
    EXPECT_EQ(client->prop(QStringLiteral("onboardingNext"), QStringLiteral("text")), QStringLiteral("Get started"));
    client->key(QStringLiteral("Return"));
    ASSERT_TRUE(shows(*client, QStringLiteral("registrationView")));
    EXPECT_EQ(client->focus(), QStringLiteral("startSignIn"));
}

TEST_F(ShellScreensTest, ATwoFactorAccountIsAskedItsCodeAndAWrongOneIsRefused)
{
    // The account takes its key in base32. The test decodes it again below to compute the codes
    // that an authenticator app would show.
    const QByteArray key = FrontPeerTotp::base32Encode(QByteArray("0123456789abcdef"));
    deployment_->addAccount(QStringLiteral("bob"), kScreensPassword).twoFactorKey = key;
    auto client = launch();
    ASSERT_NO_FATAL_FAILURE(toRegistration(*client));
    ASSERT_NO_FATAL_FAILURE(signIn(*client, QStringLiteral("bob"), kScreensPassword));
    ASSERT_TRUE(visible(*client, QStringLiteral("twoFactorField")));
    EXPECT_EQ(client->focus(), QStringLiteral("twoFactorField"));

    bool decoded = false;
    const QByteArray secret = FrontPeerTotp::base32Decode(key, &decoded);
    ASSERT_TRUE(decoded);
    // A one-time code depends on the current time, so this one serves only to derive a wrong code
    // from it.
    const QByteArray right = FrontPeerTotp::code(secret, QDateTime::currentSecsSinceEpoch());
    QByteArray wrong = right;
    // Moves every digit on by five, modulo ten: '0' becomes '5' and '7' becomes '2'. No digit
    // keeps its value, and the result is still a code of the same length made of digits.
    for (char& c : wrong)
        c = char('0' + (c - '0' + 5) % 10);
    client->type(QString::fromLatin1(wrong));
    client->key(QStringLiteral("Return"));
    const QString refusal = errorOf(*client, QStringLiteral("twoFactor"));
    // Any text will do here; what counts is that the refusal is told and that the client stays in
    // the registration.
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_EQ(client->state().value(QStringLiteral("view")), QStringLiteral("registrationView"));

    // Computed anew: the time step may have turned while the refusal was awaited, and the earlier
    // code would then be out of date.
    fill(*client, QStringLiteral("twoFactorField"),
         QString::fromLatin1(FrontPeerTotp::code(secret, QDateTime::currentSecsSinceEpoch())));
    client->key(QStringLiteral("Return"));
    EXPECT_TRUE(shows(*client, QStringLiteral("mainWindowView")));
}

// The core keeps trying to reach a server that is gone: the page says it is
// waiting, and takes no second step meanwhile; once the server is back on its
// ports the core's next try signs in.
TEST_F(ShellScreensTest, WithTheServerDownTheSignInTellsItKeepsTheLoginAndGoesOnOnceItIsBack)
{
    auto client = launch();
    ASSERT_NO_FATAL_FAILURE(toRegistration(*client));
    // Both ports must be read before the reset, as the deployment that knows them is destroyed by
    // it. The new one is started on the same pair, where the client keeps trying.
    const quint16 frontPort = deployment_->frontPort();
    const quint16 servicePort = deployment_->servicePort();
    deployment_.reset();
    // Held, so that no other test running beside this one is given them
    // while the server is down; a connect there is still refused.
    HeldPort heldFront;
    HeldPort heldService;
    QString taken;
    // The && stops at the first port that cannot be held, so taken tells of that one.
    ASSERT_TRUE(heldFront.hold(frontPort, &taken) && heldService.hold(servicePort, &taken))
        << "another process took a port the moment it was released: " << taken.toStdString();
    ASSERT_NO_FATAL_FAILURE(signIn(*client, kScreensLogin, kScreensPassword));
    EXPECT_EQ(errorOf(*client, QStringLiteral("signIn")),
              QStringLiteral("No answer from the server yet. Check your connection: the step goes on as soon as the server is reached."));
    EXPECT_EQ(client->prop(QStringLiteral("signInLoginField"), QStringLiteral("text")), kScreensLogin);
    EXPECT_EQ(client->prop(QStringLiteral("signInPassword"), QStringLiteral("text")), QString());
    // The step is still under way although a message is shown, so the button stays off and a
    // second sign-in cannot be sent.
    EXPECT_EQ(client->prop(QStringLiteral("signInSubmit"), QStringLiteral("enabled")), QStringLiteral("false"));

    // A new deployment knows nothing of the old one's accounts. The account is added before the
    // start, so that the client's next try cannot reach a server without it.
    deployment_ = std::make_unique<LoopbackDeployment>();
    deployment_->addAccount(kScreensLogin, kScreensPassword);
    // The start comes before the release, so there is no moment in which the ports are free for
    // another process to take.
    ASSERT_TRUE(deployment_->start(frontPort, servicePort));
    heldFront.release();
    heldService.release();
    // Nothing is clicked or typed after the server's return: the sign-in sent while it was down
    // has to finish by itself.
    EXPECT_TRUE(shows(*client, QStringLiteral("mainWindowView")));
}

TEST_F(ShellScreensTest, AContainerPasswordIsAskedOnTheNextRunAndAWrongOneIsRefusedAndSelected)
{
    {
        auto client = launch();
        ASSERT_NO_FATAL_FAILURE(toRegistration(*client));
        ASSERT_NO_FATAL_FAILURE(signIn(*client, kScreensLogin, kScreensPassword));
        ASSERT_TRUE(shows(*client, QStringLiteral("mainWindowView")));
        // The container password is set by a command to the client and not through a screen. Any
        // answer other than "ok" fails the comparison below.
        client->send(QStringLiteral("containerpassword box-secret"));
        ASSERT_EQ(client->waitFor(QStringLiteral("containerpassword ")), QStringLiteral("containerpassword ok"));
        client->send(QStringLiteral("quitkey"));
        ASSERT_EQ(client->waitForExit(), 0);
    }
    auto client = launch();
    ASSERT_TRUE(shows(*client, QStringLiteral("openContainerView")));
    EXPECT_EQ(client->focus(), QStringLiteral("openContainerPassword"));
    EXPECT_EQ(client->prop(QStringLiteral("openContainerSubmit"), QStringLiteral("enabled")), QStringLiteral("false"));
    // One letter more than the password that was set, which is "box-secret".
    client->type(QStringLiteral("box-secrets"));
    client->key(QStringLiteral("Return"));
    EXPECT_TRUE(client->propBecomes(QStringLiteral("openContainerError"), QStringLiteral("text"),
                                    QStringLiteral("Invalid container password")));
    EXPECT_EQ(client->prop(QStringLiteral("openContainerPassword"), QStringLiteral("selectedText")),
              QStringLiteral("box-secrets"));
    EXPECT_EQ(client->focus(), QStringLiteral("openContainerPassword"));
    // Typed over the selection.
    client->type(QStringLiteral("box-secret"));
    ASSERT_TRUE(client->click(QStringLiteral("openContainerSubmit")));
    EXPECT_TRUE(shows(*client, QStringLiteral("mainWindowView")));
}

TEST_F(ShellScreensTest, AnUnsupportedVersionShowsTheUpdate)
{
    // The refusal is tied to the hash of this one login, so the client still gets through the
    // onboarding and is turned away when it signs in.
    deployment_->setClientVersionRefused(LoopbackAccountDirectory::loginHashOf(kScreensLogin), true);
    auto client = launch();
    ASSERT_NO_FATAL_FAILURE(toRegistration(*client));
    ASSERT_NO_FATAL_FAILURE(signIn(*client, kScreensLogin, kScreensPassword));
    EXPECT_TRUE(shows(*client, QStringLiteral("updateView")));
}

TEST_F(ShellScreensTest, AStorageLeftByAnOlderVersionIsSetUpAgainAndTheOnboardingFollows)
{
    // The file has to be in place before the launch, because the client decides on its first view
    // when it starts.
    QDir(home_.path()).mkpath(QStringLiteral("profile"));
    QFile legacy(QDir(home_.path()).filePath(QStringLiteral("profile/container")));
    ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
    legacy.write("an older storage");
    legacy.close();
    auto client = launch();
    ASSERT_TRUE(shows(*client, QStringLiteral("recreateContainerView")));
    EXPECT_EQ(client->focus(), QStringLiteral("recreateContainerAccept"));
    client->key(QStringLiteral("Return"));
    EXPECT_TRUE(shows(*client, QStringLiteral("onboardingView")));
    // The QFile was closed above and serves only as a path here; exists() looks at the disk again,
    // where the old file must be gone.
    EXPECT_FALSE(legacy.exists());
}

TEST_F(ShellScreensTest, ADeviceRemovedFromTheAccountEndsItsSessionAndTheAcknowledgementStartsAfresh)
{
    const QByteArray hash = LoopbackAccountDirectory::loginHashOf(kScreensLogin);
    {
        auto client = launch();
        ASSERT_NO_FATAL_FAILURE(toRegistration(*client));
        ASSERT_NO_FATAL_FAILURE(signIn(*client, kScreensLogin, kScreensPassword));
        ASSERT_TRUE(shows(*client, QStringLiteral("mainWindowView")));
        client->send(QStringLiteral("quitkey"));
        ASSERT_EQ(client->waitForExit(), 0);
    }
    // The device is taken off the account while no client is running, so the second launch is the
    // one that learns of it.
    auto* account = deployment_->accounts().find(hash);
    ASSERT_NE(account, nullptr);
    // With exactly one device on the account, first() is sure to be the one the first run signed
    // in with. The second run uses the same home and so comes back as that device.
    ASSERT_EQ(account->devices.size(), 1);
    account->removedDevices.append(account->devices.first().hash);

    auto client = launch();
    ASSERT_TRUE(shows(*client, QStringLiteral("sessionDestroyedView")));
    ASSERT_TRUE(client->click(QStringLiteral("sessionDestroyedAccept")));
    // The onboarding is what a home that was never used shows, so nothing of the ended session
    // leads back into the account.
    EXPECT_TRUE(shows(*client, QStringLiteral("onboardingView")));
}

}  // namespace
