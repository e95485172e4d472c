// Whole cores, each with its own profile and container, against the loopback
// deployment: password sign-in through the accounts controller, the stored
// certificate after a restart, and clients the deployment must keep out.
//
// Only one core is pointed at a foreign server at a time.

#include "support/e2eclient.h"
#include "peers/loopbackdeployment.h"

#include <QSslCertificate>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using CoreApi::SignInResult;

namespace {

class E2eSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(deployment_.start());
        deploymentPointClientAt(deployment_);
        alice_.name = QStringLiteral("A");
        alice_.login = QStringLiteral("alice");
        alice_.password = QStringLiteral("alice's password");
        bob_.name = QStringLiteral("B");
        bob_.login = QStringLiteral("bob");
        bob_.password = QStringLiteral("bob's password");
        deployment_.addAccount(alice_.login, alice_.password);
        deployment_.addAccount(bob_.login, bob_.password);
    }

    void TearDown() override
    {
        alice_.stopCore();
        bob_.stopCore();
        deploymentForgetClientSettings();
        setPinnedCaCertificateForTesting(LoopbackMessageService::trustedAuthority().certificatePem());
    }

    // The logins the deployment took for the account, by their commands.
    QList<quint16> loginCommands(const LoopbackDeployment& deployment, const QByteArray& loginHash) const
    {
        QList<quint16> commands;
        for (const FrontLoginResponder::Login& login : deployment.logins()->logins())
            if (login.fields.loginHash == loginHash)
                commands << login.command;
        return commands;
    }

    LoopbackDeployment deployment_;
    E2eClient alice_;
    E2eClient bob_;
};

}  // namespace

