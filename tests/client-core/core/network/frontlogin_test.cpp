#include "frontconnectionfixture.h"

#include "core/utils/certificateutils.h"
#include "core/network/frontloginpackets.h"
#include "peers/frontloginresponder.h"
#include "support/secretpattern.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLocale>

#include <openssl/x509.h>

namespace {

constexpr quint64 kLoginTimedOut = 0x4000001000000007ull;
constexpr quint64 kDeviceSerial = 0x1122334455667788ull;
const char kDeviceHashHex[] = "a1b2c3d4e5f60718";

QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QByteArray bytesOf(int count, char first)
{
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i)
        bytes[i] = char(first + i % 26);
    return bytes;
}

class FrontLoginTest : public FrontConnectionFixture
{
protected:
    void startWithResponder()
    {
        startServer();
        responder_ = new FrontLoginResponder(server_->peer(), &server_->trustedCa());
    }

    // A login certificate the test CA issued, known to the peer.
    void prepareCertificateLogin(const TestCertificateAuthority& issuer)
    {
        issued_ = issuer.issueLoginCertificate(kDeviceSerial, QString::fromLatin1(kDeviceHashHex));
        ASSERT_FALSE(issued_.certificatePem.isEmpty());
        responder_->registerCertificate(kDeviceSerial, issued_.certificatePem);
        onConnection([&] {
            connection_->setClientBuild(40021);
            connection_->setOwnCertificatesHash(0x0102030405060708);
            connection_->prepareForCertLogin(7, bytesOf(200, 'a'), "unique", bytesOf(200, 'A'), "Alice@Example.org",
                                             issued_.privateKeyPem, issued_.certificatePem);
        });
    }

    FrontLoginResponder* responder_ = nullptr;
    TestCertificateAuthority::Issued issued_;
};

}  // namespace

TEST(FrontLoginPacketsTest, LanguageCodeIsTheFirstTwoBytesOfTheLocaleName)
{
    EXPECT_EQ(FrontLoginPackets::languageCode(QLocale::c()), QByteArray("C"));
    EXPECT_EQ(FrontLoginPackets::languageCode(QLocale(QStringLiteral("en_US"))), QByteArray("en"));
    EXPECT_EQ(FrontLoginPackets::languageCode(QLocale(QStringLiteral("de_DE"))), QByteArray("de"));
}

TEST(FrontLoginPacketsTest, CertificateFieldsGiveTheLoginIds)
{
    TestCertificateAuthority ca(QStringLiteral("Fields CA"));
    const struct
    {
        quint64 serial;
        QString subjectSerial;
        quint64 expectedSubject;
    } rows[] = {
        {0x1122334455667788ull, QStringLiteral("a1b2c3d4e5f60718"), 0xa1b2c3d4e5f60718ull},
        {0x8000000000000001ull, QStringLiteral("FF"), 0xFF},
        {5, QStringLiteral("not hex"), 0},
    };
    for (const auto& row : rows) {
        const auto issued = ca.issueLoginCertificate(row.serial, row.subjectSerial);
        const CertificateUtils::X509Ptr certificate = CertificateUtils::x509FromPem(issued.certificatePem);
        ASSERT_NE(certificate, nullptr);
        EXPECT_EQ(CertificateUtils::certificateSerialNumber(certificate.get()), row.serial);
        EXPECT_EQ(CertificateUtils::subjectSerialNumber(certificate.get()), row.expectedSubject) << row.subjectSerial.toStdString();
    }
    // A certificate without the attribute, and no certificate.
    const auto server = ca.issueServerCertificate({QStringLiteral("localhost")}, {});
    const CertificateUtils::X509Ptr certificate = CertificateUtils::x509FromPem(server.certificatePem);
    EXPECT_EQ(CertificateUtils::subjectSerialNumber(certificate.get()), 0u);
    EXPECT_EQ(CertificateUtils::subjectSerialNumber(nullptr), 0u);
    EXPECT_EQ(CertificateUtils::x509FromPem("not a certificate"), nullptr);
}

