/*
 * Runs the login check and the registrations by login, phone and e-mail against a recording
 * connection and a fake storage, with the test playing the server. A test starts a task, flushes
 * so that its calls arrive, moves the connection to a state, reads the recorded request and emits
 * an answer carrying the opaque from that request's first argument. The recorded calls are cleared
 * between steps, so a comparison of call names covers one step. Callback results gather in lists,
 * which makes their number and order part of the checks. The phone task reads its time from the
 * fixture, so a session can run out without waiting.
 */
#include "accounttaskfixture.h"

#include "core/models/accounttasks/checkloginavailabletask.h"
#include "core/models/accounttasks/registeruserwithlogintask.h"
#include "core/models/accounttasks/registeruserwithphoneoremailtask.h"

#include <QRegularExpression>

namespace {

using NewAccount = CoreApi::NewAccountResult;
using Verification = CoreApi::CodeVerificationResult;

constexpr qint64 kRegistrationDeviceHash = 0x0badc0ffee;

// The login check takes the device as one object, while the registration tasks get the same three
// values as separate arguments; both have to produce the same setter calls.
const DeviceIdentity kRegistrationDevice{kRegistrationDeviceHash, QStringLiteral("Desk"), QByteArray("uniq")};

// Holds the clock and the result lists that the phone registration helpers write to. GoogleTest
// builds a new fixture for each test, so the lists start empty.
class RegistrationTasksTest : public AccountTaskFixture
{
protected:
    // The hand-over of an anonymous session and the connect after it.
    static QStringList anonymousConnect(bool withOs)
    {
        // Compared with the recorded names as a whole list, so the order counts as well. The login
        // check is given no operating system text, hence the optional setClientInfo.
        QStringList names{"setDeviceHash", "setDeviceName", "setDeviceUniqueHash"};
        if (withOs)
            names << "setClientInfo";
        // connectToServer has to stay last: the test of the retry timer removes the last entry to
        // get the hand-over without the connect.
        names << "setCommandAfterConnect" << "connectToServer";
        return names;
    }

    // The arguments of one call of a registration's result callback, without the two functions
    // passed along with them.
    struct Handed
    {
        NewAccount result = NewAccount::Ok;
        QString credential;
        QString password;
        // True when the password was made up by the task, as in the phone and e-mail registration,
        // and false when the user chose it.
        bool isTemp = false;
        // Stays empty for the registration by login, whose callback has no such argument.
        QByteArray vCard;
    };

    // The clock is a function that reads now_ when called, so changing now_ also changes the time
    // for a task that is already running.
    std::unique_ptr<RegisterUserWithPhoneOrEmailTask> makePhoneTask()
    {
        return std::make_unique<RegisterUserWithPhoneOrEmailTask>(connection_, storage_, [this] { return now_; });
    }

    // Type 1 is a phone number and 2 an e-mail address; another type makes the task do nothing.
    // Results are appended to the fixture's lists, so repeated starts and several tasks add to the
    // same ones.
    void startPhone(RegisterUserWithPhoneOrEmailTask& task, const QString& credential, int type)
    {
        task.start(credential, type, kRegistrationDeviceHash, QStringLiteral("Desk"), QByteArray("uniq"),
                   QStringLiteral("Linux"), [] {}, [] {}, [this](int interval) { waits_ << interval; },
                   [this](NewAccount result, const QString& credentialText, const QString& password, bool isTemp,
                          const QByteArray& vCard, const std::function<void()>&&, const std::function<void()>&&) {
                       handed_ << Handed{result, credentialText, password, isTemp, vCard};
                   });
    }

    // A phone registration at state 2 whose new-user request was accepted.
    RecordingFrontendConnection::Call openSession(RegisterUserWithPhoneOrEmailTask& task)
    {
        // With the connection already encrypted, the new-user request goes out on the start itself
        // and no connect is recorded first.
        connection_->setConnectionState(FrontendConnectionInterface::Encrypted);
        startPhone(task, QStringLiteral("+4915112345678"), 1);
        flush();
        const RecordingFrontendConnection::Call newUser = connection_->lastCall("sendNewUserV2");
        // The code is valid for 120 seconds and the session for 600, both counted from now_.
        emit connection_->callbackNewUserResult(newUser.arguments.value(0).toULongLong(), 0, QByteArray(), 120,
                                                QByteArray("session-1"), 600);
        flush();
        // The request is returned to the caller, because it can no longer be found in the record
        // after this.
        connection_->clearCalls();
        return newUser;
    }

