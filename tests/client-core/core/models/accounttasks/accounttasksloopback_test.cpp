// The account tasks over the real front connection against the loopback front
// peer: a two-factor password sign-in that certifies and stores new keys, the
// certificate sign-in with them, an e-mail registration that survives a
// dropped connection, a certificate sign-in paced by the reconnect timer
// while the server refuses, and a password sign-in whose first connect stalls.

#include "client-core/core/network/frontconnectionfixture.h"

#include "core/models/accounttasks/registeruserwithphoneoremailtask.h"
#include "core/models/accounttasks/signinbycertificatetask.h"
#include "core/models/accounttasks/signinbypasswordandmakecertstask.h"
#include "peers/frontcertificateissuer.h"
#include "peers/frontloginresponder.h"
#include "peers/frontpeercursor.h"
#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"
#include "peers/stallinglistener.h"
#include "support/fakelocalaccountstorage.h"
#include "support/logcapture.h"

#include <QCryptographicHash>

namespace {

// Result codes that the scripted server gives to a password login; the two differ in their last
// byte alone.
constexpr quint64 kLoopbackCodeNeeded = 0x400000050000003Cull;
constexpr quint64 kLoopbackCodeWrong = 0x400000050000003Dull;

// Adds an account storage for the tasks and a way to make password logins depend on a two-factor
// code.
class AccountTasksLoopbackTest : public FrontConnectionFixture
{
protected:
    // Password logins need the scripted two-factor code: none gives "code
    // needed", another one "code wrong".
    void requireTwoFactorCode(FrontLoginResponder* responder, const QByteArray& code)
    {
        // The installed script is copied and called from the new one. Replacing it without that
        // call would silence whatever already handles packets on the peer.
        const FrontServerPeer::Script previous = server_->peer()->script();
        FrontServerPeer::Script script = previous;
        script.onPacket = [responder, code, previous](FrontPeerSession* session, const FrontPeerPacket& packet) {
            // Command 0x0865 is the password login; other packets pass through to the previous
            // script untouched.
            if (packet.command == 0x0865) {
                const FrontPeerLogin login = FrontPeerLogin::parsePassword(packet.body);
                FrontLoginResponder::Answer answer;
                // With the code "246810", a login without a code is told that one is needed,
                // "246810" gives 0, and "111111" would be told that it is wrong.
                answer.result = login.twoFACode.isEmpty() ? kLoopbackCodeNeeded
                                : login.twoFACode == code ? 0
                                                          : kLoopbackCodeWrong;
                responder->setAnswer(answer);
            }
            // Runs after setAnswer, so the answer chosen for this very login is in place when the
            // previous script handles the packet.
            if (previous.onPacket)
                previous.onPacket(session, packet);
        };
        server_->peer()->setScript(script);
    }