TEST_F(FrontLoginTest, TheCertificateLoginIsAcceptedAndOpensTheFullSession)
{
    startWithResponder();
    FrontLoginResponder::Answer answer;
    answer.serverTimeMs = QDateTime::currentMSecsSinceEpoch() - 5000;  // the server's clock is 5 s behind
    answer.deviceCount = 3;
    answer.withOptionalData = true;
    answer.optionalData = "extra";
    answer.textMark = "Test server";
    responder_->setAnswer(answer);
    createConnection();
    std::shared_ptr<CoreApi::CoreStateGeneratedInterface> lastCoreState;
    std::mutex stateMutex;
    const auto stateConnection = QObject::connect(dispatcher_.get(), &CoreApi::StateDispatcher::callbackStateChanged, &receiver_,
                     [&](std::shared_ptr<CoreApi::CoreStateGeneratedInterface> s) {
                         std::lock_guard<std::mutex> lock(stateMutex);
                         lastCoreState = s;
                     },
                     Qt::DirectConnection);
    prepareCertificateLogin(server_->trustedCa());
    post("connectToServer");
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:6") >= 0; })) << eventNames().join(' ').toStdString();

    ASSERT_EQ(responder_->logins().size(), 1);
    const FrontLoginResponder::Login& login = responder_->logins().first();
    EXPECT_EQ(login.command, 0x084A);
    EXPECT_TRUE(login.problems.isEmpty()) << login.problems.join("; ").toStdString();
    EXPECT_TRUE(login.signature.issuedHere);
    EXPECT_TRUE(login.signature.signatureValid);
    EXPECT_EQ(quint64(login.fields.loginCertId), kDeviceSerial);
    // The device hash is read from the certificate, not the one prepared.
    EXPECT_EQ(quint64(login.fields.deviceHash), 0xa1b2c3d4e5f60718ull);
    EXPECT_EQ(login.fields.clientBuild, 40021);
    EXPECT_EQ(login.fields.deviceName, bytesOf(200, 'A').left(128));
    EXPECT_EQ(login.fields.clientInfo, bytesOf(200, 'a'));
    EXPECT_EQ(login.fields.loginHash, sha256("alice@example.org"));
    EXPECT_EQ(login.fields.localAddress, QStringLiteral("127.0.0.1"));
    ASSERT_EQ(login.fields.embedded.size(), 4);
    // The own certificates hash after the opaque; the epoch in UTC after the
    // modified-chats opaque (Julian day 2440588, 0 ms, UTC) and then 1.
    EXPECT_EQ(login.fields.embedded[0].body.mid(8).toHex(), QByteArray("0102030405060708"));
    EXPECT_EQ(login.fields.embedded[1].body.mid(8).toHex(), QByteArray("0000000000253d8c") + "00000000" + "01" + "00000001");

    EXPECT_EQ(eventsStartingWith("token:"), QStringList({"token:smapi-token"}));
    EXPECT_TRUE(eventsStartingWith("loginError:").isEmpty());
    EXPECT_EQ(eventNames().mid(eventNames().indexOf("token:smapi-token")), QStringList({"token:smapi-token", "conn:5", "state:6"}));
    qint64 delta = 0;
    onConnection([&] {
        delta = connection_->serverTimeDelta();
        EXPECT_EQ(connection_->connectionState(), FrontendConnection::Online);
        EXPECT_EQ(connection_->deviceCount(), 3);
        EXPECT_EQ(connection_->optionalLoginData(), QByteArray("extra"));
        EXPECT_EQ(connection_->textMark(), QStringLiteral("Test server"));
    });
    EXPECT_GE(delta, 5000);
    EXPECT_LT(delta, 7000);
    ASSERT_TRUE(frontWaitUntil([&] {
        std::lock_guard<std::mutex> lock(stateMutex);
        return lastCoreState && lastCoreState->isOnlineState();
    }));
    QObject::disconnect(stateConnection);
}

// The peer checks the signature: a certificate of another CA under the same
// serial is refused, and the refusal stops the retrying.
TEST_F(FrontLoginTest, ASignatureWithACertificateOfAnotherCaIsRefused)
{
    startWithResponder();
    createConnection();
    TestCertificateAuthority foreign(QStringLiteral("Loopback Front CA"));
    prepareCertificateLogin(foreign);
    post("connectToServer");
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("repeatAuthorization:").isEmpty(); }));
    ASSERT_EQ(responder_->logins().size(), 1);
    EXPECT_TRUE(responder_->logins().first().problems.contains(QStringLiteral("certificate not issued by the CA")));
    EXPECT_EQ(eventsStartingWith("loginError:"), QStringList({"loginError:4000000500000015"}));
    EXPECT_EQ(eventsStartingWith("repeatAuthorization:"), QStringList({"repeatAuthorization:21"}));
    EXPECT_EQ(indexOf("state:6"), -1);
}

