/*
 * Checks the account and certificate requests of a front connection: the exact bytes each one
 * sends, the session states in which it may be sent, and what is signalled on refusal, timeout and
 * preemption. Most tests talk to a scripted peer server, and the state tests use a connection with
 * no server and set its state directly. Signals are recorded as colon-separated text that begins
 * with the name of the result, then the opaque and the result code, and tests wait for these
 * lines. The last test goes the whole way from a password login to a login with a newly issued
 * certificate.
 */
#include "frontconnectionfixture.h"

#include "core/utils/certificateutils.h"
#include "peers/frontcertificateissuer.h"
#include "peers/frontloginresponder.h"
#include "peers/frontpeercursor.h"
#include "peers/frontpeermessagebytes.h"

#include <QCryptographicHash>

#include <functional>

namespace {

// Both results are made by the client itself, without an answer from the peer: one for a request
// refused by the session state, one for an answer that never came.
constexpr quint64 kAccountWrongState = 0x4000001000000011ull;
constexpr quint64 kAccountTimedOut = 0x4000001000000007ull;

using AccountBytes = FrontPeerMessageBytes;

// A SHA-256 digest is 32 bytes, which is why its length prefix in the bodies is 00000020.
QByteArray accountDigest(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

QByteArray accountFilled(int count, char c)
{
    return QByteArray(count, c);
}

class FrontAccountRequestsTest : public FrontConnectionFixture
{
protected:
    // Reads the newest session only, and needs a started server with at least one session.
    QList<FrontPeerPacket> received() { return frontRequestsReceived(server_->peer()->lastSession()); }
};

using AccountCall = std::function<void(FrontendConnection&, quint64 opaque)>;

struct AccountRequest
{
    // The prefix of the recorded result event, not the name of the method. Two versions of a
    // request that report through the same signal share it, as both newUser rows do.
    const char* name;
    // Passed to frontStateAllows() to work out whether a state should let the request through.
    FrontStateRule rule;
    AccountCall call;
    // The result signal of a refusal, after the opaque and the local result.
    QString failureTail;
};

QList<AccountRequest> accountRequests()
{
    // The lambdas below that need the digest copy it, since they are called after this function
    // has returned.
    const QByteArray digest = accountDigest("pw");
    return {
        {"newUser", FrontStateRule::AtLeastTlsEncrypted,
         [=](FrontendConnection& c, quint64 o) { c.sendNewUser(o, "alice", digest, 4); }, ":null:0:null:0"},
        {"newUser", FrontStateRule::AtLeastTlsEncrypted,
         [=](FrontendConnection& c, quint64 o) { c.sendNewUserV2(o, "alice", digest, 5); }, ":null:0:null:0"},
        {"newUserWithoutCaptcha", FrontStateRule::AtLeastTlsEncrypted,
         [=](FrontendConnection& c, quint64 o) { c.sendNewUserLoginWithoutCaptcha(o, "alice", digest); }, ""},
        {"verify", FrontStateRule::AtLeastTlsEncrypted,
         [](FrontendConnection& c, quint64 o) { c.sendNewUserVerify(o, "123456"); }, ":null:null"},
        {"codeResent", FrontStateRule::AtLeastTlsEncrypted, [](FrontendConnection& c, quint64 o) { c.sendRepeatCode(o); }, ""},
        {"newCaptcha", FrontStateRule::AtLeastTlsEncrypted, [](FrontendConnection& c, quint64 o) { c.sendChangeCaptcha(o); },
         ":null"},
        {"checkLogin", FrontStateRule::AtLeastTlsEncrypted,
         [=](FrontendConnection& c, quint64 o) { c.sendCheckLogin(o, digest); }, ""},
        {"checkLogin", FrontStateRule::AtLeastTlsEncrypted,
         [=](FrontendConnection& c, quint64 o) { c.sendCheckLoginV2(o, digest); }, ""},
        {"changePassword", FrontStateRule::AtLeastTlsEncrypted,
         [=](FrontendConnection& c, quint64 o) { c.sendChangeLoginPassword(o, digest, digest); }, ""},
        {"certReq", FrontStateRule::PasswordOrLoggedIn,
         [](FrontendConnection& c, quint64 o) { c.sendCertReq(o, "login-csr", "enc-csr"); }, ":0"},
        {"certMake", FrontStateRule::PasswordOrLoggedIn, [](FrontendConnection& c, quint64 o) { c.sendCertMake(o, 9); },
         ":0:0:0"},
        {"contentCert", FrontStateRule::LoggedIn, [](FrontendConnection& c, quint64 o) { c.sendGetContentCert(o); }, ":null"},
        {"encCerts", FrontStateRule::LoggedIn,
         [](FrontendConnection& c, quint64 o) { c.sendGetEncryptionCertsV4(o, "bob", 3); }, ":0:0"},
        {"renewToken", FrontStateRule::LoggedIn, [](FrontendConnection& c, quint64 o) { c.sendSMAPIRenewToken(o); }, ":null"},
        {"twoFA", FrontStateRule::LoggedIn, [](FrontendConnection& c, quint64 o) { c.sendIsTwoFAEnabled(o); }, ":0"},
        {"set2FA", FrontStateRule::LoggedIn,
         [](FrontendConnection& c, quint64 o) { c.sendSetAccount2FAKey(o, "secret", "111111", "222222"); }, ""},
    };
}

}  // namespace

// The bodies of every request, written here from the protocol's layout.
TEST_F(FrontAccountRequestsTest, RequestBodiesAreLaidOutByteForByte)
{
    startServer();
    createConnection();
    connectAndWaitForTls();
    // The logged-in state satisfies the rule of every request, so one session can carry them all.
    goLoggedIn();
    const QByteArray digest = accountDigest("pw");
    const QByteArray newDigest = accountDigest("new pw");
    // The two requests differ in letter and length, so swapping them changes the expected body.
    const QByteArray loginCsr = accountFilled(300, 'L');
    const QByteArray encCsr = accountFilled(900, 'E');
    onConnection([&] {
        // Build and kind are set before the first request, since the bodies that open with the
        // identification carry them. The calls below must stay in the order of the expected rows,
        // which are compared by index.
        connection_->setClientBuild(40021);
        connection_->setClientKind(4);
        FrontendConnection& c = *connection_;
        c.sendNewUser(0x11, "alice", digest, 4);
        c.sendNewUserV2(0x12, "bob", digest, 5);
        c.sendNewUserLoginWithoutCaptcha(0x13, "carol", digest);
        c.sendNewUserVerify(0x14, "123456");
        c.sendRepeatCode(0x15);
        c.sendChangeCaptcha(0x16);
        c.sendCheckLogin(0x17, digest);
        c.sendCheckLoginV2(0x18, digest);
        c.sendChangeLoginPassword(0x19, digest, newDigest);
        c.sendCertReq(0x1A, loginCsr, encCsr);
        c.sendCertMake(0x1B, 0x5105);
        c.sendGetContentCert(0x1C);
        c.sendGetEncryptionCertsV4(0x1D, "receiver", 0x0102030405060708);
        c.sendSMAPIRenewToken(0x1E);
        c.sendIsTwoFAEnabled(0x1F);
        c.sendSetAccount2FAKey(0x20, "secret", "111111", "222222");
        // Must come before the next call, which sends this hash in its body.
        c.setOwnCertificatesHash(0x0A0B0C0D0E0F1011);
        c.sendGetOwnEncryptionCerts(0x23);
        // A null array and an empty one are different on the wire: the null one is sent with
        // length ffffffff, the empty one with length 00000000.
        c.sendNewUser(0x21, "x", QByteArray(), 4);
        c.sendNewUser(0x22, "x", QByteArray(""), 4);
    });
    // Client build 40021 (0x9C55), kind 4, system 2; no protocol version.
    const QByteArray identification = AccountBytes().i32(40021).i8(4).i8(2).data();
    // The opaque is not always first: the new-user bodies put the name ahead of it, while the
    // others start with it, after the identification where there is one.
    const QList<QPair<quint16, QByteArray>> expected = {
        {0x08B4, AccountBytes().bytes("alice").i64(0x11).i32(4).bytes(digest).data()},
        {0x08C2, identification + AccountBytes().bytes("bob").i64(0x12).i32(5).bytes(digest).data()},
        {0x08C5, identification + AccountBytes().bytes("carol").i64(0x13).bytes(digest).data()},
        {0x08B9, AccountBytes().i64(0x14).bytes("123456").data()},
        {0x08B7, AccountBytes().i64(0x15).data()},
        {0x08B6, AccountBytes().i64(0x16).data()},
        {0x08B3, AccountBytes().i64(0x17).bytes(digest).data()},
        {0x08C3, identification + AccountBytes().i64(0x18).bytes(digest).data()},
        {0x0B31, AccountBytes().i64(0x19).bytes(digest).bytes(newDigest).data()},
        // The encryption request first.
        {0x0820, AccountBytes().i64(0x1A).bytes(encCsr).bytes(loginCsr).data()},
        {0x0821, AccountBytes().i64(0x1B).i64(0x5105).data()},
        {0x0B5A, AccountBytes().i64(0x1C).data()},
        {0x0B50, AccountBytes().i64(0x1D).bytes("receiver").i64(0x0102030405060708).data()},
        {0x0B55, AccountBytes().i64(0x1E).data()},
        {0x0866, AccountBytes().i64(0x1F).data()},
        {0x0864, AccountBytes().i64(0x20).bytes("secret").bytes("111111").bytes("222222").data()},
        // As inside the login: the opaque, the hash of the certificates known.
        {0x0B4B, AccountBytes().i64(0x23).i64(0x0A0B0C0D0E0F1011).data()},
        {0x08B4, AccountBytes().bytes("x").i64(0x21).i32(4).raw(QByteArray::fromHex("ffffffff")).data()},
        {0x08B4, AccountBytes().bytes("x").i64(0x22).i32(4).raw(QByteArray::fromHex("00000000")).data()},
    };
    // Waits for at least the expected number, then the next check asks for exactly that number, so
    // a surplus packet also fails.
    ASSERT_TRUE(frontWaitUntil([&] { return received().size() >= expected.size(); })) << received().size();
    const QList<FrontPeerPacket> packets = received();
    ASSERT_EQ(packets.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(packets[i].command, expected[i].first) << i;
        EXPECT_EQ(packets[i].body.toHex(), expected[i].second.toHex()) << i;
    }
    // Spelled out in hex so that one body is checked without the helper that builds the others:
    // length 5 and "alice", opaque 0x11, the value 4, length 0x20 and the digest, 4 + 5 + 8 + 4 +
    // 4 + 32 = 57 bytes.
    EXPECT_EQ(packets[0].body.toHex(), QByteArray("00000005616c696365") + "0000000000000011" + "00000004" + "00000020"
                                           + digest.toHex());
    // The opaque and two length-prefixed requests, 1216 bytes. The size alone would not show a
    // swap; the comparison in the loop does.
    EXPECT_EQ(packets[9].body.size(), 8 + 4 + 900 + 4 + 300);
    // Its answer touches no watchdog, as the login's: none is left waiting.
    EXPECT_FALSE(connection_->hasWatchDog(0x23));
}

// Each request below its session state answers at once with the refusal and
// the failure values, and registers nothing; at its states it waits for an
// answer.
TEST_F(FrontAccountRequestsTest, EachRequestIsSentOnlyInTheSessionStatesItNeeds)
{
    // No server is started here. The states are published by hand and the requests are called
    // straight from the test.
    connection_ = std::make_shared<FrontTestableConnection>(nullptr, nullptr, nullptr);
    recordSignals(connection_.get());
    const FrontendConnection::FrontendConnectionState states[] = {
        FrontendConnection::Idle, FrontendConnection::TcpConnected, FrontendConnection::TlsEncrypted,
        FrontendConnection::PasswordLoggedIn, FrontendConnection::LoggedIn};
    quint64 opaque = 0x100;
    for (const AccountRequest& request : accountRequests()) {
        for (FrontendConnection::FrontendConnectionState state : states) {
            // Every pair of request and state gets its own opaque, so a watchdog or event from an
            // earlier round cannot be taken for this one's. 16 requests in 5 states use 0x101 to
            // 0x150.
            ++opaque;
            connection_->publishStates(state, FrontendConnection::NotConnected);
            // Cleared after the state is published and before the call, so only what the request
            // itself causes is compared.
            clearEvents();
            request.call(*connection_, opaque);
            const bool allowed = frontStateAllows(request.rule, state);
            EXPECT_EQ(connection_->hasWatchDog(opaque), allowed) << request.name << " in state " << state;
            // The first round, newUser in Idle with opaque 0x101, expects
            // "newUser:101:4000001000000011:null:0:null:0". An allowed request must signal nothing
            // yet.
            const QStringList expected =
                allowed ? QStringList()
                        : QStringList({QString(request.name) + ":" + frontHex(opaque) + ":" + frontHex(kAccountWrongState)
                                       + request.failureTail});
            EXPECT_EQ(eventsStartingWith(QString(request.name) + ":"), expected) << request.name << " in state " << state;
            // An allowed request would otherwise stay pending while the state is changed for the
            // next round.
            connection_->removeWatchDog(opaque);
        }
    }
    connection_.reset();
}

// The own certificates asked outside the login: not signed in, nothing can be
// written, and whoever waits for the answer is told at once.
TEST_F(FrontAccountRequestsTest, OwnCertificatesAskedBeforeTheSignInAnswerWrongStateAtOnce)
{
    connection_ = std::make_shared<FrontTestableConnection>(nullptr, nullptr, nullptr);
    recordSignals(connection_.get());
    // LoggedIn is left out, as it is the state in which this request is really sent.
    const FrontendConnection::FrontendConnectionState states[] = {
        FrontendConnection::Idle, FrontendConnection::TcpConnected, FrontendConnection::TlsEncrypted,
        FrontendConnection::PasswordLoggedIn};
    quint64 opaque = 0x300;
    for (FrontendConnection::FrontendConnectionState state : states) {
        ++opaque;
        connection_->publishStates(state, FrontendConnection::NotConnected);
        clearEvents();
        connection_->sendGetOwnEncryptionCerts(opaque);
        EXPECT_EQ(eventsStartingWith("ownCerts:"),
                  QStringList({"ownCerts:" + frontHex(opaque) + ":" + frontHex(kAccountWrongState) + ":0:0"}))
            << "in state " << state;
    }
    connection_.reset();
}

TEST_F(FrontAccountRequestsTest, ARepeatCodeWithoutOpaqueCarriesAFreshOne)
{
    startServer();
    FrontServerPeer::Script script;
    // The peer sends the request's body back as the answer, so the opaque the client chose returns
    // to it and ends up in the event.
    script.onPacket = [](FrontPeerSession* session, const FrontPeerPacket& packet) {
        if (packet.command == 0x08B7)
            session->send(0x8819, packet.body);
    };
    server_->peer()->setScript(script);
    createConnection();
    connectAndWaitForTls();
    onConnection([&] { connection_->sendRepeatCode(); });
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("codeResent:").isEmpty(); }));
    ASSERT_EQ(received().size(), 1);
    // The body must be one 64-bit value and nothing more.
    FrontPeerCursor cursor(received().first().body);
    const quint64 sent = cursor.u64();
    EXPECT_TRUE(cursor.atEnd());
    // A generated opaque has the top bit set, which none of the opaques passed in by these tests
    // has.
    EXPECT_NE(sent & 0x8000000000000000ull, 0u);
    EXPECT_EQ(eventsStartingWith("codeResent:"), QStringList({"codeResent:" + frontHex(sent) + ":0"}));
}