    std::shared_ptr<FakeLocalAccountStorage> storage_ = std::make_shared<FakeLocalAccountStorage>();
};

TEST_F(AccountTasksLoopbackTest, ATwoFactorPasswordSignInCertifiesNewKeysThatThenSignInOnline)
{
    const QString password = QStringLiteral("correct horse battery");
    // The server expects the SHA-256 of the password's UTF-8 bytes as proof, never the password
    // itself. The digest is kept for the log search at the end.
    const QByteArray digest = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
    startServer();
    auto* responder = new FrontLoginResponder(server_->peer(), &server_->trustedCa());
    responder->setExpectedPasswordProof(digest);
    requireTwoFactorCode(responder, "246810");
    auto* issuer = new FrontCertificateIssuer(server_->peer(), &server_->trustedCa(), responder);
    issuer->setNextSerials(0x0a0b0c0d, 0x0a0b0c0e);
    createConnection();
    // Started before the first task, so the log search at the end covers both sign-ins.
    LogCapture logs;

    SignInByPasswordAndMakeCertsTask passwordTask(connection_, storage_);
    QList<CoreApi::SignInResult> results;
    QStringList events;
    // The result callback also receives two functions, which this test leaves uncalled. That is
    // why neither "finalSuccess" nor "finalFail" is expected from the password task.
    passwordTask.start(QStringLiteral("Alice@Example.org"), password, 0x5a6b7c8d9e0f1234, QStringLiteral("My PC"),
                       QByteArray("unique"), QStringLiteral("Linux desktop"), [&] { events << "finalSuccess"; },
                       [&] { events << "finalFail"; },
                       [&](CoreApi::SignInResult r, const std::function<void()>&&, const std::function<void()>&&) {
                           results << r;
                       });
    ASSERT_TRUE(frontWaitUntil([&] { return !results.isEmpty(); })) << eventNames().join(' ').toStdString();
    // The first answer is a request for the code and not a failure, so the task stays usable and
    // is continued below.
    EXPECT_EQ(results, QList<CoreApi::SignInResult>({CoreApi::SignInResult::TwoFAValidationCodeNeed}));

    // Only the code is passed; the task still has the credential, password and device from start.
    passwordTask.restartWith2FAValidationCode(QStringLiteral("246810"), [&] { events << "codeValid"; },
                                              [&] { events << "codeWrong"; });
    ASSERT_TRUE(frontWaitUntil([&] { return results.size() == 2; }, 20000)) << eventNames().join(' ').toStdString();
    EXPECT_EQ(results.last(), CoreApi::SignInResult::Ok);
    // The code was accepted without touching the final callbacks.
    EXPECT_EQ(events, QStringList({"codeValid"}));
    // One login without the code and one with it: the restart sends a second complete login.
    ASSERT_EQ(responder->logins().size(), 2);
    EXPECT_EQ(responder->logins()[1].fields.twoFACode, QByteArray("246810"));
    EXPECT_TRUE(responder->logins()[1].problems.isEmpty()) << responder->logins()[1].problems.join("; ").toStdString();
    ASSERT_EQ(issuer->requests().size(), 1);
    EXPECT_TRUE(issuer->requests()[0].problems.isEmpty()) << issuer->requests()[0].problems.join("; ").toStdString();
    // The keys are stored once, with the certificates that the issuer handed out, so a second
    // write or a mix-up of login and encryption would be noticed.
    ASSERT_EQ(storage_->keysUpdates.size(), 1);
    const FakeLocalAccountStorage::KeysUpdate keys = storage_->keysUpdates.first();
    EXPECT_EQ(keys.loginCert, issuer->issued()[0].loginCertificatePem);
    EXPECT_EQ(keys.encCert, issuer->issued()[0].encryptionCertificatePem);
    // The password session was dropped.
    ASSERT_TRUE(frontWaitUntil([&] { return connection_->connectionState() == FrontendConnectionInterface::NotConnected; }));

    // Signs in with the pair taken from the storage update. The login can succeed only if the
    // stored private key fits the stored certificate, which the comparison of the certificates
    // alone does not prove.
    SignInByCertificateTask certificateTask(connection_);
    QList<CoreApi::SignInResult> certificateResults;
    certificateTask.start(QStringLiteral("Alice@Example.org"), keys.loginPrivKey, keys.loginCert, 0x5a6b7c8d9e0f1234,
                          QStringLiteral("My PC"), QByteArray("unique"), QStringLiteral("Linux desktop"),
                          [&] { events << "finalSuccess"; }, [&] { events << "finalFail"; },
                          [&](CoreApi::SignInResult r) { certificateResults << r; });
    ASSERT_TRUE(frontWaitUntil([&] { return !certificateResults.isEmpty(); }, 20000))
        << eventNames().join(' ').toStdString();
    EXPECT_EQ(certificateResults, QList<CoreApi::SignInResult>({CoreApi::SignInResult::Ok}));
    // "finalSuccess" comes from this second task, which calls it itself.
    EXPECT_EQ(events, QStringList({"codeValid", "finalSuccess"}));
    EXPECT_EQ(connection_->connectionState(), FrontendConnectionInterface::Online);
    ASSERT_EQ(responder->logins().size(), 3);
    // The third login uses command 0x084A, the certificate login, and its signature is checked on
    // the server side.
    EXPECT_EQ(responder->logins()[2].command, 0x084A);
    EXPECT_TRUE(responder->logins()[2].signature.signatureValid);

    // No secret in any log line of the whole sign-in.
    const QStringList lines = logs.lines();
    // With no lines captured, the loop below would pass without checking anything.
    ASSERT_FALSE(lines.isEmpty());
    const QList<QByteArray> keyBodies = {keys.loginPrivKey.split('\n').value(1), keys.encPrivKey.split('\n').value(1)};
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
        EXPECT_FALSE(line.contains("246810")) << line.toStdString();
        // The digest serves as the login proof, so it must stay out of the log too; it is searched
        // as hex in either case and as base64.
        EXPECT_FALSE(line.contains(QString::fromLatin1(digest.toHex()), Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(digest.toBase64()))) << line.toStdString();
        EXPECT_FALSE(line.contains("PRIVATE KEY")) << line.toStdString();
        for (const QByteArray& body : keyBodies)
            EXPECT_FALSE(line.contains(QString::fromLatin1(body))) << line.toStdString();
    }
}