// What a login was prepared with is overwritten when another login replaces
// it and when the session ends (a sign-out): the connection is the last holder.
TEST_F(FrontLoginTest, TheLoginSecretsAreOverwrittenWhenReplacedAndAtTheSessionsEnd)
{
    createConnection();
    const SecretPattern key(11);
    const SecretPattern proof(12);
    const SecretPattern code(13);
    onConnection([&] { connection_->prepareForCertLogin(7, "info", "unique", "name", "alice", key.make(), "cert"); });
    ASSERT_TRUE(key.inProcessMemory());
    onConnection([&] {
        connection_->prepareForPasswordLogin(7, "info", "unique", "name", "alice", proof.make(), code.make());
    });
    EXPECT_FALSE(key.inProcessMemory()) << "the certificate login's key outlived the password login";
    ASSERT_TRUE(proof.inProcessMemory());
    ASSERT_TRUE(code.inProcessMemory());

    const SecretPattern nextKey(14);
    onConnection([&] { connection_->prepareForCertLogin(7, "info", "unique", "name", "alice", nextKey.make(), "cert"); });
    EXPECT_FALSE(proof.inProcessMemory()) << "the password login's proof outlived the certificate login";
    EXPECT_FALSE(code.inProcessMemory());

    connection_->deInitialize();
    EXPECT_FALSE(nextKey.inProcessMemory()) << "the key outlived the session";
}

TEST_F(FrontLoginTest, ThePasswordLoginCarriesItsFieldsAsLaidOut)
{
    startWithResponder();
    responder_->setExpectedPasswordProof(sha256("correct horse"));
    createConnection();
    onConnection([&] {
        connection_->setClientBuild(40021);
        connection_->setClientKind(4);
        connection_->setCachedClientSettings({}, 0x0A0B0C0D0E0F1011ull);
        connection_->prepareForPasswordLogin(0x55, bytesOf(200, 'a'), "unique-hash", bytesOf(200, 'A'),
                                             "Bob@Example.org", sha256("correct horse"), "123456");
    });
    post("connectToServer");
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:5") >= 0; })) << eventNames().join(' ').toStdString();
    ASSERT_EQ(responder_->logins().size(), 1);
    const FrontLoginResponder::Login& login = responder_->logins().first();
    EXPECT_EQ(login.command, 0x0865);
    EXPECT_TRUE(login.problems.isEmpty()) << login.problems.join("; ").toStdString();
    EXPECT_EQ(login.fields.protocolVersion, 18);
    EXPECT_EQ(login.fields.flags, 9);
    EXPECT_EQ(login.fields.clientKind, 4);
    EXPECT_EQ(login.fields.deviceName, bytesOf(200, 'A').left(128));
    EXPECT_EQ(login.fields.clientInfo, bytesOf(200, 'a').left(128));
    EXPECT_EQ(login.fields.deviceHash, 0x55);
    EXPECT_EQ(login.fields.deviceUniqueHash, QByteArray("unique-hash"));
    EXPECT_EQ(login.fields.passwordProof, sha256("correct horse"));
    EXPECT_EQ(login.fields.twoFACode, QByteArray("123456"));
    EXPECT_EQ(login.fields.clientSettingsHash, 0x0A0B0C0D0E0F1011ll);
    EXPECT_EQ(login.fields.loginHash, sha256("bob@example.org"));
    // The system locale's code; under LANG=C (or C.UTF-8) the single byte "C".
    const QByteArray lang = qgetenv("LC_ALL").isEmpty() ? qgetenv("LANG") : qgetenv("LC_ALL");
    if (lang.isEmpty() || lang == "C" || lang.startsWith("C.") || lang == "POSIX")
        EXPECT_EQ(login.fields.languageCode, QByteArray("C"));
    else
        EXPECT_EQ(login.fields.languageCode, lang.left(2));
    EXPECT_EQ(eventNames().mid(eventNames().indexOf("token:smapi-token")),
              QStringList({"token:smapi-token", "conn:4", "state:5"}));
}

