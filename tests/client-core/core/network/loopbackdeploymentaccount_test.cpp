// The loopback deployment's account side, byte for byte: the login check,
// registration by login, phone number and e-mail address with its codes, the
// code's lifetime and the wait for a new one, the registration session's
// continuation, the password change, the two-factor key and the code asked at
// sign-in, the device list and removal with the removed device refused at its
// next login, the new-device notice and the service notices a test asks for.
// Requests are written here from the protocol's layout, answers compared with
// bytes written the same way.

#include "peers/frontpeercursor.h"
#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"
#include "peers/frontpeertotp.h"
#include "peers/loopbackdeployment.h"
#include "support/crossthreadslots.h"
#include "support/deploymentclient.h"
#include "support/deploymentrandombodies.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSslSocket>
#include <QtEndian>

#include <functional>
#include <memory>
#include <mutex>

namespace {

constexpr quint64 kAccountsLoginOpaque = 0xA5A5A5A5A5A5A5A5ull;

QByteArray accountsDigest(const QByteArray& password)
{
    return QCryptographicHash::hash(password, QCryptographicHash::Sha256);
}

// The client identification of the V2 requests: build, kind, OS 2.
FrontPeerMessageBytes accountsClientIdent()
{
    FrontPeerMessageBytes bytes;
    bytes.i32(5120).i8(0).i8(2);
    return bytes;
}

// A password login laid out field by field.
QByteArray accountsPasswordLogin(const QByteArray& login, qint64 deviceHash, const QByteArray& password,
                                 const QByteArray& twoFactorCode)
{
    return FrontPeerMessageBytes()
        .i32(5120)
        .i8(0)
        .i16(18)
        .i8(2)
        .bytes("Desk")
        .i8(0x58)
        .i8(0x58)
        .bytes(QCryptographicHash::hash(login.toLower(), QCryptographicHash::Sha256))
        .i64(deviceHash)
        .bytes("unique")
        .bytes("Linux test")
        .i64(qint64(kAccountsLoginOpaque))
        .bytes(accountsDigest(password))
        .i32(9)
        .i64(0)
        .bytes("en")
        .bytes("en")
        .bytes(twoFactorCode)
        .data();
}

QByteArray accountsAnswer(quint64 opaque, quint64 result)
{
    return FrontPeerMessageBytes().i64(qint64(opaque)).i64(qint64(result)).data();
}

// One raw TLS client of the deployment that writes packets and reads them.
class AccountsRawSession
{
public:
    bool open(const LoopbackDeployment& deployment)
    {
        QSslConfiguration configuration = socket_.sslConfiguration();
        configuration.setCaCertificates(QSslCertificate::fromData(deployment.caPem(), QSsl::Pem));
        socket_.setSslConfiguration(configuration);
        QObject::connect(&socket_, &QSslSocket::readyRead, [this] {
            buffer_ += socket_.readAll();
            packets_ += FrontPeerPacket::unframe(&buffer_);
        });
        socket_.connectToHostEncrypted(deployment.host(), deployment.frontPort());
        // The nonce comes first.
        return deploymentWaitUntil([this] { return socket_.isEncrypted() && !packets_.isEmpty(); })
               && packets_.first().command == 0x0814;
    }
    void send(quint16 command, const QByteArray& body) { socket_.write(FrontPeerPacket::frame(command, body)); }
    // The next packet of the command after those already taken; an empty
    // body with command 0 when none came in time.
    FrontPeerPacket next(quint16 command)
    {
        FrontPeerPacket found;
        deploymentWaitUntil([&] {
            for (int i = 0; i < packets_.size(); ++i) {
                if (packets_.at(i).command == command) {
                    found = packets_.takeAt(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Sends and waits for the answer of the command.
    QByteArray ask(quint16 command, const QByteArray& body, quint16 answer)
    {
        send(command, body);
        return next(answer).body;
    }
    bool closed() const { return socket_.state() == QAbstractSocket::UnconnectedState; }

private:
    QSslSocket socket_;
    QByteArray buffer_;
    QList<FrontPeerPacket> packets_;
};

class LoopbackDeploymentAccountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(deployment_.start());
        deploymentPointClientAt(deployment_);
    }
    void TearDown() override
    {
        clients_.clear();
        deploymentForgetClientSettings();
    }

    // A client's front connection signed in with a device of the account
    // certified beforehand (the account is made when missing).
    FrontendConnection* signedIn(const QString& login, qint64 deviceHash)
    {
        QByteArray hash = LoopbackAccountDirectory::loginHashOf(login);
        if (!deployment_.accounts().find(hash))
            hash = deployment_.addAccount(login, QStringLiteral("pw")).loginHash;
        const TestCertificateAuthority::Issued device = deployment_.certifyDevice(hash, deviceHash);
        clients_.push_back(std::make_unique<DeploymentClient>(pool_));
        DeploymentClient* client = clients_.back().get();
        EXPECT_TRUE(client->initialize());
        const auto connection = client->connection();
        client->onConnection([&] {
            connection->prepareForCertLogin(deviceHash, "Linux", "unique", "Desk", login.toUtf8(),
                                            device.privateKeyPem, device.certificatePem);
            connection->connectToServer();
        });
        EXPECT_TRUE(deploymentWaitUntil([&] { return connection->state() == FrontendConnectionInterface::LoggedIn; }));
        return connection.get();
    }

    FrontPeerSession* sessionOf(const QByteArray& loginHash, qint64 deviceHash) const
    {
        for (FrontPeerSession* session : deployment_.onlineSessions(loginHash)) {
            for (const FrontPeerPacket& login : session->receivedWithCommand(0x084A)) {
                if (FrontPeerLogin::parseCertificate(login.body).deviceHash == deviceHash)
                    return session;
            }
        }
        return nullptr;
    }

    // Feeds a request to the deployment as if it had come on the session and
    // answers the body of the session's last packet sent with the answer's
    // command (empty when none).
    QByteArray feed(FrontPeerSession* session, quint16 command, const QByteArray& body, quint16 answer)
    {
        const int before = session->sent().size();
        FrontPeerPacket packet;
        packet.command = command;
        packet.body = body;
        deployment_.frontPeer()->script().onPacket(session, packet);
        for (int i = session->sent().size() - 1; i >= before; --i) {
            if (session->sent().at(i).command == answer)
                return session->sent().at(i).body;
        }
        return QByteArray();
    }

    // The 0x8806 answer of an accepted new-user request, with the session id
    // it carries.
    QByteArray acceptedNewUser(const QByteArray& credential, quint64 opaque, const QByteArray& sessionId) const
    {
        return FrontPeerMessageBytes()
            .bytes(credential)
            .i64(qint64(opaque))
            .i64(0)
            .bytes("")
            .i32(180)
            .bytes(sessionId)
            .i32(900)
            .data();
    }
    QByteArray refusedNewUser(const QByteArray& credential, quint64 opaque, quint64 result) const
    {
        return FrontPeerMessageBytes()
            .bytes(credential)
            .i64(qint64(opaque))
            .i64(qint64(result))
            .bytes("")
            .i32(0)
            .bytes("")
            .i32(0)
            .data();
    }
    static QByteArray newUserV2(const QByteArray& credential, quint64 opaque, qint32 loginType,
                                const QByteArray& password)
    {
        return accountsClientIdent().bytes(credential).i64(qint64(opaque)).i32(loginType).bytes(accountsDigest(password)).data();
    }
    // The session id an accepted 0x8806 answer carries.
    static QByteArray sessionIdOf(const QByteArray& answer, const QByteArray& credential)
    {
        // credential, opaque, result, empty captcha, ttl: then the id.
        const int at = 4 + credential.size() + 8 + 8 + 4 + 4;
        return answer.mid(at + 4, 32);
    }
    static QByteArray verifyAnswer(quint64 opaque, quint64 result, const QByteArray& card = "")
    {
        return FrontPeerMessageBytes().i64(qint64(opaque)).i64(qint64(result)).bytes("").bytes(card).data();
    }
    // The result field of a login answer (0x8801).
    static quint64 loginResult(const QByteArray& answer)
    {
        return answer.size() < 16 ? ~0ull : quint64(qFromBigEndian<qint64>(answer.constData() + 8));
    }

    LoopbackDeployment deployment_;
    CoreThreadPool pool_;
    std::vector<std::unique_ptr<DeploymentClient>> clients_;
};

}  // namespace

TEST(FrontPeerTotpTest, CodesAndKeysAreThoseOfTheRfcs)
{
    // RFC 6238's SHA-1 vectors (the key "12345678901234567890"), eight digits
    // as the RFC lists them and six as an authenticator shows them.
    const QByteArray key = "12345678901234567890";
    const struct
    {
        qint64 time;
        const char* eight;
    } vectors[] = {{59, "94287082"}, {1111111109, "07081804"}, {1234567890, "89005924"}, {2000000000, "69279037"}};
    for (const auto& v : vectors) {
        EXPECT_EQ(FrontPeerTotp::code(key, v.time, 8), QByteArray(v.eight)) << v.time;
        EXPECT_EQ(FrontPeerTotp::code(key, v.time), QByteArray(v.eight).right(6)) << v.time;
    }
    // A code of the step before or after is taken too, not one further off.
    EXPECT_TRUE(FrontPeerTotp::accepts(key, "287082", 59 + 30));
    EXPECT_FALSE(FrontPeerTotp::accepts(key, "287082", 59 + 60));
    EXPECT_FALSE(FrontPeerTotp::accepts(key, "", 59));

    // Base32 as the client's secrets are written: RFC 4648 without padding.
    bool ok = false;
    EXPECT_EQ(FrontPeerTotp::base32Decode("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", &ok), key);
    EXPECT_TRUE(ok);
    EXPECT_EQ(FrontPeerTotp::base32Decode(QByteArray(26, 'A'), &ok), QByteArray(16, '\0'));
    EXPECT_TRUE(ok);
    EXPECT_EQ(FrontPeerTotp::base32Decode(QByteArray(25, '7') + "4", &ok), QByteArray(16, '\xff'));
    EXPECT_TRUE(ok);
    EXPECT_EQ(FrontPeerTotp::base32Decode("MZXW6===", &ok), QByteArray("foo"));
    EXPECT_TRUE(ok);
    for (const char* bad : {"gezd", "GEZ1", "MZXW6=="}) {
        FrontPeerTotp::base32Decode(bad, &ok);
        EXPECT_FALSE(ok) << bad;
    }
    EXPECT_EQ(FrontPeerTotp::base32Encode(QByteArray(16, '\xff')), QByteArray(25, '7') + "4");
}

TEST_F(LoopbackDeploymentAccountTest, TheLoginCheckAnswersFreeTakenAndTooOften)
{
    deployment_.addAccount(QStringLiteral("taken"), QStringLiteral("pw"));
    AccountsRawSession raw;
    ASSERT_TRUE(raw.open(deployment_));
    const QByteArray free = LoopbackAccountDirectory::loginHashOf(QStringLiteral("free"));
    const QByteArray taken = LoopbackAccountDirectory::loginHashOf(QStringLiteral("taken"));
    // The V2 check and the first version are both answered with 0x88B3.
    EXPECT_EQ(raw.ask(0x08C3, accountsClientIdent().i64(0x31).bytes(free).data(), 0x88B3).toHex(),
              accountsAnswer(0x31, 2).toHex());
    // Within a second of the last check: too often.
    EXPECT_EQ(raw.ask(0x08B3, FrontPeerMessageBytes().i64(0x32).bytes(taken).data(), 0x88B3).toHex(),
              accountsAnswer(0x32, LoopbackDeployment::ResultTooOften).toHex());
    deployment_.advanceClock(LoopbackDeployment::CheckLoginIntervalMs);
    EXPECT_EQ(raw.ask(0x08B3, FrontPeerMessageBytes().i64(0x33).bytes(taken).data(), 0x88B3).toHex(),
              accountsAnswer(0x33, 1).toHex());
    // A hash that is not 32 bytes is no request: refused with the server's code.
    deployment_.advanceClock(LoopbackDeployment::CheckLoginIntervalMs);
    EXPECT_EQ(raw.ask(0x08B3, FrontPeerMessageBytes().i64(0x34).bytes("short").data(), 0x88B3).toHex(),
              accountsAnswer(0x34, LoopbackDeployment::ResultRefused).toHex());
    EXPECT_EQ(deployment_.refusals(), QStringList{"0x08b3 refused: malformed"});
}

TEST_F(LoopbackDeploymentAccountTest, ALoginRegistrationIsRefusedForATakenLoginOrABadFormatAndTakesAFreeOne)
{
    deployment_.addAccount(QStringLiteral("taken"), QStringLiteral("pw"));
    AccountsRawSession raw;
    ASSERT_TRUE(raw.open(deployment_));
    const auto request = [](const QByteArray& login, quint64 opaque) {
        return accountsClientIdent().bytes(login).i64(qint64(opaque)).bytes(accountsDigest("new password")).data();
    };
    const struct
    {
        QByteArray login;
        quint64 result;
    } cases[] = {
        {"taken", LoopbackDeployment::ResultLoginTaken},
        {"no spaces", LoopbackDeployment::ResultInvalidCredential},
        {"ab", LoopbackDeployment::ResultInvalidCredential},
        {"-dash", LoopbackDeployment::ResultInvalidCredential},
        {"newcomer.1", 0},
    };
    quint64 opaque = 0x40;
    for (const auto& c : cases) {
        ++opaque;
        EXPECT_EQ(raw.ask(0x08C5, request(c.login, opaque), 0x88C5).toHex(), accountsAnswer(opaque, c.result).toHex())
            << c.login.constData();
    }
    const LoopbackAccountDirectory::Account* made =
        deployment_.accounts().find(LoopbackAccountDirectory::loginHashOf(QStringLiteral("newcomer.1")));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->passwordProof, accountsDigest("new password"));
    EXPECT_EQ(deployment_.accounts().loginHashes().size(), 2);
    // The same login again is taken now.
    EXPECT_EQ(raw.ask(0x08C5, request("newcomer.1", 0x50), 0x88C5).toHex(),
              accountsAnswer(0x50, LoopbackDeployment::ResultLoginTaken).toHex());
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(LoopbackDeploymentAccountTest, AnEMailRegistrationSendsACodeThatMakesTheAccountOnlyWhenRight)
{
    AccountsRawSession raw;
    ASSERT_TRUE(raw.open(deployment_));
    QSignalSpy announced(&deployment_, &LoopbackDeployment::codeIssued);
    QSignalSpy registered(&deployment_, &LoopbackDeployment::accountRegistered);
    const QByteArray email = "new@example.org";
    const QByteArray answer = raw.ask(0x08C2, newUserV2(email, 0x61, 5, "tmp password"), 0x8806);
    const QByteArray sessionId = sessionIdOf(answer, email);
    EXPECT_EQ(sessionId.size(), 32);
    EXPECT_EQ(answer.toHex(), acceptedNewUser(email, 0x61, sessionId).toHex());
    ASSERT_EQ(deployment_.issuedCodes().size(), 1);
    const QByteArray code = deployment_.lastCode(QString::fromLatin1(email));
    EXPECT_EQ(code.size(), 6);
    for (char digit : code)
        EXPECT_TRUE(digit >= '0' && digit <= '9') << code.constData();
    EXPECT_EQ(deployment_.issuedCodes().first().credential, QStringLiteral("new@example.org"));
    // Announced, for the tool to print.
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.at(0).at(0).toString(), QStringLiteral("new@example.org"));
    EXPECT_EQ(announced.at(0).at(1).toByteArray(), code);
    EXPECT_EQ(deployment_.accounts().loginHashes().size(), 0);

    // A wrong code makes nothing; the right one makes the account with the
    // registration's password, without a profile.
    const QByteArray wrong = code == "000000" ? "000001" : "000000";
    EXPECT_EQ(raw.ask(0x08B9, FrontPeerMessageBytes().i64(0x62).bytes(wrong).data(), 0x88B9).toHex(),
              verifyAnswer(0x62, LoopbackDeployment::ResultWrongCode).toHex());
    EXPECT_EQ(deployment_.accounts().loginHashes().size(), 0);
    EXPECT_EQ(raw.ask(0x08B9, FrontPeerMessageBytes().i64(0x63).bytes(code).data(), 0x88B9).toHex(),
              verifyAnswer(0x63, 0).toHex());
    const LoopbackAccountDirectory::Account* made =
        deployment_.accounts().find(LoopbackAccountDirectory::loginHashOf(QString::fromLatin1(email)));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->passwordProof, accountsDigest("tmp password"));
    EXPECT_EQ(registered.size(), 1);
    // The registration is over: its code verifies nothing more.
    EXPECT_EQ(raw.ask(0x08B9, FrontPeerMessageBytes().i64(0x64).bytes(code).data(), 0x88B9).toHex(),
              verifyAnswer(0x64, LoopbackDeployment::ResultRegistrationSessionExpired).toHex());

    // A phone number registers the same way, with login type 4; a number of
    // the e-mail's type, or text that is no number, is refused.
    deployment_.accounts().find(made->loginHash)->vCard = "BEGIN:VCARD";
    EXPECT_EQ(raw.ask(0x08C2, newUserV2("+15550100", 0x65, 5, "p"), 0x8806).toHex(),
              refusedNewUser("+15550100", 0x65, LoopbackDeployment::ResultInvalidCredential).toHex());
    EXPECT_EQ(raw.ask(0x08C2, newUserV2("call me", 0x66, 4, "p"), 0x8806).toHex(),
              refusedNewUser("call me", 0x66, LoopbackDeployment::ResultInvalidCredential).toHex());
    // The first version, without the client identification, is answered alike.
    const QByteArray phoneAnswer = raw.ask(
        0x08B4, FrontPeerMessageBytes().bytes("+15550100").i64(0x67).i32(4).bytes(accountsDigest("p")).data(), 0x8806);
    EXPECT_EQ(phoneAnswer.toHex(), acceptedNewUser("+15550100", 0x67, sessionIdOf(phoneAnswer, "+15550100")).toHex());
    EXPECT_EQ(deployment_.lastCode(QStringLiteral("+15550100")).size(), 6);

    // An address that has an account already: the right code hands its
    // profile back and the account takes the new password.
    AccountsRawSession second;
    ASSERT_TRUE(second.open(deployment_));
    const QByteArray again = second.ask(0x08C2, newUserV2(email, 0x68, 5, "other password"), 0x8806);
    EXPECT_EQ(again.toHex(), acceptedNewUser(email, 0x68, sessionIdOf(again, email)).toHex());
    EXPECT_EQ(second.ask(0x08B9, FrontPeerMessageBytes().i64(0x69).bytes(deployment_.lastCode(email)).data(), 0x88B9)
                  .toHex(),
              verifyAnswer(0x69, 0, "BEGIN:VCARD").toHex());
    EXPECT_EQ(deployment_.accounts().find(made->loginHash)->passwordProof, accountsDigest("other password"));
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(LoopbackDeploymentAccountTest, CodesLiveTheirLifetimeANewOneWaitsAndTheSessionGoesOnOverANewConnection)
{
    AccountsRawSession raw;
    ASSERT_TRUE(raw.open(deployment_));
    const QByteArray email = "late@example.org";
    const QByteArray sessionId = sessionIdOf(raw.ask(0x08C2, newUserV2(email, 0x71, 5, "tmp"), 0x8806), email);
    const QByteArray first = deployment_.lastCode(QString::fromLatin1(email));
    ASSERT_EQ(first.size(), 6);

    // Another request for the address within the wait: too often, no code.
    AccountsRawSession other;
    ASSERT_TRUE(other.open(deployment_));
    EXPECT_EQ(other.ask(0x08C2, newUserV2(email, 0x72, 5, "tmp"), 0x8806).toHex(),
              refusedNewUser(email, 0x72, LoopbackDeployment::ResultTooOften).toHex());
    // A resend within the wait is answered (the answer carries only the
    // opaque) but sends no code, and says so in the log.
    EXPECT_EQ(raw.ask(0x08B7, FrontPeerMessageBytes().i64(0x73).data(), 0x8819).toHex(),
              FrontPeerMessageBytes().i64(0x73).data().toHex());
    EXPECT_EQ(deployment_.issuedCodes().size(), 1);
    EXPECT_EQ(deployment_.refusals(), QStringList{"0x08b7 refused: too often"});

    // After the wait a resend makes a new code, and the first one is wrong.
    deployment_.advanceClock(LoopbackDeployment::NewCodeWaitSeconds * 1000);
    EXPECT_EQ(raw.ask(0x08B7, FrontPeerMessageBytes().i64(0x74).data(), 0x8819).toHex(),
              FrontPeerMessageBytes().i64(0x74).data().toHex());
    ASSERT_EQ(deployment_.issuedCodes().size(), 2);
    const QByteArray second = deployment_.lastCode(QString::fromLatin1(email));
    if (second != first) {
        EXPECT_EQ(raw.ask(0x08B9, FrontPeerMessageBytes().i64(0x75).bytes(first).data(), 0x88B9).toHex(),
                  verifyAnswer(0x75, LoopbackDeployment::ResultWrongCode).toHex());
    }

    // The connection drops; a new one continues the session by its id (the
    // first version's answer code, the state to go on in), and an unknown id
    // is refused.
    AccountsRawSession resumed;
    ASSERT_TRUE(resumed.open(deployment_));
    EXPECT_EQ(resumed.ask(0x08C4, accountsClientIdent().i64(0x76).bytes("0123456789abcdef0123456789abcdef").data(),
                          0x88B8)
                  .toHex(),
              FrontPeerMessageBytes().i64(0x76).i64(qint64(LoopbackDeployment::ResultRegistrationSessionExpired)).i32(1).data().toHex());
    EXPECT_EQ(resumed.ask(0x08C4, accountsClientIdent().i64(0x77).bytes(sessionId).data(), 0x88B8).toHex(),
              FrontPeerMessageBytes().i64(0x77).i64(0).i32(4).data().toHex());
    // The first version of the continuation, on yet another connection.
    AccountsRawSession resumedAgain;
    ASSERT_TRUE(resumedAgain.open(deployment_));
    EXPECT_EQ(resumedAgain.ask(0x08B8, FrontPeerMessageBytes().i64(0x7B).bytes(sessionId).data(), 0x88B8).toHex(),
              FrontPeerMessageBytes().i64(0x7B).i64(0).i32(4).data().toHex());

    // The code outlives its lifetime: expired, on the new connection too.
    deployment_.advanceClock(LoopbackDeployment::CodeLifetimeSeconds * 1000);
    EXPECT_EQ(resumed.ask(0x08B9, FrontPeerMessageBytes().i64(0x78).bytes(second).data(), 0x88B9).toHex(),
              verifyAnswer(0x78, LoopbackDeployment::ResultCodeExpired).toHex());
    // A new code is valid again; once the session is over nothing verifies.
    EXPECT_EQ(resumed.ask(0x08B7, FrontPeerMessageBytes().i64(0x79).data(), 0x8819).size(), 8);
    ASSERT_EQ(deployment_.issuedCodes().size(), 3);
    deployment_.advanceClock(LoopbackDeployment::RegistrationSessionSeconds * 1000);
    EXPECT_EQ(resumed.ask(0x08B9, FrontPeerMessageBytes().i64(0x7A).bytes(deployment_.lastCode(email)).data(), 0x88B9)
                  .toHex(),
              verifyAnswer(0x7A, LoopbackDeployment::ResultRegistrationSessionExpired).toHex());
    EXPECT_EQ(deployment_.accounts().loginHashes().size(), 0);
}

TEST_F(LoopbackDeploymentAccountTest, RandomBodiesOfTheAccountRequestsAreRefusedWhileTheSessionGoesOn)
{
    AccountsRawSession raw;
    ASSERT_TRUE(raw.open(deployment_));
    FrontPeerSession* anonymous = deployment_.frontPeer()->lastSession();
    FrontendConnection* connection = signedIn(QStringLiteral("alice"), 0xa11ce);
    FrontPeerSession* full = sessionOf(LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice")), 0xa11ce);
    ASSERT_NE(full, nullptr);
    const quint16 anonymousCommands[] = {0x08B3, 0x08C3, 0x08C5, 0x08B4, 0x08C2, 0x08B9, 0x08B7, 0x0B31};
    const quint16 accountCommands[] = {0x0866, 0x0864, 0x0825, 0x0824, 0x0826, 0x0B31, 0x0869};
    QRandomGenerator random(9402);
    int fed = 0;
    // Long enough for an opaque, too short or too long for the rest.
    for (quint16 command : anonymousCommands)
        fed += deploymentFeedRandomBodies(deployment_, anonymous, command, 40, 40, random);
    for (quint16 command : accountCommands)
        fed += deploymentFeedRandomBodies(deployment_, full, command, 40, 40, random);
    EXPECT_GT(deployment_.refusals().size(), fed / 2);
    // Nothing random made an account, a code or a two-factor key.
    EXPECT_EQ(deployment_.accounts().loginHashes().size(), 1);
    EXPECT_TRUE(deployment_.issuedCodes().isEmpty());
    EXPECT_TRUE(deployment_.accounts().find(LoopbackAccountDirectory::loginHashOf("alice"))->twoFactorKey.isEmpty());
    EXPECT_EQ(connection->state(), FrontendConnectionInterface::LoggedIn);
    // The answers to the random bodies went to the raw client: a new one asks.
    AccountsRawSession fresh;
    ASSERT_TRUE(fresh.open(deployment_));
    EXPECT_EQ(fresh.ask(0x08B3, FrontPeerMessageBytes().i64(0x81).bytes(LoopbackAccountDirectory::loginHashOf("alice")).data(),
                      0x88B3)
                  .right(8)
                  .toHex(),
              FrontPeerMessageBytes().i64(1).data().toHex());
}

TEST_F(LoopbackDeploymentAccountTest, PasswordChangeAndTwoFactorKeyChangeWhatTheNextPasswordLoginNeeds)
{
    const QByteArray alice = LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice"));
    signedIn(QStringLiteral("alice"), 0xa11ce);
    FrontPeerSession* session = sessionOf(alice, 0xa11ce);
    ASSERT_NE(session, nullptr);

    // The password: the old one must be right.
    EXPECT_EQ(feed(session, 0x0B31, FrontPeerMessageBytes().i64(0x91).bytes(accountsDigest("nope")).bytes(accountsDigest("new")).data(), 0x8B31)
                  .toHex(),
              accountsAnswer(0x91, LoopbackDeployment::ResultOldPasswordRejected).toHex());
    EXPECT_EQ(feed(session, 0x0B31, FrontPeerMessageBytes().i64(0x92).bytes(accountsDigest("pw")).bytes(accountsDigest("new")).data(), 0x8B31)
                  .toHex(),
              accountsAnswer(0x92, 0).toHex());
    EXPECT_EQ(deployment_.accounts().find(alice)->passwordProof, accountsDigest("new"));

    // Two-factor authentication is off; a key with a code of another key is
    // refused, with its own code it is set.
    EXPECT_EQ(feed(session, 0x0866, FrontPeerMessageBytes().i64(0x93).data(), 0x8866).toHex(),
              FrontPeerMessageBytes().i64(0x93).i64(0).i8(0).data().toHex());
    const QByteArray key = "0123456789abcdef";
    const QByteArray secret = FrontPeerTotp::base32Encode(key);
    ASSERT_EQ(secret.size(), 26);
    const auto now = [this] { return deployment_.nowMs() / 1000; };
    const QByteArray otherCode = FrontPeerTotp::code("another key of 16", now());
    const QByteArray rightCode = FrontPeerTotp::code(key, now());
    if (otherCode != rightCode) {
        EXPECT_EQ(feed(session, 0x0864, FrontPeerMessageBytes().i64(0x94).bytes(secret).bytes(otherCode).bytes("").data(), 0x8864)
                      .toHex(),
                  accountsAnswer(0x94, LoopbackDeployment::ResultNewKeyCodeMismatch).toHex());
    }
    EXPECT_EQ(feed(session, 0x0864, FrontPeerMessageBytes().i64(0x95).bytes(secret).bytes(rightCode).bytes("").data(), 0x8864)
                  .toHex(),
              accountsAnswer(0x95, 0).toHex());
    EXPECT_EQ(feed(session, 0x0866, FrontPeerMessageBytes().i64(0x96).data(), 0x8866).toHex(),
              FrontPeerMessageBytes().i64(0x96).i64(0).i8(1).data().toHex());
    // A second key while one is set needs a code of the current one.
    const QByteArray otherSecret = FrontPeerTotp::base32Encode("fedcba9876543210");
    EXPECT_EQ(feed(session, 0x0864,
                   FrontPeerMessageBytes().i64(0x97).bytes(otherSecret).bytes(FrontPeerTotp::code("fedcba9876543210", now())).bytes("").data(),
                   0x8864)
                  .toHex(),
              accountsAnswer(0x97, LoopbackDeployment::ResultOldKeyCodeMismatch).toHex());

    // A password login now needs the code: none, a wrong one, the right one.
    const struct
    {
        const char* what;
        QByteArray code;
        quint64 result;
    } logins[] = {
        {"no code", "", LoopbackDeployment::ResultTwoFactorCodeNeeded},
        {"wrong code", rightCode == "000000" ? "000001" : "000000", LoopbackDeployment::ResultTwoFactorCodeWrong},
        {"right code", FrontPeerTotp::code(key, now()), 0},
    };
    for (const auto& login : logins) {
        AccountsRawSession raw;
        ASSERT_TRUE(raw.open(deployment_));
        const QByteArray answer = raw.ask(0x0865, accountsPasswordLogin("alice", 0xa11ce, "new", login.code), 0x8801);
        EXPECT_EQ(loginResult(answer), login.result) << login.what;
        if (login.result != 0) {
            // A refusal: opaque, result and an empty token, nothing after.
            EXPECT_EQ(answer.toHex(), FrontPeerMessageBytes().i64(qint64(kAccountsLoginOpaque)).i64(qint64(login.result)).bytes("").data().toHex())
                << login.what;
        }
    }

    // Removing the key needs a code of it.
    EXPECT_EQ(feed(session, 0x0864, FrontPeerMessageBytes().i64(0x98).bytes("").bytes("").bytes(otherCode == rightCode ? "999999" : otherCode).data(), 0x8864)
                  .toHex(),
              accountsAnswer(0x98, LoopbackDeployment::ResultOldKeyCodeMismatch).toHex());
    EXPECT_EQ(feed(session, 0x0864, FrontPeerMessageBytes().i64(0x99).bytes("").bytes("").bytes(FrontPeerTotp::code(key, now())).data(), 0x8864)
                  .toHex(),
              accountsAnswer(0x99, 0).toHex());
    EXPECT_TRUE(deployment_.accounts().find(alice)->twoFactorKey.isEmpty());
    AccountsRawSession raw;
    ASSERT_TRUE(raw.open(deployment_));
    EXPECT_EQ(loginResult(raw.ask(0x0865, accountsPasswordLogin("alice", 0xa11ce, "new", ""), 0x8801)), 0u);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(LoopbackDeploymentAccountTest, DevicesAreListedAndARemovedOneIsSignedOutAndToldAtItsNextLogin)
{
    const QByteArray alice = LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice"));
    signedIn(QStringLiteral("alice"), 0xa11ce);
    FrontendConnection* second = signedIn(QStringLiteral("alice"), 0xb0b);
    FrontPeerSession* session = sessionOf(alice, 0xa11ce);
    ASSERT_NE(session, nullptr);
    ASSERT_NE(sessionOf(alice, 0xb0b), nullptr);

    const QList<LoopbackAccountDirectory::Account::Device> devices = deployment_.accounts().find(alice)->devices;
    ASSERT_EQ(devices.size(), 2);
    FrontPeerMessageBytes list;
    list.i64(0xA1).i64(0).i32(2);
    qint64 place = 0;
    for (const auto& device : devices) {
        const qint64 day = device.registeredMs / 86400000;
        list.i64(++place)
            .i64(device.hash)
            .bytes("Desk")
            .utcDateTime(2440588 + day, quint32(device.registeredMs % 86400000))
            .bytes("127.0.0.1")
            .i8(2);
    }
    EXPECT_EQ(devices.at(0).hash, 0xa11ce);
    EXPECT_EQ(feed(session, 0x0825, FrontPeerMessageBytes().i64(0xA1).data(), 0x8825).toHex(), list.data().toHex());
    // The current device renamed.
    EXPECT_EQ(feed(session, 0x0824, FrontPeerMessageBytes().i64(0xA6).bytes("Desk \xe2\x98\xba").data(), 0x8824).toHex(),
              accountsAnswer(0xA6, 0).toHex());
    EXPECT_EQ(deployment_.accounts().find(alice)->device(0xa11ce)->name, QByteArray("Desk \xe2\x98\xba"));
    EXPECT_EQ(deployment_.accounts().find(alice)->device(0xb0b)->name, QByteArray("Desk"));

    // Neither an unknown device nor the one asking can be removed.
    EXPECT_EQ(feed(session, 0x0826, FrontPeerMessageBytes().i64(0xA2).i64(0x1234).data(), 0x8826).toHex(),
              accountsAnswer(0xA2, LoopbackDeployment::ResultNoSuchDevice).toHex());
    EXPECT_EQ(feed(session, 0x0826, FrontPeerMessageBytes().i64(0xA3).i64(0xa11ce).data(), 0x8826).toHex(),
              accountsAnswer(0xA3, LoopbackDeployment::ResultNoSuchDevice).toHex());
    // The other one is: its session ends, and its next login is refused with
    // "device deleted", which it confirms with the bare packet.
    std::atomic<int> deleted{0};
    CrossThreadSlots answers;
    answers.connect(second, &FrontendConnectionInterface::callbackDeviceDeletedByUser, [&] { ++deleted; });
    EXPECT_EQ(feed(session, 0x0826, FrontPeerMessageBytes().i64(0xA4).i64(0xb0b).data(), 0x8826).toHex(),
              accountsAnswer(0xA4, 0).toHex());
    EXPECT_EQ(sessionOf(alice, 0xb0b), nullptr);
    EXPECT_EQ(deployment_.accounts().find(alice)->devices.size(), 1);
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return second->connectionState() == FrontendConnectionInterface::NotConnected; }));
    clients_.back()->onConnection([&] { second->connectToServer(); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return deleted.load() == 1 && deployment_.deletionConfirmations() == 1; }));
    EXPECT_EQ(sessionOf(alice, 0xb0b), nullptr);
    EXPECT_EQ(feed(session, 0x0825, FrontPeerMessageBytes().i64(0xA5).data(), 0x8825).mid(16, 4).toHex(),
              QByteArray("00000001"));
    // A bare packet with a body is no confirmation.
    feed(session, 0x0A27, "x", 0);
    EXPECT_EQ(deployment_.deletionConfirmations(), 1);
    EXPECT_EQ(deployment_.refusals(), QStringList{"0x0a27 refused: body of 1 bytes"});
}

TEST_F(LoopbackDeploymentAccountTest, ARenewedMessageServiceTokenIsOneTheServiceTakesForTheSessionsDevice)
{
    const QByteArray alice = LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice"));
    signedIn(QStringLiteral("alice"), 0xa11ce);
    FrontPeerSession* session = sessionOf(alice, 0xa11ce);
    ASSERT_NE(session, nullptr);
    const QByteArray answer = feed(session, 0x0B55, FrontPeerMessageBytes().i64(0xB5).data(), 0x8B55);
    FrontPeerCursor cursor(answer);
    EXPECT_EQ(cursor.u64(), 0xB5u);
    EXPECT_EQ(cursor.u64(), 0u);
    const QByteArray token = cursor.bytes();
    EXPECT_TRUE(cursor.atEnd());
    qint64 device = 0;
    const LoopbackAccountDirectory::Account* account = deployment_.accounts().findByToken(token, &device);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->loginHash, alice);
    EXPECT_EQ(device, 0xa11ce);
    // A body beyond the opaque is refused.
    feed(session, 0x0B55, FrontPeerMessageBytes().i64(0xB6).i8(1).data(), 0);
    EXPECT_EQ(deployment_.refusals().size(), 1);
}