TEST_F(AccountTasksLoopbackTest, AnEmailRegistrationDroppedAfterTheNewUserAnswerEndsVerifiedThroughTheContinuation)
{
    startServer();
    auto* responder = new FrontLoginResponder(server_->peer(), &server_->trustedCa());
    // Prepares what the server says when the client comes back to its registration session after
    // the drop.
    FrontLoginResponder::ContinueAnswer continueAnswer;
    continueAnswer.sessionState = 2;
    responder->setContinueAnswer(continueAnswer);
    QList<QByteArray> credentials;
    QList<QByteArray> codes;
    const FrontServerPeer::Script previous = server_->peer()->script();
    FrontServerPeer::Script script = previous;
    // The earlier script sees each packet first, then this one adds the registration and
    // verification answers. The captured lists are locals of the test, filled while it waits.
    script.onPacket = [&, previous](FrontPeerSession* session, const FrontPeerPacket& packet) {
        if (previous.onPacket)
            previous.onPacket(session, packet);
        FrontPeerCursor cursor(packet.body);
        if (packet.command == 0x08C2) {
            // The first three fields are read only to move the cursor on to the credential; the
            // order of the reads must match the message layout.
            cursor.u32();
            cursor.u8();
            cursor.u8();
            credentials << cursor.bytes();
            const quint64 opaque = cursor.u64();
            const quint32 loginType = cursor.u32();
            const QByteArray digest = cursor.bytes();
            // A request with left-over bytes, another login type or a digest that is not 32 bytes
            // long gets no answer, so the test fails at its wait.
            if (!cursor.atEnd() || loginType != 5 || digest.size() != 32)
                return;
            // The answer carries the request's own number back, which lets the client match it,
            // and the session id that is expected in the storage below.
            session->send(0x8806, FrontPeerMessageBytes()
                                      .bytes(QByteArray())
                                      .i64(qint64(opaque))
                                      .i64(0)
                                      .bytes(QByteArray())
                                      .i32(120)
                                      .bytes("registration-session")
                                      .i32(600)
                                      .data());
            // The chosen drop: right after the answer.
            session->close();
        } else if (packet.command == 0x08B9) {
            // Here the request number comes first and the typed code follows. The answer repeats
            // the number and brings the vCard that the task must hand on.
            const quint64 opaque = cursor.u64();
            codes << cursor.bytes();
            session->send(0x88B9,
                          FrontPeerMessageBytes().i64(qint64(opaque)).i64(0).bytes(QByteArray()).bytes("vcard").data());
        }
    };
    server_->peer()->setScript(script);
    createConnection();

    RegisterUserWithPhoneOrEmailTask task(connection_, storage_);
    QList<int> waits;
    QList<CoreApi::CodeVerificationResult> verifications;
    // Collects what the final callback gets, so that it can be checked once the wait is over.
    struct Handed
    {
        CoreApi::NewAccountResult result;
        QString credential;
        QString password;
        bool isTemp;
        QByteArray vCard;
    };
    QList<Handed> handed;
    // The outcomes are only collected here; depending on when the drop is noticed there may be
    // none, so their number is not checked.
    const auto onVerification = [&](CoreApi::CodeVerificationResult r, const QByteArray&) { verifications << r; };
    task.start(QStringLiteral("Eve@Example.org"), 2, 0x42, QStringLiteral("Desk"), QByteArray("uniq"),
               QStringLiteral("Linux"), [] {}, [] {},
               [&](int interval) {
                   waits << interval;
                   // The user types the code as the connection goes down.
                   task.verifyCode(QStringLiteral("135790"), onVerification);
               },
               [&](CoreApi::NewAccountResult r, const QString& credential, const QString& tmpPassword, bool isTemp,
                   const QByteArray& vCard, const std::function<void()>&&, const std::function<void()>&&) {
                   handed << Handed{r, credential, tmpPassword, isTemp, vCard};
               });
    ASSERT_TRUE(frontWaitUntil([&] { return !handed.isEmpty(); }, 20000)) << eventNames().join(' ').toStdString();
    // The wait is reported once, although the registration runs over two sessions; a second report
    // would make the callback verify the code again.
    EXPECT_EQ(waits, QList<int>({37}));
    EXPECT_EQ(handed[0].result, CoreApi::NewAccountResult::Ok);
    EXPECT_EQ(handed[0].credential, "eve@example.org");
    EXPECT_TRUE(handed[0].isTemp);
    EXPECT_EQ(handed[0].vCard, QByteArray("vcard"));
    // The test never chose a password; the task hands out a temporary one of 24 characters, with
    // isTemp set.
    EXPECT_EQ(handed[0].password.size(), 24);
    EXPECT_EQ(credentials, QList<QByteArray>({"eve@example.org"}));
    // The code reached the server exactly once, so the drop neither lost nor doubled it.
    EXPECT_EQ(codes, QList<QByteArray>({"135790"}));
    // The verification went out on the second session, after its continuation.
    ASSERT_GE(server_->peer()->sessions().size(), 2);
    // The last session is the one opened after the drop; both the continuation, 0x08C4, and the
    // verification, 0x08B9, must be found on it.
    FrontPeerSession* second = server_->peer()->sessions().last();
    EXPECT_FALSE(second->receivedWithCommand(0x08C4).isEmpty());
    EXPECT_FALSE(second->receivedWithCommand(0x08B9).isEmpty());
    EXPECT_EQ(responder->continueOpaques().size(), 1);
    // A verification sent into the dropped session could only fail as a network error.
    for (const CoreApi::CodeVerificationResult r : verifications)
        EXPECT_EQ(r, CoreApi::CodeVerificationResult::NetworkError);
    // The session id is written once, when the first answer arrives, and cleared once, so that a
    // later start does not take up a finished registration.
    ASSERT_EQ(storage_->registerSessionWrites.size(), 1);
    EXPECT_EQ(storage_->registerSessionWrites[0].sessionId, QByteArray("registration-session"));
    EXPECT_EQ(storage_->registerSessionClears, QList<bool>({false}));
}