// Every refusal ends the retrying; the device-deleted one confirms first and
// stops later, the unsupported version is no login error.
TEST_F(FrontLoginTest, RefusalsStopTryingAsEachOneSays)
{
    const struct
    {
        quint64 code;
        QStringList signalsAfter;
    } rows[] = {
        {0x4000000500000020ull, {"loginError:4000000500000020"}},
        {0x400000050000001Bull, {"loginError:400000050000001b"}},
        {0x4000000500000015ull, {"loginError:4000000500000015", "repeatAuthorization:21"}},
        {0x400000030000002Full, {"versionNotSupported"}},
        {0x4000000500000042ull, {"loginError:4000000500000042", "deviceDeleted"}},
        {0x4000000599999999ull, {"loginError:4000000599999999"}},
    };
    for (const auto& row : rows) {
        timings_.deviceDeletedStopMs = 400;
        startWithResponder();
        responder_->setExpectedPasswordProof("proof");
        FrontLoginResponder::Answer answer;
        answer.result = row.code;
        responder_->setAnswer(answer);
        createConnection();
        onConnection([&] { connection_->prepareForPasswordLogin(1, "info", "u", "name", "carol", "proof", ""); });
        post("connectToServer");
        const QString tag = frontHex(row.code);
        ASSERT_TRUE(frontWaitUntil([&] { return server_->peer()->lastSession() && server_->peer()->lastSession()->isClosed(); }))
            << tag.toStdString();
        QStringList seen;
        for (const QString& name : eventNames()) {
            if (name.startsWith("loginError") || name.startsWith("repeat") || name.startsWith("version")
                || name.startsWith("device") || name.startsWith("token"))
                seen << name;
        }
        EXPECT_EQ(seen, row.signalsAfter) << tag.toStdString();
        qint64 lastLoginResult = 0;
        onConnection([&] { lastLoginResult = connection_->lastLoginResult(); });
        EXPECT_EQ(quint64(lastLoginResult), row.code) << tag.toStdString();
        FrontPeerSession* session = server_->peer()->lastSession();
        if (row.code == 0x4000000500000042ull) {
            // The confirmation, header only, at once; the disconnect later.
            const auto confirmations = session->receivedWithCommand(0x0A27);
            ASSERT_EQ(confirmations.size(), 1);
            EXPECT_TRUE(confirmations.first().body.isEmpty());
            // Timed on the client's thread: the peer may read the
            // confirmation late, which would shorten the span it sees.
            const int refused = indexOf("loginError:4000000500000042");
            ASSERT_GE(refused, 0);
            ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:0", refused) >= 0; }));
            EXPECT_GE(eventAt(indexOf("state:0", refused)).atMs - eventAt(refused).atMs, 400 * 95 / 100 - 2);
        } else {
            EXPECT_TRUE(session->receivedWithCommand(0x0A27).isEmpty()) << tag.toStdString();
        }
        // No reconnect follows: once the client has taken the disconnect in,
        // no attempt and no reconnect timer is left.
        EXPECT_TRUE(frontWaitUntil([&] { return idleWithNothingScheduled(); })) << tag.toStdString();
        EXPECT_EQ(server_->peer()->sessions().size(), 1) << tag.toStdString();
        TearDown();
        clearEvents();
        server_ = std::make_unique<LoopbackFrontServer>();
    }
}

TEST_F(FrontLoginTest, ALoginWithoutAnswerTimesOutAndTheConnectionStaysUp)
{
    timeouts_.command = 200;
    startWithResponder();
    FrontLoginResponder::Answer answer;
    answer.send = false;
    responder_->setAnswer(answer);
    createConnection();
    onConnection([&] { connection_->prepareForPasswordLogin(1, "info", "u", "name", "dave", "", ""); });
    post("connectToServer");
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("loginError:").isEmpty(); }));
    EXPECT_EQ(eventsStartingWith("loginError:"), QStringList({"loginError:" + frontHex(kLoginTimedOut)}));
    QTest::qWait(50);
    FrontendConnection::FrontendConnectionState state = FrontendConnection::Idle;
    onConnection([&] { state = connection_->state(); });
    EXPECT_EQ(state, FrontendConnection::TlsEncrypted);
    EXPECT_FALSE(server_->peer()->lastSession()->isClosed());
}

// A login result cut short is no login: no token, no session state; the
// login's time-out then reports the failure.
TEST_F(FrontLoginTest, ATruncatedLoginResultIsAFailedLogin)
{
    timeouts_.command = 300;
    startWithResponder();
    FrontLoginResponder::Answer answer;
    answer.send = false;
    responder_->setAnswer(answer);
    createConnection();
    onConnection([&] { connection_->prepareForPasswordLogin(1, "info", "u", "name", "erin", "", ""); });
    post("connectToServer");
    ASSERT_TRUE(frontWaitUntil([&] { return responder_->logins().size() == 1; }));
    FrontLoginResponder::Answer success;
    const QByteArray full = FrontLoginResponder::loginResultBody(FrontLoginResponder::LoginOpaque, success);
    // Without the text mark's last byte.
    server_->peer()->lastSession()->send(0x8801, full.left(full.size() - 1));
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("loginError:").isEmpty(); }));
    EXPECT_EQ(eventsStartingWith("loginError:"), QStringList({"loginError:" + frontHex(kLoginTimedOut)}));
    EXPECT_TRUE(eventsStartingWith("token:").isEmpty());
    EXPECT_EQ(indexOf("state:5"), -1);
    EXPECT_EQ(indexOf("conn:4"), -1);
}