// Announced once it signed in with its certificates: the other devices that
// ask for the account's certificates on the notice find its own among them.
TEST_F(LoopbackDeploymentAccountTest, ANewDeviceSignedInByPasswordIsAnnouncedToTheAccountsOtherDevices)
{
    const QByteArray alice = LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice"));
    signedIn(QStringLiteral("alice"), 0xa11ce);
    FrontPeerSession* session = sessionOf(alice, 0xa11ce);
    ASSERT_NE(session, nullptr);
    const int before = session->sent().size();
    AccountsRawSession raw;
    ASSERT_TRUE(raw.open(deployment_));
    ASSERT_EQ(loginResult(raw.ask(0x0865, accountsPasswordLogin("alice", 0x5e7, "pw", ""), 0x8801)), 0u);
    EXPECT_TRUE(deployment_.messageService()->storedServiceMessages().isEmpty());
    const int certificates = deployment_.accounts().find(alice)->loginCertificates.size();
    signedIn(QStringLiteral("alice"), 0x5e7);
    EXPECT_EQ(deployment_.accounts().find(alice)->loginCertificates.size(), certificates + 1);

    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(16);
    stream << QByteArray("Desk") << QByteArray("127.0.0.1") << QByteArray("Linux test") << qint64(0x5e7);
    ASSERT_EQ(deployment_.messageService()->storedServiceMessages().size(), 1);
    const LoopbackMessageService::StoredServiceMessage notice = deployment_.messageService()->storedServiceMessages().first();
    EXPECT_EQ(notice.chatId, 0);
    EXPECT_EQ(notice.senderId, LoopbackDeployment::deviceBotLoginHash().toHex());
    EXPECT_EQ(notice.receivers, QList<QByteArray>{alice.toHex()});
    // The service attributes: mask, type, sender, payload, chat, sender's id.
    EXPECT_EQ(notice.message.toHex(), FrontPeerMessageBytes()
                                          .i16(0x0196)
                                          .bytes("com.zorvek.service.newdeviceauthorized")
                                          .bytes(LoopbackDeployment::deviceBotLoginHash())
                                          .bytes(payload)
                                          .i64(0)
                                          .i64(notice.senderMessageId)
                                          .data()
                                          .toHex());
    // The other device hears of it over its connection.
    int announced = 0;
    for (int i = before; i < session->sent().size(); ++i)
        announced += session->sent().at(i).command == 0x085B ? 1 : 0;
    EXPECT_EQ(announced, 1);
    // A device the account knows signing in by password again is no news.
    AccountsRawSession again;
    ASSERT_TRUE(again.open(deployment_));
    ASSERT_EQ(loginResult(again.ask(0x0865, accountsPasswordLogin("alice", 0x5e7, "pw", ""), 0x8801)), 0u);
    EXPECT_EQ(deployment_.messageService()->storedServiceMessages().size(), 1);
}

