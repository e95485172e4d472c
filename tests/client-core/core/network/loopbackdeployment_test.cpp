// The loopback deployment refuses what its real counterpart refuses: requests
// before sign-in, logins that do not read as the protocol lays them out, and
// bodies that do not fit their request (a bounded randomized run with a fixed
// seed), without losing the session it serves.

#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"
#include "peers/loopbackdeployment.h"
#include "support/deploymentclient.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSslSocket>

#include <mutex>

namespace {

class LoopbackDeploymentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(deployment_.start());
        deploymentPointClientAt(deployment_);
    }
    void TearDown() override
    {
        client_.reset();
        deploymentForgetClientSettings();
    }

    // A raw TLS client that trusts the deployment's CA and reads packets.
    void openRawSession()
    {
        QSslConfiguration configuration = raw_.sslConfiguration();
        configuration.setCaCertificates(QSslCertificate::fromData(deployment_.caPem(), QSsl::Pem));
        raw_.setSslConfiguration(configuration);
        QObject::connect(&raw_, &QSslSocket::readyRead, [this] {
            rawBuffer_ += raw_.readAll();
            rawPackets_ += FrontPeerPacket::unframe(&rawBuffer_);
        });
        raw_.connectToHostEncrypted(deployment_.host(), deployment_.frontPort());
        // The server shares this thread: wait with the event loop running.
        ASSERT_TRUE(deploymentWaitUntil([this] { return raw_.isEncrypted(); })) << raw_.errorString().toStdString();
        // The server speaks first: the nonce.
        ASSERT_TRUE(deploymentWaitUntil([this] { return !rawPackets_.isEmpty(); }));
        EXPECT_EQ(rawPackets_.first().command, 0x0814);
    }

    QList<FrontPeerPacket> rawWithCommand(quint16 command) const
    {
        QList<FrontPeerPacket> found;
        for (const FrontPeerPacket& packet : rawPackets_) {
            if (packet.command == command)
                found << packet;
        }
        return found;
    }

    LoopbackDeployment deployment_;
    CoreThreadPool pool_;
    std::unique_ptr<DeploymentClient> client_;
    QSslSocket raw_;
    QByteArray rawBuffer_;
    QList<FrontPeerPacket> rawPackets_;
};

TEST_F(LoopbackDeploymentTest, RequestsBeforeSignInAndUnreadableLoginsAreLoggedAndRefused)
{
    openRawSession();
    const QByteArray someone = LoopbackAccountDirectory::loginHashOf(QStringLiteral("someone@example.org"));
    raw_.write(FrontPeerPacket::frame(0x0B47, FrontPeerMessageBytes().i64(1).bytes(someone).data()));
    ASSERT_TRUE(deploymentWaitUntil([this] { return !deployment_.refusals().isEmpty(); }));
    EXPECT_EQ(deployment_.refusals().first(), "0x0b47 refused: session not signed in");

    // A password login cut inside its fields: refused with the server's code.
    raw_.write(FrontPeerPacket::frame(0x0865, QByteArray::fromHex("0000002a01")));
    ASSERT_TRUE(deploymentWaitUntil([this] { return !rawWithCommand(0x8801).isEmpty(); }));
    const QByteArray answer = rawWithCommand(0x8801).first().body;
    ASSERT_GE(answer.size(), 16);
    EXPECT_NE(answer.mid(8, 8), QByteArray(8, '\0'));
    ASSERT_EQ(deployment_.refusals().size(), 2);
    EXPECT_TRUE(deployment_.refusals().at(1).startsWith("0x0865 refused: body ends inside a field"))
        << deployment_.refusals().at(1).toStdString();
    // Nothing was ever signed in, and the request before it got no answer.
    EXPECT_TRUE(rawWithCommand(0x8B47).isEmpty());
}

TEST_F(LoopbackDeploymentTest, RandomBodiesOfEveryServedRequestAreRefusedWhileTheSessionGoesOn)
{
    const QByteArray alice = deployment_.addAccount(QStringLiteral("alice@example.org"), QStringLiteral("pw")).loginHash;
    const TestCertificateAuthority::Issued device = deployment_.certifyDevice(alice, 0xa11ce);
    client_ = std::make_unique<DeploymentClient>(pool_);
    ASSERT_TRUE(client_->initialize());
    const auto connection = client_->connection();
    client_->onConnection([&] {
        connection->prepareForCertLogin(0xa11ce, "Linux", "unique", "Desk", "alice@example.org", device.privateKeyPem,
                                        device.certificatePem);
        connection->connectToServer();
    });
    ASSERT_TRUE(deploymentWaitUntil([&] { return connection->state() == FrontendConnectionInterface::LoggedIn; }));
    ASSERT_EQ(deployment_.onlineSessions(alice).size(), 1);
    FrontPeerSession* session = deployment_.onlineSessions(alice).first();

    // Bodies that end inside their fields, or run past them, fed to the
    // deployment as if they had arrived on Alice's session.
    const quint16 commands[] = {0x0B47, 0x0C01, 0x0C03, 0x0C05, 0x0B2E, 0x0B1B, 0x0B16,
                                0x0B1C, 0x0B03, 0x0B07, 0x0B04, 0x0856, 0x0B48, 0x0B1A};
    QRandomGenerator random(8301);
    int fed = 0;
    for (quint16 command : commands) {
        for (int round = 0; round < 60; ++round) {
            QByteArray body(int(random.bounded(48)), '\0');
            for (char& c : body)
                c = char(random.bounded(256));
            FrontPeerPacket packet;
            packet.command = command;
            packet.body = body;
            deployment_.frontPeer()->script().onPacket(session, packet);
            ++fed;
        }
    }
    EXPECT_GT(deployment_.refusals().size(), fed / 2);
    // Random bytes never make a chat whose members are not accounts.
    for (qint64 id : deployment_.chatIds()) {
        for (const LoopbackDeployment::Member& member : deployment_.chat(id)->members)
            EXPECT_NE(deployment_.accounts().find(member.loginHash), nullptr);
    }
    // The session still serves a well-formed request.
    QList<quint64> results;
    std::mutex mutex;
    QObject receiver;
    QObject::connect(connection.get(), &FrontendConnectionInterface::callbackGetUserGroupChatsResult, &receiver,
                     [&](quint64, quint64 result, const QList<quint64>&) {
                         std::lock_guard<std::mutex> lock(mutex);
                         results << result;
                     },
                     Qt::DirectConnection);
    client_->onConnection([&] { connection->sendGetUserGroupChats(connection->nextOpaque()); });
    ASSERT_TRUE(deploymentWaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !results.isEmpty();
    }));
    EXPECT_EQ(results.first(), 0u);
}

}  // namespace