    // The callback given here hears about failures only. An accepted code is reported through the
    // callback passed to the start, along with the card, so the card is expected to be empty here.
    void verify(RegisterUserWithPhoneOrEmailTask& task, const QString& code)
    {
        task.verifyCode(code, [this](Verification result, const QByteArray& vCard) {
            verifications_ << result;
            EXPECT_TRUE(vCard.isEmpty());
        });
        flush();
    }

    // Records the outcome and the waiting time side by side, so entry i of both lists belongs to
    // the same request.
    void requestCode(RegisterUserWithPhoneOrEmailTask& task)
    {
        task.requestNewCode([this](CoreApi::OpResult result, int interval) {
            newCodes_ << result;
            intervals_ << interval;
        });
        flush();
    }

    // Fixed reference for expected times, while now_ is what tests move. It is declared first
    // because now_ is initialised from it.
    const QDateTime start_ = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    QDateTime now_ = start_;
    // Waiting times reported after the start of a registration; those after a request for a new
    // code go to intervals_.
    QList<int> waits_;
    QList<Handed> handed_;
    QList<Verification> verifications_;
    QList<CoreApi::OpResult> newCodes_;
    QList<int> intervals_;
};

TEST_F(RegistrationTasksTest, TheLoginCheckSendsTheLowerCasedDigestAndEveryAnswerIsFinal)
{
    struct Case
    {
        quint64 answer;
        CoreApi::CheckLoginResult result;
    };
    // An answer of 0 is not success here: 2 means free, 1 taken, and 0 is an unknown error. The
    // last two codes differ only in their low digits, yet just one of them counts as a network
    // error.
    const Case cases[] = {
        {2, CoreApi::CheckLoginResult::Free},
        {1, CoreApi::CheckLoginResult::Taken},
        {0, CoreApi::CheckLoginResult::UnknownError},
        {0x4000001000000007ull, CoreApi::CheckLoginResult::NetworkError},
        {0x4000001000000001ull, CoreApi::CheckLoginResult::UnknownError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each round has to begin disconnected, since the expected calls include a connect.
        connection_->setConnectionState(FrontendConnectionInterface::NotConnected);
        connection_->clearCalls();
        CheckLoginAvailableTask task(connection_);
        QList<CoreApi::CheckLoginResult> results;
        QObject::connect(&task, &CheckLoginAvailableTask::finished,
                         [&](CoreApi::CheckLoginResult r) { results << r; });
        task.start(QStringLiteral("Alice"), kRegistrationDevice);
        flush();
        EXPECT_EQ(connection_->callNames(), anonymousConnect(false));
        EXPECT_EQ(connection_->lastCall("setDeviceHash").arguments[0].toLongLong(), kRegistrationDeviceHash);
        EXPECT_EQ(connection_->lastCall("setDeviceName").arguments[0].toByteArray(), QByteArray("Desk"));
        EXPECT_EQ(connection_->lastCall("setCommandAfterConnect").arguments[0].toInt(), 0);
        connection_->clearCalls();
        // The request may go out only once the connection is encrypted; until then the task has
        // just handed over the device.
        changeState(FrontendConnectionInterface::Encrypted);
        const RecordingFrontendConnection::Call check = connection_->lastCall("sendCheckLoginV2");
        EXPECT_EQ(check.arguments.value(1).toByteArray(), sha256("alice"));

        // An answer with a foreign opaque must be ignored, even though it says the login is free.
        emit connection_->callbackCheckLoginResult(check.arguments.value(0).toULongLong() + 1, 2);
        EXPECT_TRUE(results.isEmpty());
        emit connection_->callbackCheckLoginResult(check.arguments.value(0).toULongLong(), c.answer);
        // The repeated answer and the reconnect after it must bring neither a second result nor
        // another request, since the first answer ended the task's work.
        emit connection_->callbackCheckLoginResult(check.arguments.value(0).toULongLong(), c.answer);
        connection_->clearCalls();
        changeState(FrontendConnectionInterface::Encrypted);
        EXPECT_EQ(results, QList<CoreApi::CheckLoginResult>({c.result}));
        EXPECT_TRUE(connection_->calls().isEmpty());
    }
}

TEST_F(RegistrationTasksTest, APhoneRegistrationSendsATemporaryPasswordDigestAndStoresTheSessionTimes)
{
    auto task = makePhoneTask();
    startPhone(*task, QStringLiteral("+4915112345678"), 1);
    flush();
    EXPECT_EQ(connection_->callNames(), anonymousConnect(true));
    EXPECT_EQ(connection_->lastCall("setClientInfo").arguments[0].toByteArray(), QByteArray("Linux"));
    // The credential is saved on the start, before the server has answered anything.
    EXPECT_EQ(storage_->currentCredentialType, 1);
    EXPECT_EQ(storage_->currentCredential, "+4915112345678");

    changeState(FrontendConnectionInterface::Encrypted);
    const RecordingFrontendConnection::Call newUser = connection_->lastCall("sendNewUserV2");
    // The checks below index the arguments directly, so a shorter list has to stop the test here.
    ASSERT_EQ(newUser.arguments.size(), 4);
    EXPECT_EQ(newUser.arguments[1].toByteArray(), QByteArray("+4915112345678"));
    // The type on the wire differs from the one given to the start: 1 for a phone goes out as 4,
    // and 2 for an e-mail address as 5.
    EXPECT_EQ(newUser.arguments[3].toInt(), 4);
    const QByteArray digest = newUser.arguments[2].toByteArray();
    // The length of a SHA-256 digest. Its content can only be checked at the end, when the
    // callback reveals the password.
    EXPECT_EQ(digest.size(), 32);

    emit connection_->callbackNewUserResult(newUser.arguments[0].toULongLong(), 0, QByteArray("captcha"), 120,
                                            QByteArray("session-1"), 600);
    // The user waits 37 seconds before asking for another code, which is independent of the 120
    // seconds the code stays valid.
    EXPECT_EQ(waits_, QList<int>({37}));
    ASSERT_EQ(storage_->registerSessionWrites.size(), 1);
    const FakeLocalAccountStorage::RegisterSession& stored = storage_->registerSessionWrites.first();
    EXPECT_EQ(stored.sessionId, QByteArray("session-1"));
    // The server sends durations but the storage gets points in time. Starting at 10:00:00, the
    // session ends at 10:10:00, the code at 10:02:00, and a new one may be requested from
    // 10:00:37.
    EXPECT_EQ(stored.endDate, start_.addSecs(600));
    EXPECT_EQ(stored.codeValidTill, start_.addSecs(120));
    EXPECT_EQ(stored.codeChangePossibleFrom, start_.addSecs(37));

    verify(*task, QStringLiteral("1234"));
    emit connection_->callbackNewUserVerifyResult(connection_->lastCall("sendNewUserVerify").arguments[0].toULongLong(),
                                                  0, QByteArray(), QByteArray("vcard"));
    ASSERT_EQ(handed_.size(), 1);
    EXPECT_EQ(handed_[0].result, NewAccount::Ok);
    EXPECT_EQ(handed_[0].credential, "+4915112345678");
    EXPECT_TRUE(handed_[0].isTemp);
    EXPECT_EQ(handed_[0].vCard, QByteArray("vcard"));
    // The temporary password: 16 random bytes in Base64, whose digest went out.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9+/]{22}==$").match(handed_[0].password).hasMatch())
        << handed_[0].password.toStdString();
    // Sixteen bytes make 24 Base64 characters: five groups of three bytes give 20, and the last
    // byte gives two more and "==".
    EXPECT_EQ(QByteArray::fromBase64(handed_[0].password.toLatin1()).size(), 16);
    // The digest is taken over the Base64 text, the form the user gets, and not over the 16 bytes
    // behind it.
    EXPECT_EQ(sha256(handed_[0].password.toUtf8()), digest);
    // Success goes to the start's callback alone, so the one given to verifyCode stays silent.
    EXPECT_TRUE(verifications_.isEmpty());
    EXPECT_EQ(storage_->registerSessionClears, QList<bool>({false}));
}

TEST_F(RegistrationTasksTest, AnEmailRegistrationSendsTypeFiveLowerCasedAndEveryStartMakesANewPassword)
{
    connection_->setConnectionState(FrontendConnectionInterface::Encrypted);
    auto task = makePhoneTask();
    startPhone(*task, QStringLiteral("Bob@Example.ORG"), 2);
    flush();
    const RecordingFrontendConnection::Call first = connection_->lastCall("sendNewUserV2");
    EXPECT_EQ(first.arguments[1].toByteArray(), QByteArray("bob@example.org"));
    EXPECT_EQ(first.arguments[3].toInt(), 5);
    EXPECT_EQ(storage_->currentCredentialType, 2);
    EXPECT_EQ(storage_->currentCredential, "bob@example.org");
    startPhone(*task, QStringLiteral("Bob@Example.ORG"), 2);
    flush();
    // The credential is the same in both starts, so a different digest means a different password.
    EXPECT_NE(connection_->lastCall("sendNewUserV2").arguments[2].toByteArray(), first.arguments[2].toByteArray());

    // A credential type other than 1 and 2 is dropped silently: no call on the connection, no
    // result and no waiting time.
    connection_->clearCalls();
    auto invalid = makePhoneTask();
    startPhone(*invalid, QStringLiteral("bob"), 3);
    flush();
    EXPECT_TRUE(connection_->calls().isEmpty());
    EXPECT_TRUE(handed_.isEmpty());
    EXPECT_TRUE(waits_.isEmpty());
}

TEST_F(RegistrationTasksTest, ANewUserRefusalIsReportedAndTheTaskStaysListening)
{
    auto task = makePhoneTask();
    connection_->setConnectionState(FrontendConnectionInterface::Encrypted);
    startPhone(*task, QStringLiteral("+491"), 1);
    flush();
    const quint64 opaque = connection_->lastCall("sendNewUserV2").arguments[0].toULongLong();
    emit connection_->callbackNewUserResult(opaque, 0x4000001000000004ull, QByteArray(), 0, QByteArray(), 0);
    // Unlike a wrong code, a refused new-user request is reported through the start's callback.
    ASSERT_EQ(handed_.size(), 1);
    EXPECT_EQ(handed_[0].result, NewAccount::NetworkError);
    EXPECT_FALSE(handed_[0].isTemp);
    // Reconnecting asks again.
    connection_->clearCalls();
    // The refusal opened no session, so there is nothing to continue and the task repeats the
    // new-user request.
    changeState(FrontendConnectionInterface::Encrypted);
    const RecordingFrontendConnection::Call again = connection_->lastCall("sendNewUserV2");
    // lastCall gives an entry with an empty name when no such call was recorded.
    ASSERT_FALSE(again.name.isEmpty());
    emit connection_->callbackNewUserResult(again.arguments[0].toULongLong(), 0x4000000600000099ull, QByteArray(), 0,
                                            QByteArray(), 0);
    // Both refusals are reported, each with the result for its own code, so the first one did not
    // end the task.
    ASSERT_EQ(handed_.size(), 2);
    EXPECT_EQ(handed_[1].result, NewAccount::UnknownError);
}

TEST_F(RegistrationTasksTest, AReconnectWithAnOpenSessionContinuesItAndRepeatsThePendingStep)
{
    auto task = makePhoneTask();
    const RecordingFrontendConnection::Call newUser = openSession(*task);

    // No verification asked yet: the code is resent.
    changeState(FrontendConnectionInterface::NotConnected);
    // The task reacts to the drop itself, with the device hand-over and a connect, and nobody has
    // to start it again.
    EXPECT_EQ(connection_->callNames(), anonymousConnect(true));
    connection_->clearCalls();
    changeState(FrontendConnectionInterface::Encrypted);
    RecordingFrontendConnection::Call continuation = connection_->lastCall("sendContinueSessionV2");
    // With a session still open, it is continued, and no second new-user request goes out.
    EXPECT_EQ(connection_->callNames(), QStringList({"sendContinueSessionV2"}));
    EXPECT_EQ(continuation.arguments.value(1).toByteArray(), QByteArray("session-1"));
    connection_->clearCalls();
    emit connection_->callbackContinueSessionResult(continuation.arguments[0].toULongLong(), 0, 1);
    flush();
    EXPECT_EQ(connection_->callNames(), QStringList({"sendRepeatCode"}));
    // The request carries 0 as its opaque, so its answer cannot be matched by that number.
    EXPECT_EQ(connection_->lastCall("sendRepeatCode").arguments[0].toULongLong(), 0u);

    // After a verification the last code goes again; a failed continuation sends nothing.
    verify(*task, QStringLiteral("4711"));
    // The verification above is left unanswered, so the code 4711 is still pending when the
    // connection drops.
    changeState(FrontendConnectionInterface::NotConnected);
    changeState(FrontendConnectionInterface::Encrypted);
    continuation = connection_->lastCall("sendContinueSessionV2");
    connection_->clearCalls();
    emit connection_->callbackContinueSessionResult(continuation.arguments[0].toULongLong(), 0x4000001000000007ull, 0);
    flush();
    EXPECT_TRUE(connection_->calls().isEmpty());
    changeState(FrontendConnectionInterface::NotConnected);
    changeState(FrontendConnectionInterface::Encrypted);
    continuation = connection_->lastCall("sendContinueSessionV2");
    connection_->clearCalls();
    // The foreign answer comes first and both are flushed together, so if it were accepted, two
    // verifications would show up below instead of one.
    emit connection_->callbackContinueSessionResult(continuation.arguments[0].toULongLong() + 1, 0, 0);
    emit connection_->callbackContinueSessionResult(continuation.arguments[0].toULongLong(), 0, 0);
    flush();
    EXPECT_EQ(connection_->callNames(), QStringList({"sendNewUserVerify"}));
    EXPECT_EQ(connection_->lastCall("sendNewUserVerify").arguments[1].toByteArray(), QByteArray("4711"));

    // Once the session has run out, a new user is asked for with the same credential and password.
    now_ = start_.addSecs(601);
    // The clock now stands at 601 seconds, one past the end of the 600-second session.
    connection_->clearCalls();
    changeState(FrontendConnectionInterface::NotConnected);
    changeState(FrontendConnectionInterface::Encrypted);
    const RecordingFrontendConnection::Call renewed = connection_->lastCall("sendNewUserV2");
    // Renewing after expiry keeps the password, unlike a new start, which makes a fresh one.
    // Otherwise the password handed over at the end would not match the digest sent last.
    EXPECT_EQ(renewed.arguments.value(1), newUser.arguments[1]);
    EXPECT_EQ(renewed.arguments.value(2), newUser.arguments[2]);
    EXPECT_TRUE(connection_->lastCall("sendContinueSessionV2").name.isEmpty());
}

// A drop while the connection's own reconnect timer runs (after a refused or
// failed connect) hands the device over and leaves the connect to that timer;
// with no retry due the task connects at once.
TEST_F(RegistrationTasksTest, ADropWhileTheConnectionsRetryIsDueLeavesTheConnectToIt)
{
    // The three tasks share no common start, so each case wraps its own and returns the task as a
    // QObject. The loop keeps it alive for the round, as a destroyed task would no longer react to
    // the state changes.
    const struct
    {
        const char* name;
        bool withOs;
        std::function<std::unique_ptr<QObject>()> start;
    } cases[] = {
        {"login check", false,
         [this] {
             auto task = std::make_unique<CheckLoginAvailableTask>(connection_);
             task->start(QStringLiteral("Alice"), kRegistrationDevice);
             return std::unique_ptr<QObject>(std::move(task));
         }},
        {"login registration", true,
         [this] {
             auto task = std::make_unique<RegisterUserWithLoginTask>(connection_, storage_);
             task->start(QStringLiteral("Carol"), QStringLiteral("s3cret"), kRegistrationDeviceHash,
                         QStringLiteral("Desk"), QByteArray("uniq"), QStringLiteral("Linux"), [] {}, [] {},
                         [](NewAccount, const QString&, const QString&, bool, const std::function<void()>&&,
                            const std::function<void()>&&) {});
             return std::unique_ptr<QObject>(std::move(task));
         }},
        {"phone registration", true,
         [this] {
             auto task = makePhoneTask();
             startPhone(*task, QStringLiteral("+4915112345678"), 1);
             return std::unique_ptr<QObject>(std::move(task));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList handOver = anonymousConnect(c.withOs);
        handOver.removeLast();
        connection_->setConnectionState(FrontendConnectionInterface::NotConnected);
        // Set before the start on purpose: a start connects at once even with a retry due, as the
        // first check shows. Only a later drop leaves the connect to the timer.
        connection_->setRetryDue(true);
        connection_->clearCalls();
        const std::unique_ptr<QObject> task = c.start();
        flush();
        EXPECT_EQ(connection_->callNames(), anonymousConnect(c.withOs));

        connection_->clearCalls();
        changeState(FrontendConnectionInterface::Connecting);
        changeState(FrontendConnectionInterface::NotConnected);
        EXPECT_EQ(connection_->callNames(), handOver);

        connection_->setRetryDue(false);
        connection_->clearCalls();
        // The state is already NotConnected, and the task has to act on the repeated notification
        // as well.
        changeState(FrontendConnectionInterface::NotConnected);
        EXPECT_EQ(connection_->callNames(), anonymousConnect(c.withOs));
    }
}

TEST_F(RegistrationTasksTest, VerificationAndResendAnswersAreMapped)
{
    auto task = makePhoneTask();
    openSession(*task);
    const std::pair<quint64, Verification> verifyCases[] = {
        {0x4000000600000025ull, Verification::WrongCode},
        {0x400000060000002Cull, Verification::TimeoutExpired},
        {0x400000060000002Bull, Verification::TimeoutSessionExpired},
        {0x4000001000000011ull, Verification::NetworkError},
        {0x4000000600000001ull, Verification::UnknownError},
    };
    // One task takes all five refusals in a row, so none of them ends it, not even an expired
    // session.
    for (const auto& c : verifyCases) {
        verify(*task, QStringLiteral("0000"));
        emit connection_->callbackNewUserVerifyResult(
            connection_->lastCall("sendNewUserVerify").arguments[0].toULongLong(), c.first, QByteArray("captcha"),
            QByteArray());
    }
    EXPECT_EQ(verifications_, QList<Verification>({Verification::WrongCode, Verification::TimeoutExpired,
                                                   Verification::TimeoutSessionExpired, Verification::NetworkError,
                                                   Verification::UnknownError}));
    // Failed verifications must not reach the callback of the start.
    EXPECT_TRUE(handed_.isEmpty());

    // Both expiry codes give the same result here, while a verification tells an expired code from
    // an expired session.
    const std::pair<qint64, CoreApi::OpResult> resendCases[] = {
        {0, CoreApi::OpResult::Ok},
        {qint64(0x400000060000002Bull), CoreApi::OpResult::Expired},
        {qint64(0x400000060000002Cull), CoreApi::OpResult::Expired},
        {qint64(0x4000001000000007ull), CoreApi::OpResult::Fail},
        {qint64(0x4000000600000001ull), CoreApi::OpResult::Fail},
    };
    now_ = start_.addSecs(50);
    // Removes the entry written when the session opened, so the list shows just what the resends
    // store.
    storage_->registerSessionWrites.clear();
    for (const auto& c : resendCases) {
        requestCode(*task);
        EXPECT_EQ(connection_->lastCall("sendRepeatCode").arguments.value(0).toULongLong(), 0u);
        // The connection gave the request an opaque of its own: any answer counts.
        emit connection_->callbackCodeResent(0x8000000000000abcull, c.first);
    }
    EXPECT_EQ(newCodes_, QList<CoreApi::OpResult>({CoreApi::OpResult::Ok, CoreApi::OpResult::Expired,
                                                   CoreApi::OpResult::Expired, CoreApi::OpResult::Fail,
                                                   CoreApi::OpResult::Fail}));
    // The waiting time is passed on after failures too, not just after an accepted resend.
    EXPECT_EQ(intervals_, QList<int>({37, 37, 37, 37, 37}));
    // Only the accepted resend is stored. At 10:00:50 the code becomes valid until 10:03:50 and
    // replaceable from 10:01:27, while the session still ends at 10:10:00, since a resend does not
    // prolong it.
    ASSERT_EQ(storage_->registerSessionWrites.size(), 1);
    EXPECT_EQ(storage_->registerSessionWrites[0].sessionId, QByteArray("session-1"));
    EXPECT_EQ(storage_->registerSessionWrites[0].endDate, start_.addSecs(600));
    EXPECT_EQ(storage_->registerSessionWrites[0].codeValidTill, now_.addSecs(180));
    EXPECT_EQ(storage_->registerSessionWrites[0].codeChangePossibleFrom, now_.addSecs(37));
}

TEST_F(RegistrationTasksTest, ALoginRegistrationHandsBackLoginAndPasswordThenDropsTheSession)
{
    RegisterUserWithLoginTask task(connection_, storage_);
    QList<Handed> handed;
    // Starts the same task object again, so whatever it remembers from earlier rounds carries
    // over.
    const auto startLogin = [&] {
        task.start(QStringLiteral("Carol"), QStringLiteral("s3cret"), kRegistrationDeviceHash, QStringLiteral("Desk"),
                   QByteArray("uniq"), QStringLiteral("Linux"), [] {}, [] {},
                   [&](NewAccount result, const QString& login, const QString& password, bool isTemp,
                       const std::function<void()>&&, const std::function<void()>&&) {
                       handed << Handed{result, login, password, isTemp, QByteArray()};
                   });
        flush();
    };
    // The accepted answer has to come last: after it the task sends no further request, and a
    // later round would wait for one in vain.
    const struct
    {
        quint64 code;
        NewAccount result;
    } cases[] = {{0x4000001000000004ull, NewAccount::NetworkError}, {0x4000000600000003ull, NewAccount::UnknownError},
                 {0, NewAccount::Ok}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        handed.clear();
        connection_->setConnectionState(FrontendConnectionInterface::NotConnected);
        connection_->clearCalls();
        startLogin();
        EXPECT_EQ(connection_->callNames(), anonymousConnect(true));
        EXPECT_EQ(storage_->currentCredentialType, 0);
        EXPECT_EQ(storage_->currentCredential, "carol");
        changeState(FrontendConnectionInterface::Encrypted);
        const RecordingFrontendConnection::Call newUser = connection_->lastCall("sendNewUserLoginWithoutCaptcha");
        // The login is lower-cased before it is sent, stored and handed back; the password is
        // hashed exactly as typed.
        EXPECT_EQ(newUser.arguments.value(1).toByteArray(), QByteArray("carol"));
        EXPECT_EQ(newUser.arguments.value(2).toByteArray(), sha256("s3cret"));
        connection_->clearCalls();
        emit connection_->callbackNewUserWithoutCaptchaResult(newUser.arguments[0].toULongLong(), c.code);
        flush();
        ASSERT_EQ(handed.size(), 1);
        EXPECT_EQ(handed[0].result, c.result);
        EXPECT_EQ(handed[0].credential, "carol");
        EXPECT_EQ(handed[0].password, "s3cret");
        EXPECT_FALSE(handed[0].isTemp);
        // Only success closes the connection. After a refusal the task leaves it as it is, so
        // another start can use it.
        EXPECT_EQ(connection_->callNames(),
                  c.code == 0 ? QStringList({"disconnectAndStopTrying"}) : QStringList());
        connection_->clearCalls();
        changeState(FrontendConnectionInterface::Encrypted);
        // Here a refusal is final until the next start, unlike in the phone registration, which
        // asks again on a reconnect.
        EXPECT_TRUE(connection_->calls().isEmpty());
    }
    // Once accepted, a reconnect of a new start does not ask again.
    connection_->setConnectionState(FrontendConnectionInterface::NotConnected);
    startLogin();
    connection_->clearCalls();
    changeState(FrontendConnectionInterface::Encrypted);
    EXPECT_TRUE(connection_->calls().isEmpty());
}

}  // namespace