TEST_F(LoopbackDeploymentAccountTest, ServiceNoticesOnDemandReachTheAccountsConnections)
{
    const QByteArray alice = LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice"));
    FrontendConnection* connection = signedIn(QStringLiteral("alice"), 0xa11ce);
    FrontPeerSession* session = sessionOf(alice, 0xa11ce);
    ASSERT_NE(session, nullptr);
    std::mutex mutex;
    QList<QByteArray> preempted;
    std::atomic<int> unsupported{0};
    QList<int> reauthorize;
    CrossThreadSlots answers;
    answers.connect(connection, &FrontendConnectionInterface::callbackConnectionPreempted, [&](const QByteArray& name) {
        std::lock_guard<std::mutex> lock(mutex);
        preempted << name;
    });
    answers.connect(connection, &FrontendConnectionInterface::callbackClientVersionNotSupported, [&] { ++unsupported; });
    answers.connect(connection, &FrontendConnectionInterface::callbackNeedRepeatAuthorization, [&](int reason) {
        std::lock_guard<std::mutex> lock(mutex);
        reauthorize << reason;
    });

    // Taken over: the name of the other device, as a byte array.
    deployment_.preemptConnections(alice, "Laptop");
    ASSERT_FALSE(session->sent().isEmpty());
    EXPECT_EQ(session->sent().last().command, 0x0827);
    EXPECT_EQ(session->sent().last().body.toHex(), FrontPeerMessageBytes().bytes("Laptop").data().toHex());
    ASSERT_TRUE(deploymentWaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return preempted == QList<QByteArray>{"Laptop"};
    }));

    // The client version refused: every login of the account is answered so.
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return connection->connectionState() == FrontendConnectionInterface::NotConnected; }));
    deployment_.setClientVersionRefused(alice, true);
    clients_.back()->onConnection([&] { connection->connectToServer(); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return unsupported.load() == 1; }));
    AccountsRawSession raw;
    ASSERT_TRUE(raw.open(deployment_));
    EXPECT_EQ(loginResult(raw.ask(0x0865, accountsPasswordLogin("alice", 0xa11ce, "pw", ""), 0x8801)),
              LoopbackDeployment::ResultClientVersionNotSupported);

    // The certificates forgotten: the next certificate login is refused with
    // "certificate not found", which asks for a repeat authorisation (21).
    deployment_.setClientVersionRefused(alice, false);
    deployment_.forgetCertificates(alice);
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return connection->connectionState() == FrontendConnectionInterface::NotConnected; }));
    clients_.back()->onConnection([&] { connection->connectToServer(); });
    ASSERT_TRUE(deploymentWaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return reauthorize == QList<int>{21};
    }));
    EXPECT_TRUE(deployment_.onlineSessions(alice).isEmpty());
}