TEST_F(FrontAccountRequestsTest, ATokenRenewalWithoutAnswerTimesOutWithAnEmptyToken)
{
    // Set before the connection is created, so that the test does not have to sit out the usual
    // wait for an answer.
    timeouts_.command = 150;
    startServer();
    createConnection();
    connectAndWaitForTls();
    goLoggedIn();
    onConnection([&] { connection_->sendSMAPIRenewToken(0x31); });
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("renewToken:").isEmpty(); }));
    // The missing token is reported as null, next to the timeout result and the opaque of the
    // request.
    EXPECT_EQ(eventsStartingWith("renewToken:"), QStringList({"renewToken:31:" + frontHex(kAccountTimedOut) + ":null"}));
}

// The connection is already going down when the receivers hear of it.
TEST_F(FrontAccountRequestsTest, APreemptionClosesTheConnectionBeforeItIsSignalled)
{
    startServer();
    createConnection();
    connectAndWaitForTls();
    goLoggedIn();
    // Both start at the opposite of what is expected, so the checks below cannot pass on values
    // the slot never wrote.
    FrontendConnection::ConnectionState seen = FrontendConnection::Online;
    FrontendConnection::FrontendConnectionState seenState = FrontendConnection::LoggedIn;
    std::mutex seenMutex;
    // The direct connection runs the slot during the emit, so it sees the connection as it is at
    // that moment. A queued slot would run later and could no longer prove the order.
    QObject::connect(connection_.get(), &FrontendConnectionInterface::callbackConnectionPreempted, &receiver_,
                     [&](const QByteArray& name) {
                         // The slot runs on the thread that emits, while the test reads these
                         // values on its own.
                         std::lock_guard<std::mutex> lock(seenMutex);
                         seen = connection_->connectionState();
                         seenState = connection_->state();
                         // Noted after both values are stored: once the test finds this event,
                         // they are there to be read.
                         note("preempted:" + QString::fromUtf8(name));
                     },
                     Qt::DirectConnection);
    // Removes the events of the login, so the "conn:0" looked for below belongs to this closing.
    clearEvents();
    server_->peer()->lastSession()->send(0x0827, AccountBytes().bytes("Office PC").data());
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("preempted:Office PC") >= 0; }));
    {
        std::lock_guard<std::mutex> lock(seenMutex);
        EXPECT_EQ(seen, FrontendConnection::NotConnected);
        EXPECT_EQ(seenState, FrontendConnection::Idle);
    }
    const int closed = indexOf("conn:0");
    ASSERT_GE(closed, 0);
    EXPECT_LT(closed, indexOf("preempted:Office PC"));
    // The peer learns of the closing through the socket, so this has to be waited for.
    EXPECT_TRUE(frontWaitUntil([&] { return server_->peer()->sessions().first()->isClosed(); }));
}