// A server that refuses the connection is tried again once per tick of the
// connection's reconnect timer, not at once on every refusal; once it listens
// again the next tick signs the device in.
TEST_F(AccountTasksLoopbackTest, ACertificateSignInAgainstARefusingServerTriesOncePerReconnectTickUntilItIsBack)
{
    startServer();
    auto* responder = new FrontLoginResponder(server_->peer(), &server_->trustedCa());
    // The certificate is issued directly by the server's authority and made known to the
    // responder, which spares this test the password sign-in that would normally create it.
    const TestCertificateAuthority::Issued issued =
        server_->trustedCa().issueLoginCertificate(0x0c0ffee1, QStringLiteral("5a6b7c8d9e0f1234"));
    ASSERT_FALSE(issued.certificatePem.isEmpty());
    responder->registerCertificate(0x0c0ffee1, issued.certificatePem);
    // Read before the peer is closed, because the server has to come back on the very port that
    // the connection keeps trying.
    const quint16 port = server_->port();
    server_->peer()->close();
    createConnection();
    LogCapture logs;

    SignInByCertificateTask task(connection_);
    QList<CoreApi::SignInResult> results;
    task.start(QStringLiteral("Alice@Example.org"), issued.privateKeyPem, issued.certificatePem, 0x5a6b7c8d9e0f1234,
               QStringLiteral("My PC"), QByteArray("unique"), QStringLiteral("Linux desktop"), [] {}, [] {},
               [&](CoreApi::SignInResult r) { results << r; });
    // Every attempt but the first follows a tick; read the attempts first so
    // that a tick under way can only make them fewer.
    const auto attempts = [&] { return eventNames().filter(QStringLiteral("conn:1")).size(); };
    const auto ticks = [&] { return logs.lines().filter(QStringLiteral("RECONNECTING...")).size(); };
    // Three ticks are enough to tell the two behaviours apart: trying again at once on each
    // refusal would give far more attempts than ticks.
    ASSERT_TRUE(frontWaitUntil([&] { return ticks() >= 3; })) << eventNames().join(' ').toStdString();
    const int tried = attempts();
    EXPECT_GE(tried, 3);
    // With exactly three ticks logged, at most four attempts are allowed: the first one and one
    // for each tick.
    EXPECT_LE(tried, ticks() + 1) << eventNames().join(' ').toStdString();
    // Refusals are not reported to the caller; the task stays silent and keeps waiting for the
    // server.
    EXPECT_TRUE(results.isEmpty());

    // Nothing restarts the task here, so the sign-in that follows comes from its own waiting.
    ASSERT_TRUE(server_->peer()->listenOnLoopback(port));
    ASSERT_TRUE(frontWaitUntil([&] { return !results.isEmpty(); })) << eventNames().join(' ').toStdString();
    EXPECT_EQ(results, QList<CoreApi::SignInResult>({CoreApi::SignInResult::Ok}));
    EXPECT_EQ(connection_->connectionState(), FrontendConnectionInterface::Online);
    // The refused attempts never got as far as a login, so the server has seen just one.
    ASSERT_EQ(responder->logins().size(), 1);
    EXPECT_EQ(responder->logins()[0].command, 0x084A);
    EXPECT_TRUE(responder->logins()[0].signature.signatureValid);
}