TEST_F(LoopbackDeploymentAccountTest, HorizonsBroughtToADeviceAreTakenForTheAccountsChatsOnly)
{
    const QByteArray alice = LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice"));
    const QByteArray bob = deployment_.addAccount(QStringLiteral("bob"), QStringLiteral("pw")).loginHash;
    signedIn(QStringLiteral("alice"), 0xa11ce);
    FrontPeerSession* session = sessionOf(alice, 0xa11ce);
    ASSERT_NE(session, nullptr);
    // Alice's group with Bob: name, big and small avatar, members, properties,
    // her description.
    const QByteArray create =
        FrontPeerMessageBytes().bytes("Crew").bytes("").bytes("").i32(1).bytes(bob).bytes("").i64(0).bytes("").data();
    feed(session, 0x0B1A, FrontPeerPacket::envelopeBody(7, -1, create), 0x8B1A);
    ASSERT_EQ(deployment_.chatIds().size(), 1);
    const qint64 group = deployment_.chatIds().first();

    // Per chat: its id, the first message id, the first service message id
    // as a text (UTF-16). Chat 0, not on the server yet, is passed over.
    const QString first = QStringLiteral("00000000-0000-0001-0000-000000000002");
    const auto horizon = [&first](FrontPeerMessageBytes& bytes, qint64 chatId, qint64 messageId) -> FrontPeerMessageBytes& {
        return bytes.i64(chatId).i64(messageId).text(first);
    };
    FrontPeerMessageBytes taken;
    taken.i64(0xB1).i32(2);
    horizon(horizon(taken, group, 41), 0, 7);
    EXPECT_EQ(feed(session, 0x0869, taken.data(), 0x8869).toHex(), accountsAnswer(0xB1, 0).toHex());
    EXPECT_EQ(deployment_.horizons(alice, 0xa11ce), (QHash<qint64, qint64>{{group, 41}}));
    // A chat the account is not in: nothing of the request is taken.
    FrontPeerMessageBytes foreign;
    foreign.i64(0xB2).i32(2);
    horizon(horizon(foreign, group, 50), 4242, 1);
    EXPECT_EQ(feed(session, 0x0869, foreign.data(), 0x8869).toHex(),
              accountsAnswer(0xB2, LoopbackDeployment::ResultRefused).toHex());
    EXPECT_EQ(deployment_.horizons(alice, 0xa11ce), (QHash<qint64, qint64>{{group, 41}}));
    EXPECT_EQ(deployment_.refusals(), QStringList{"0x0869 refused: not a member of chat 4242"});
}