// Password login, the certificate request and its issue, then a new
// connection that signs in with the certificate the peer issued.
TEST_F(FrontAccountRequestsTest, AFullCertificateSignInEndsLoggedInWithTheIssuedCertificate)
{
    constexpr quint64 kDeviceHash = 0x5a6b7c8d9e0f1234ull;
    startServer();
    // The issuer is given the same responder that checks the logins, which lets the second login
    // be matched with the certificate issued here.
    auto* responder = new FrontLoginResponder(server_->peer(), &server_->trustedCa());
    responder->setExpectedPasswordProof(accountDigest("correct horse"));
    auto* issuer = new FrontCertificateIssuer(server_->peer(), &server_->trustedCa(), responder);
    // The first number becomes the serial of the login certificate and is looked for again in the
    // certificate and in the second login.
    issuer->setNextSerials(0x0123456789abcdefull, 0x42);
    createConnection();
    // The account name is given in mixed case, while the certificate requests below carry it in
    // lower case.
    onConnection([&] {
        connection_->setClientBuild(40021);
        connection_->prepareForPasswordLogin(qint64(kDeviceHash), "Linux desktop", "unique", "My PC", "Alice@Example.org",
                                             accountDigest("correct horse"), QByteArray());
    });
    post("connectToServer");
    // The password login ends in state 5, short of the state 6 that the certificate login reaches
    // at the end. It is enough for the two certificate requests.
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:5") >= 0; })) << eventNames().join(' ').toStdString();

    QByteArray loginKey, loginRequest, encryptionKey, encryptionRequest;
    // The login key is an EC key and the encryption key an RSA key. The login key is kept for the
    // second login, which has to sign with it.
    CertificateUtils::generateEcCsr(kDeviceHash, QStringLiteral("alice@example.org"), loginKey, loginRequest);
    CertificateUtils::generateRsaCsr(kDeviceHash, QStringLiteral("alice@example.org"), encryptionKey, encryptionRequest);
    ASSERT_FALSE(loginRequest.isEmpty());
    ASSERT_FALSE(encryptionRequest.isEmpty());
    onConnection([&] { connection_->sendCertReq(0, loginRequest, encryptionRequest); });
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("certReq:").isEmpty(); }));
    ASSERT_EQ(issuer->requests().size(), 1);
    EXPECT_TRUE(issuer->requests().first().problems.isEmpty()) << issuer->requests().first().problems.join("; ").toStdString();
    // The event splits into name, opaque, result and the number the issue is asked for with, the
    // last one in hex.
    const QStringList certReq = eventsStartingWith("certReq:").first().split(':');
    ASSERT_EQ(certReq.size(), 4);
    EXPECT_EQ(certReq[2], "0");
    EXPECT_EQ(certReq[3], "5100");

    CertMakeResultParams params;
    std::mutex paramsMutex;
    // The issued certificates are taken from the signal's own parameters, since the checks below
    // need their full bytes.
    QObject::connect(connection_.get(), &FrontendConnectionInterface::callbackCertMakeResult, &receiver_,
                     [&](quint64, quint64, const CertMakeResultParams& p) {
                         std::lock_guard<std::mutex> lock(paramsMutex);
                         params = p;
                     },
                     Qt::DirectConnection);
    // The number from the first answer is parsed back from hex and passed on; it ties the issue to
    // the request made before.
    onConnection([&] { connection_->sendCertMake(0, certReq[3].toULongLong(nullptr, 16)); });
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("certMake:").isEmpty(); }));
    QByteArray loginCertificate;
    {
        std::lock_guard<std::mutex> lock(paramsMutex);
        ASSERT_EQ(params.loginCertificates.size(), 1);
        ASSERT_EQ(params.encryptionCertificates.size(), 1);
        loginCertificate = params.loginCertificates.first();
        EXPECT_EQ(params.encryptionCertificates.first(), issuer->issued().first().encryptionCertificatePem);
    }
    const CertificateUtils::X509Ptr issued = CertificateUtils::x509FromPem(loginCertificate);
    ASSERT_NE(issued, nullptr);
    EXPECT_EQ(CertificateUtils::certificateSerialNumber(issued.get()), 0x0123456789abcdefull);
    // The device hash put into the certificate request comes back as the serial number of the
    // certificate's subject.
    EXPECT_EQ(CertificateUtils::subjectSerialNumber(issued.get()), kDeviceHash);

    // A new connection, signed in with the issued certificate.
    onConnection([&] {
        // The password session is ended before the new login is prepared, so the second login
        // opens a session of its own, as the count of two below confirms.
        connection_->disconnectAndStopTrying();
        // Zero stands here where the password login was given the device hash. The login must
        // still carry the real hash, which the certificate holds as its subject's serial number.
        connection_->prepareForCertLogin(0, "Linux desktop", "unique", "My PC", "Alice@Example.org", loginKey,
                                         loginCertificate);
    });
    clearEvents();
    post("connectToServer");
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:6") >= 0; })) << eventNames().join(' ').toStdString();
    // One password login and one certificate login, so last() is the one made with the
    // certificate.
    ASSERT_EQ(responder->logins().size(), 2);
    const FrontLoginResponder::Login& login = responder->logins().last();
    EXPECT_EQ(login.command, 0x084A);
    EXPECT_TRUE(login.problems.isEmpty()) << login.problems.join("; ").toStdString();
    // The certificate must come from this test's issuer and the signature must match it; either
    // check alone would let the wrong key or a foreign certificate through.
    EXPECT_TRUE(login.signature.issuedHere);
    EXPECT_TRUE(login.signature.signatureValid);
    EXPECT_EQ(quint64(login.fields.loginCertId), 0x0123456789abcdefull);
    EXPECT_EQ(quint64(login.fields.deviceHash), kDeviceHash);
    EXPECT_EQ(server_->peer()->sessions().size(), 2);
    onConnection([&] { EXPECT_EQ(connection_->connectionState(), FrontendConnection::Online); });
}