// The first connect of the process stalls (SYNs dropped) until its watchdog
// gives up; the connection's own ticks cannot connect before a first
// connection has succeeded, so the sign-in must try again itself, and signs in
// once the server is back.
TEST_F(AccountTasksLoopbackTest, APasswordSignInWhoseFirstConnectStallsIsTriedAgainAndSignsInOnceTheServerIsBack)
{
    const QString password = QStringLiteral("correct horse battery");
    startServer();
    auto* responder = new FrontLoginResponder(server_->peer(), &server_->trustedCa());
    responder->setExpectedPasswordProof(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256));
    // A password sign-in ends with new certificates, so without an issuer on the peer the task
    // could not reach Ok.
    new FrontCertificateIssuer(server_->peer(), &server_->trustedCa(), responder);
    const quint16 port = server_->port();
    server_->peer()->close();
    // Takes over the port that the peer has just given up, so the connect meets a listener that
    // stalls it and not a refusal.
    StallingListener stalling;
    ASSERT_TRUE(stalling.listenOn(port));
    // Set before createConnection, so that the value is in place when the connection is made.
    timeouts_.command = 800;
    createConnection();

    SignInByPasswordAndMakeCertsTask task(connection_, storage_);
    QList<CoreApi::SignInResult> results;
    task.start(QStringLiteral("Alice@Example.org"), password, 0x5a6b7c8d9e0f1234, QStringLiteral("My PC"),
               QByteArray("unique"), QStringLiteral("Linux desktop"), [] {}, [] {},
               [&](CoreApi::SignInResult r, const std::function<void()>&&, const std::function<void()>&&) {
                   results << r;
               });
    // The connect watchdog's reset reports the connection offline.
    ASSERT_TRUE(frontWaitUntil([&] { return eventNames().contains(QStringLiteral("online:0")); }))
        << eventNames().join(' ').toStdString();
    // Giving up on the stalled connect is not an answer for the caller, as the task still means to
    // try again.
    EXPECT_TRUE(results.isEmpty());
    // Refused now: a stalled attempt still in flight, or the next one, fails.
    stalling.close();
    // Waits until a refusal has been seen before the server returns. Otherwise the sign-in could
    // succeed without a failed connect after the stall having been tested.
    ASSERT_TRUE(frontWaitUntil([&] { return eventNames().contains(QStringLiteral("state:-1")); }, 15000))
        << eventNames().join(' ').toStdString();

    ASSERT_TRUE(server_->peer()->listenOnLoopback(port));
    // No further call is made to the task, so a result can come only from its own new attempt.
    ASSERT_TRUE(frontWaitUntil([&] { return !results.isEmpty(); }, 15000))
        << eventNames().join(' ').toStdString() << " guard=" << connection_->reconnectGuard();
    EXPECT_EQ(results.first(), CoreApi::SignInResult::Ok);
    // At least one login is asked for and not exactly one, because the number of attempts depends
    // on timing.
    ASSERT_GE(responder->logins().size(), 1);
    // The login that got through is still the password login, so trying again did not change the
    // way of signing in.
    EXPECT_EQ(responder->logins()[0].command, 0x0865);
}

}  // namespace