TEST_F(E2eSignInTest, PasswordSignInReachesTheFullSessionWithIssuedCertificatesAndARestartUsesTheStoredOne)
{
    ASSERT_TRUE(alice_.startCore());
    ASSERT_TRUE(bob_.startCore());
    EXPECT_FALSE(alice_.online());
    EXPECT_TRUE(alice_.storedLoginCertificate().isEmpty());

    // Both at once, each through its own accounts controller.
    std::atomic<int> aliceResult{-1};
    std::atomic<int> bobResult{-1};
    alice_.requestSignIn(&aliceResult);
    bob_.requestSignIn(&bobResult);
    ASSERT_TRUE(deploymentWaitUntil([&] { return aliceResult.load() != -1 && bobResult.load() != -1; }, 30000));
    EXPECT_EQ(aliceResult.load(), int(SignInResult::Ok));
    EXPECT_EQ(bobResult.load(), int(SignInResult::Ok));
    for (E2eClient* user : {&alice_, &bob_}) {
        ASSERT_TRUE(deploymentWaitUntil([&] { return user->online(); })) << user->name.toStdString();
        EXPECT_EQ(deployment_.onlineSessions(user->loginHash()).size(), 1) << user->name.toStdString();
        // A password login that had the keys certified, then the full session
        // with the new certificate.
        EXPECT_EQ(loginCommands(deployment_, user->loginHash()), (QList<quint16>{0x0865, 0x084A}));
    }

    ASSERT_EQ(deployment_.issuer()->requests().size(), 2);
    for (const FrontCertificateIssuer::Request& request : deployment_.issuer()->requests())
        EXPECT_TRUE(request.problems.isEmpty()) << request.problems.join("; ").toStdString();
    ASSERT_EQ(deployment_.issuer()->issued().size(), 2);
    const QSslCertificate ca(deployment_.caPem(), QSsl::Pem);
    for (E2eClient* user : {&alice_, &bob_}) {
        const QByteArray stored = user->storedLoginCertificate();
        const FrontCertificateIssuer::Issued* issued = nullptr;
        for (const FrontCertificateIssuer::Issued& candidate : deployment_.issuer()->issued())
            if (candidate.loginCertificatePem == stored)
                issued = &candidate;
        ASSERT_NE(issued, nullptr) << user->name.toStdString() << " stores a certificate the deployment did not issue";
        const QSslCertificate certificate(stored, QSsl::Pem);
        EXPECT_EQ(certificate.subjectInfo(QSslCertificate::CommonName),
                  QStringList(QString::fromLatin1(user->loginHash().toHex())));
        EXPECT_EQ(certificate.issuerInfo(QSslCertificate::CommonName), ca.subjectInfo(QSslCertificate::CommonName));
        EXPECT_EQ(certificate.serialNumber().replace(':', "").toULongLong(nullptr, 16), issued->loginSerial);
        EXPECT_EQ(deployment_.accounts().find(user->loginHash())->loginSerials, QList<quint64>({issued->loginSerial}));
        // The full session was opened with that certificate, signed with the
        // key the client made for its request.
        for (const FrontLoginResponder::Login& login : deployment_.logins()->logins()) {
            if (login.fields.loginHash != user->loginHash() || login.command != 0x084A)
                continue;
            EXPECT_EQ(quint64(login.fields.loginCertId), issued->loginSerial);
            EXPECT_TRUE(login.signature.issuedHere);
            EXPECT_TRUE(login.signature.signatureValid);
        }
    }
    const QByteArray aliceCertificate = alice_.storedLoginCertificate();
    EXPECT_NE(aliceCertificate, bob_.storedLoginCertificate());

    // A's core restarted on its profile signs in with what it stored: one
    // certificate login whose signature the deployment checks, no password
    // and no new certificate.
    alice_.stopCore();
    ASSERT_TRUE(deploymentWaitUntil([&] { return deployment_.onlineSessions(alice_.loginHash()).isEmpty(); }));
    ASSERT_TRUE(alice_.startCore());
    ASSERT_TRUE(deploymentWaitUntil([&] { return alice_.online(); }, 30000));
    EXPECT_EQ(deployment_.onlineSessions(alice_.loginHash()).size(), 1);
    EXPECT_EQ(loginCommands(deployment_, alice_.loginHash()), (QList<quint16>{0x0865, 0x084A, 0x084A}));
    EXPECT_TRUE(deployment_.logins()->logins().last().signature.signatureValid);
    EXPECT_EQ(deployment_.issuer()->issued().size(), 2);
    EXPECT_EQ(alice_.storedLoginCertificate(), aliceCertificate);
    EXPECT_TRUE(bob_.online());
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(E2eSignInTest, ACertificateAnotherAuthorityIssuedNeverReachesTheFullSession)
{
    // A signs in with its password at a server of another authority, which
    // certifies its keys; then its core is pointed at the deployment.
    const TestCertificateAuthority foreignCa(QStringLiteral("Foreign e2e CA"));
    LoopbackDeployment foreign(foreignCa);
    ASSERT_TRUE(foreign.start());
    foreign.addAccount(alice_.login, alice_.password);
    deploymentPointClientAt(foreign);
    ASSERT_TRUE(alice_.startCore());
    std::atomic<int> result{-1};
    alice_.requestSignIn(&result);
    ASSERT_TRUE(deploymentWaitUntil([&] { return result.load() != -1; }, 30000));
    ASSERT_EQ(result.load(), int(SignInResult::Ok));
    ASSERT_TRUE(deploymentWaitUntil([&] { return alice_.online(); }));
    const QByteArray foreignCertificate = alice_.storedLoginCertificate();
    ASSERT_EQ(QSslCertificate(foreignCertificate, QSsl::Pem).issuerInfo(QSslCertificate::CommonName),
              QStringList(QStringLiteral("Foreign e2e CA")));
    alice_.stopCore();

    deploymentPointClientAt(deployment_);
    ASSERT_TRUE(alice_.startCore());
    ASSERT_TRUE(deploymentWaitUntil([&] { return !loginCommands(deployment_, alice_.loginHash()).isEmpty(); }, 30000));
    // The certificate login is answered at once; the client then stays out.
    ASSERT_TRUE(deploymentWaitUntil([&] { return alice_.frontDisconnected(); }, 30000));
    EXPECT_FALSE(alice_.online());
    EXPECT_TRUE(deployment_.onlineSessions(alice_.loginHash()).isEmpty());
    EXPECT_EQ(loginCommands(deployment_, alice_.loginHash()).value(0), 0x084A);
    EXPECT_TRUE(deployment_.issuer()->issued().isEmpty());
    EXPECT_TRUE(deployment_.accounts().find(alice_.loginHash())->loginSerials.isEmpty());
}

TEST_F(E2eSignInTest, AClientPinningAnotherAuthorityNeverReachesTheFullSession)
{
    const TestCertificateAuthority otherCa(QStringLiteral("Other e2e CA"));
    setPinnedCaCertificateForTesting(otherCa.certificatePem());
    ASSERT_TRUE(alice_.startCore());
    std::atomic<int> result{-1};
    alice_.requestSignIn(&result);
    // The deployment's server certificate does not chain to the pinned CA:
    // the client drops each handshake, tries again, and no login ever
    // reaches the deployment.
    const auto refusedHandshakes = [this] {
        int count = 0;
        for (const FrontPeerSession* session : deployment_.frontPeer()->sessions())
            if (session->isClosed() && !session->isEncrypted())
                ++count;
        return count;
    };
    ASSERT_TRUE(deploymentWaitUntil([&] { return refusedHandshakes() >= 2; }, 30000));
    for (const FrontPeerSession* session : deployment_.frontPeer()->sessions())
        EXPECT_FALSE(session->isEncrypted());
    EXPECT_EQ(result.load(), -1);
    EXPECT_FALSE(alice_.online());
    EXPECT_TRUE(deployment_.logins()->logins().isEmpty());
    EXPECT_TRUE(deployment_.onlineSessions(alice_.loginHash()).isEmpty());
    EXPECT_TRUE(deployment_.issuer()->issued().isEmpty());
    EXPECT_TRUE(alice_.storedLoginCertificate().isEmpty());
}
