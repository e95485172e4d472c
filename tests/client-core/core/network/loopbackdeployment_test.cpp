// The loopback deployment refuses what its real counterpart refuses: requests
// before sign-in, logins that do not read as the protocol lays them out, and
// bodies that do not fit their request (a bounded randomized run with a fixed
// seed), without losing the session it serves. The making of a group, its
// membership changes and changes of the chat as a whole reach its members as
// the group's notices, and a sign-in hears of the chats whose notices have
// not reached the device. An account away reaches nothing.

#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"
#include "peers/loopbackdeployment.h"
#include "peers/loopbackdeploymentstate.h"
#include "support/crossthreadslots.h"
#include "support/deploymentclient.h"
#include "support/deploymentnotices.h"
#include "support/deploymentrandombodies.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTemporaryDir>

#include <functional>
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

    // A client of the account (made when missing) signed in with a device
    // certified beforehand; `before` runs on the connection's thread first.
    std::unique_ptr<DeploymentClient> signedInClient(const QString& login, qint64 deviceHash,
                                                     const std::function<void(FrontendConnection&)>& before = {})
    {
        QByteArray hash = LoopbackAccountDirectory::loginHashOf(login);
        if (!deployment_.accounts().find(hash))
            hash = deployment_.addAccount(login, QStringLiteral("pw")).loginHash;
        const TestCertificateAuthority::Issued device = deployment_.certifyDevice(hash, deviceHash);
        auto client = std::make_unique<DeploymentClient>(pool_);
        EXPECT_TRUE(client->initialize());
        const auto connection = client->connection();
        client->onConnection([&] {
            if (before)
                before(*connection);
            connection->prepareForCertLogin(deviceHash, "Linux", "unique", "Desk", login.toUtf8(), device.privateKeyPem,
                                            device.certificatePem);
            connection->connectToServer();
        });
        EXPECT_TRUE(deploymentWaitUntil([&] { return connection->state() == FrontendConnectionInterface::LoggedIn; }));
        return client;
    }

    // Sends one request of the client's under a fresh opaque and waits for
    // the answer `signal` brings: its result code, the opaque checked to be
    // the request's.
    quint64 resultOf(DeploymentClient& client, void (FrontendConnectionInterface::*signal)(quint64, quint64),
                     const std::function<void(FrontendConnection&, quint64)>& send)
    {
        std::mutex mutex;
        QList<QPair<quint64, quint64>> answers;
        CrossThreadSlots answering;
        const auto connection = client.connection();
        answering.connect(connection.get(), signal, [&](quint64 opaque, quint64 result) {
            std::lock_guard<std::mutex> lock(mutex);
            answers.append({opaque, result});
        });
        quint64 opaque = 0;
        client.onConnection([&] {
            opaque = connection->nextOpaque();
            send(*connection, opaque);
        });
        EXPECT_TRUE(deploymentWaitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !answers.isEmpty();
        }));
        answering.close();
        std::lock_guard<std::mutex> lock(mutex);
        if (answers.isEmpty())
            return 0;
        EXPECT_EQ(answers.first().first, opaque);
        return answers.first().second;
    }

    // Feeds a request to the deployment as if it had come on the account's session.
    void feed(const QByteArray& loginHash, quint16 command, const QByteArray& body)
    {
        ASSERT_FALSE(deployment_.onlineSessions(loginHash).isEmpty());
        FrontPeerPacket packet;
        packet.command = command;
        packet.body = body;
        deployment_.frontPeer()->script().onPacket(deployment_.onlineSessions(loginHash).first(), packet);
    }

    // The user makes a group as the client asks for it (name, big and small
    // avatar, the members with their descriptions, the properties, the
    // creator's description); the new chat's id.
    qint64 createGroup(const QByteArray& creator, const QByteArray& name,
                       const QList<QPair<QByteArray, QByteArray>>& members, const QByteArray& big = {},
                       const QByteArray& small = {})
    {
        FrontPeerMessageBytes create;
        create.bytes(name).bytes(big).bytes(small).i32(members.size());
        for (const auto& member : members)
            create.bytes(member.first).bytes(member.second);
        create.i64(0).bytes(QByteArray());
        feed(creator, 0x0B1A, FrontPeerPacket::envelopeBody(7, -1, create.data()));
        return deployment_.chatIds().isEmpty() ? 0 : deployment_.chatIds().last();
    }

    // Alice and Bob signed in, each connection's notices recorded; Carol an
    // account only.
    struct Crew
    {
        std::unique_ptr<DeploymentClient> alice;
        std::unique_ptr<DeploymentClient> bob;
        QByteArray aliceHash;
        QByteArray bobHash;
        QByteArray carolHash;
        DeploymentNotices atAlice;
        DeploymentNotices atBob;
    };
    void signInCrew(Crew* crew)
    {
        crew->alice = signedInClient(QStringLiteral("alice@example.org"), 0xa11ce);
        crew->bob = signedInClient(QStringLiteral("bob@example.org"), 0xb0b);
        crew->aliceHash = LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice@example.org"));
        crew->bobHash = LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob@example.org"));
        crew->carolHash = deployment_.addAccount(QStringLiteral("carol@example.org"), QStringLiteral("pw")).loginHash;
        crew->atAlice.listen(crew->alice->connection().get());
        crew->atBob.listen(crew->bob->connection().get());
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

TEST_F(LoopbackDeploymentTest, AnAccountAwayIsDroppedAndItsLoginsClosedUnansweredUntilItIsBack)
{
    const QByteArray dana = deployment_.addAccount(QStringLiteral("dana@example.org"), QStringLiteral("pw")).loginHash;
    const QByteArray erin = deployment_.addAccount(QStringLiteral("erin@example.org"), QStringLiteral("pw")).loginHash;
    client_ = signedInClient(QStringLiteral("dana@example.org"), 0xda4a);
    const std::unique_ptr<DeploymentClient> other = signedInClient(QStringLiteral("erin@example.org"), 0xe814);
    const auto connection = client_->connection();
    ASSERT_EQ(deployment_.onlineSessions(dana).size(), 1);
    const auto reconnect = [&] {
        ASSERT_TRUE(deploymentWaitUntil(
            [&] { return connection->connectionState() == FrontendConnectionInterface::NotConnected; }));
        client_->onConnection([&] { connection->connectToServer(); });
    };

    deployment_.setAway(dana, true);
    ASSERT_NO_FATAL_FAILURE(reconnect());
    // The certificate login arrives and its session is closed without an answer.
    FrontPeerSession* attempt = nullptr;
    ASSERT_TRUE(deploymentWaitUntil([&] {
        attempt = deployment_.frontPeer()->lastSession();
        return attempt && !attempt->receivedWithCommand(0x084A).isEmpty() && attempt->isClosed();
    }));
    EXPECT_NE(connection->state(), FrontendConnectionInterface::LoggedIn);
    EXPECT_TRUE(deployment_.onlineSessions(dana).isEmpty());
    // Another account is not affected.
    EXPECT_EQ(deployment_.onlineSessions(erin).size(), 1);
    EXPECT_EQ(other->connection()->state(), FrontendConnectionInterface::LoggedIn);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();

    deployment_.setAway(dana, false);
    ASSERT_NO_FATAL_FAILURE(reconnect());
    ASSERT_TRUE(deploymentWaitUntil([&] { return connection->state() == FrontendConnectionInterface::LoggedIn; }));
    EXPECT_EQ(deployment_.onlineSessions(dana).size(), 1);
}

// What a client sent on its session before the account went away, and what
// the session still held when the deployment closed it, is not served: a
// server reads nothing more of a connection it has closed.
TEST_F(LoopbackDeploymentTest, RequestsReadAfterTheAccountWentAwayAreNotServed)
{
    const QByteArray dana = deployment_.addAccount(QStringLiteral("dana@example.org"), QStringLiteral("pw")).loginHash;
    client_ = signedInClient(QStringLiteral("dana@example.org"), 0xda4a);
    const auto connection = client_->connection();
    FrontPeerSession* session = deployment_.onlineSessions(dana).value(0);
    ASSERT_TRUE(session);
    // The account goes away right after the deployment has served the device
    // list, with the read pointer sent behind it already in the session.
    FrontServerPeer::Script script = deployment_.frontPeer()->script();
    const auto serve = script.onPacket;
    script.onPacket = [this, dana, serve](FrontPeerSession* on, const FrontPeerPacket& packet) {
        serve(on, packet);
        if (packet.command == 0x0825)
            deployment_.setAway(dana, true);
    };
    deployment_.frontPeer()->setScript(script);
    client_->onConnection([&] {
        connection->sendGetDeviceList(connection->nextOpaque());
        connection->updateChatLastReadPtr(connection->nextOpaque(), 7, 70);
    });
    ASSERT_TRUE(deploymentWaitUntil([&] { return session->isClosed(); }));
    // The client wrote both before the deployment, on this thread, read
    // either: the pointer was in the session when it closed, and is seen
    // there, unserved.
    EXPECT_EQ(session->receivedWithCommand(0x0825).size(), 1);
    EXPECT_EQ(session->receivedWithCommand(0x0856).size(), 1);
    ASSERT_EQ(session->unserved().size(), 1);
    EXPECT_EQ(session->unserved().first().command, 0x0856);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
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
    const quint16 commands[] = {0x0B47, 0x0C01, 0x0C03, 0x0C05, 0x0B2E, 0x0B1B, 0x0B16, 0x0B1C,
                                0x0B03, 0x0B05, 0x0B07, 0x0B04, 0x0856, 0x0B48, 0x0B1A, 0x0B10,
                                0x0B18, 0x0861, 0x0B0B, 0x0B15, 0x0C0A, 0x086B, 0x0914, 0x0915,
                                0x0916, 0x0917, 0x0918};
    QRandomGenerator random(8301);
    int fed = 0;
    for (quint16 command : commands)
        fed += deploymentFeedRandomBodies(deployment_, session, command, 60, 48, random);
    EXPECT_GT(deployment_.refusals().size(), fed / 2);
    // Random bytes never make a chat whose members are not accounts.
    for (qint64 id : deployment_.chatIds()) {
        for (const LoopbackDeployment::Member& member : deployment_.chat(id)->members)
            EXPECT_NE(deployment_.accounts().find(member.loginHash), nullptr);
    }
    // The session still serves a well-formed request.
    QList<quint64> results;
    std::mutex mutex;
    CrossThreadSlots answers;
    answers.connect(connection.get(), &FrontendConnectionInterface::callbackGetUserGroupChatsResult,
                    [&](quint64, quint64 result, const QList<quint64>&) {
                        std::lock_guard<std::mutex> lock(mutex);
                        results << result;
                    });
    client_->onConnection([&] { connection->sendGetUserGroupChats(connection->nextOpaque()); });
    ASSERT_TRUE(deploymentWaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !results.isEmpty();
    }));
    EXPECT_EQ(results.first(), 0u);
}

// A payload of the group's notices, written field by field in a version-16 stream.
template <typename... Fields>
QByteArray loopbackNoticePayload(const Fields&... fields)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(16);
    (void)std::initializer_list<int>{(s << fields, 0)...};
    return bytes;
}

// The service attributes of a notice as the message service lays them out:
// the presence mask, then the type (bit 1), the sender (2), the payload (4),
// the chat (7) and the sender's message id (8), in a version-16 stream.
QByteArray loopbackNoticeAttributes(const QByteArray& type, const QByteArray& sender, const QByteArray& payload,
                                    qint64 chatId, qint64 senderMessageId)
{
    return loopbackNoticePayload(qint16(0x0196), type, sender, payload, chatId, senderMessageId);
}

TEST_F(LoopbackDeploymentTest, MembershipChangesReachTheOtherMembersAsTheGroupsNotices)
{
    Crew crew;
    ASSERT_NO_FATAL_FAILURE(signInCrew(&crew));
    auto& [alice, bob, aliceHash, bobHash, carolHash, atAlice, atBob] = crew;

    // Alice makes a group with Bob: he hears of the whole chat from her, she
    // an administrator who has accepted, he a member yet to. She hears the
    // same notice: the chat's making is in her history too.
    const qint64 group = createGroup(aliceHash, "Crew", {{bobHash, "deck"}});
    ASSERT_EQ(deployment_.chatIds().size(), 1);
    ASSERT_TRUE(deploymentWaitUntil([&] { return atBob.size() == 1 && atAlice.size() == 1; }));
    EXPECT_EQ(atAlice.at(0).second.serviceMessageId, atBob.at(0).second.serviceMessageId);
    EXPECT_EQ(atAlice.at(0).second.serializedMessageData, atBob.at(0).second.serializedMessageData);
    {
        const auto notice = atBob.at(0);
        EXPECT_EQ(notice.first, group);
        EXPECT_EQ(notice.second.senderLoginHash, aliceHash);
        QByteArray payload;
        QDataStream p(&payload, QIODevice::WriteOnly);
        p.setVersion(16);
        p << aliceHash << group << QStringLiteral("Crew") << QByteArray() << qint32(2) << aliceHash << qint8(3)
          << QByteArray() << bobHash << qint8(0) << QByteArray("deck") << qint64(0) << QByteArray() << QByteArray();
        EXPECT_EQ(notice.second.serializedMessageData.toHex(),
                  loopbackNoticeAttributes("com.zorvek.service.groupchat.created.v4", aliceHash, payload, group,
                                           notice.second.senderDeviceHash)
                      .toHex());
    }

    // Bob is no administrator: his member update changes nothing.
    const QByteArray addCarol =
        FrontPeerMessageBytes().i64(9).i64(group).i32(1).bytes(carolHash).bytes("cook").i32(0).data();
    ASSERT_NO_FATAL_FAILURE(feed(bobHash, 0x0B05, addCarol));
    EXPECT_EQ(deployment_.chat(group)->member(carolHash), nullptr);
    EXPECT_EQ(deployment_.waitingFor(carolHash), 0);

    // Alice adds Carol, who is away: Bob hears of it at once, and so does
    // Alice, who keeps it in her history; Carol's notice waits.
    ASSERT_NO_FATAL_FAILURE(feed(aliceHash, 0x0B05, addCarol));
    ASSERT_NE(deployment_.chat(group)->member(carolHash), nullptr);
    ASSERT_TRUE(deploymentWaitUntil([&] { return atBob.size() > 1; }));
    EXPECT_EQ(deployment_.waitingFor(carolHash), 1);
    {
        const auto notice = atBob.at(1);
        EXPECT_EQ(notice.first, group);
        const GetChatMessagesRawResult::MessageData& m = notice.second;
        EXPECT_FALSE(m.secretChat);
        EXPECT_EQ(m.senderLoginHash, aliceHash);
        // The text form of a service-message id: 8-4-4-4-12 hex digits.
        EXPECT_EQ(m.serviceMessageId.size(), 36);
        EXPECT_EQ(m.serviceMessageId.count('-'), 4);
        EXPECT_EQ(m.serviceMessageId.at(8), '-');
        QByteArray payload;
        QDataStream p(&payload, QIODevice::WriteOnly);
        p.setVersion(16);
        p << aliceHash << group << carolHash << QByteArray("cook");
        EXPECT_EQ(m.serializedMessageData.toHex(),
                  loopbackNoticeAttributes("com.zorvek.service.groupchat.useradded.v2", aliceHash, payload, group,
                                           m.senderDeviceHash)
                      .toHex());
    }
    ASSERT_TRUE(deploymentWaitUntil([&] { return atAlice.size() == 2; }));
    EXPECT_EQ(atAlice.at(1).second.serviceMessageId, atBob.at(1).second.serviceMessageId);
    EXPECT_EQ(atAlice.at(1).second.serializedMessageData, atBob.at(1).second.serializedMessageData);

    // Bob leaves: Alice hears of it, and the notice names Bob and no device.
    ASSERT_NO_FATAL_FAILURE(feed(bobHash, 0x0B07, FrontPeerMessageBytes().i64(11).i64(group).data()));
    ASSERT_EQ(deployment_.chat(group)->member(bobHash), nullptr);
    ASSERT_TRUE(deploymentWaitUntil([&] { return atAlice.size() > 2; }));
    EXPECT_EQ(deployment_.waitingFor(carolHash), 2);
    {
        const GetChatMessagesRawResult::MessageData m = atAlice.at(2).second;
        QByteArray payload;
        QDataStream p(&payload, QIODevice::WriteOnly);
        p.setVersion(16);
        p << bobHash << group << qint64(0);
        EXPECT_EQ(m.serializedMessageData.toHex(),
                  loopbackNoticeAttributes("com.zorvek.service.groupchat.userexit.v2", bobHash, payload, group,
                                           m.senderDeviceHash)
                      .toHex());
        EXPECT_NE(m.serviceMessageId, atBob.at(1).second.serviceMessageId);
        EXPECT_NE(m.senderDeviceHash, atBob.at(1).second.senderDeviceHash);
    }
    EXPECT_EQ(atBob.size(), 2);
    EXPECT_EQ(deployment_.refusals().size(), 1) << deployment_.refusals().join("\n").toStdString();
}

// A device that has just left a group may still ask for its picture: the
// answer says the group is not the user's, (0x40000002, 27), and it is no
// refusal.
TEST_F(LoopbackDeploymentTest, AGroupsPictureGoesToItsMembersAndOthersHearItIsNotTheirs)
{
    Crew crew;
    ASSERT_NO_FATAL_FAILURE(signInCrew(&crew));
    auto& [alice, bob, aliceHash, bobHash, carolHash, atAlice, atBob] = crew;
    const qint64 withBob = createGroup(aliceHash, "Crew", {{bobHash, {}}}, "big", "small");
    const qint64 withoutBob = createGroup(aliceHash, "Others", {{carolHash, {}}}, "other big", "other small");
    struct Answer
    {
        quint64 opaque;
        quint64 result;
        qint64 group;
        QByteArray picture;
    };
    QList<Answer> answers;
    std::mutex mutex;
    const auto connection = bob->connection();
    CrossThreadSlots answering;
    answering.connect(connection.get(), &FrontendConnectionInterface::callbackGetGroupAvatarV2Result,
                      [&](quint64 opaque, quint64 result, qint64 group, const QByteArray& picture) {
                          std::lock_guard<std::mutex> lock(mutex);
                          answers.append({opaque, result, group, picture});
                      });
    const struct
    {
        qint64 group;
        quint64 result;
        QByteArray picture;
    } cases[] = {{withBob, 0, "big"}, {withoutBob, 0x400000020000001Bull, {}}};
    for (const auto& c : cases) {
        quint64 opaque = 0;
        bob->onConnection([&] {
            opaque = connection->nextOpaque();
            connection->sendGetGroupAvatarV2(opaque, c.group);
        });
        ASSERT_TRUE(deploymentWaitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !answers.isEmpty();
        })) << c.group;
        std::lock_guard<std::mutex> lock(mutex);
        const Answer answer = answers.takeFirst();
        EXPECT_EQ(answer.opaque, opaque);
        EXPECT_EQ(answer.result, c.result) << c.group;
        EXPECT_EQ(answer.group, c.group);
        EXPECT_EQ(answer.picture, c.picture) << c.group;
    }
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A mute is kept for a member of the group only: asked for by another, it
// is refused as the real server refuses it (0x40000002:41).
TEST_F(LoopbackDeploymentTest, AGroupsMuteIsAMembersOwnAndRefusedToOthers)
{
    Crew crew;
    ASSERT_NO_FATAL_FAILURE(signInCrew(&crew));
    auto& [alice, bob, aliceHash, bobHash, carolHash, atAlice, atBob] = crew;
    const qint64 withBob = createGroup(aliceHash, "Crew", {{bobHash, {}}});
    const qint64 withoutBob = createGroup(aliceHash, "Others", {{carolHash, {}}});
    const struct
    {
        const char* what;
        qint64 group;
        quint64 result;
        bool mutedThere;
    } cases[] = {
        {"his group", withBob, 0, true},
        {"a group he is not in", withoutBob, 0x4000000200000029ull, false},
        {"a group that never was", withoutBob + 1000, 0x4000000200000029ull, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(resultOf(*bob, &FrontendConnectionInterface::callbackSetGroupChatMuteResult,
                           [&](FrontendConnection& connection, quint64 opaque) {
                               connection.sendSetGroupChatMute(opaque, c.group, true);
                           }),
                  c.result);
        const LoopbackDeployment::Chat* chat = deployment_.chat(c.group);
        const LoopbackDeployment::Member* member = chat ? chat->member(bobHash) : nullptr;
        EXPECT_EQ(member && member->muted, c.mutedThere);
    }
    // Bob's was muted; the two refused are logged as refusals.
    EXPECT_FALSE(deployment_.chat(withoutBob)->member(carolHash)->muted);
    EXPECT_EQ(deployment_.refusals().size(), 2) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(LoopbackDeploymentTest, ChangesOfTheChatAsAWholeReachTheOtherMembersAsTheGroupsNotices)
{
    Crew crew;
    ASSERT_NO_FATAL_FAILURE(signInCrew(&crew));
    auto& [alice, bob, aliceHash, bobHash, carolHash, atAlice, atBob] = crew;
    const qint64 group = createGroup(aliceHash, "Crew", {{bobHash, {}}, {carolHash, {}}}, "big", "small");
    ASSERT_EQ(deployment_.chatIds().size(), 1);
    // Those she added have yet to accept; she made it and has.
    EXPECT_TRUE(deployment_.chat(group)->member(aliceHash)->accepted);
    EXPECT_FALSE(deployment_.chat(group)->member(bobHash)->accepted);
    EXPECT_EQ(deployment_.chat(group)->smallImage, QByteArray("small"));
    // Bob and Alice hear of the chat, Carol's notice of it waits.
    ASSERT_TRUE(deploymentWaitUntil([&] { return atBob.size() == 1 && atAlice.size() == 1; }));
    EXPECT_EQ(deployment_.waitingFor(carolHash), 1);

    // Bob accepts: every member hears it from him, Bob too, with nothing in it.
    ASSERT_NO_FATAL_FAILURE(feed(bobHash, 0x0B15, FrontPeerMessageBytes().i64(3).i64(group).data()));
    EXPECT_TRUE(deployment_.chat(group)->member(bobHash)->accepted);
    ASSERT_TRUE(deploymentWaitUntil([&] { return atAlice.size() == 2 && atBob.size() == 2; }));
    for (const auto& heardBy : {atAlice.at(1), atBob.at(1)}) {
        EXPECT_EQ(heardBy.first, group);
        EXPECT_EQ(heardBy.second.senderLoginHash, bobHash);
        EXPECT_EQ(heardBy.second.serializedMessageData.toHex(),
                  loopbackNoticeAttributes("com.zorvek.service.groupchat.accepted", bobHash, QByteArray(), group,
                                           heardBy.second.senderDeviceHash)
                      .toHex());
    }
    EXPECT_EQ(atBob.at(1).second.serviceMessageId, atAlice.at(1).second.serviceMessageId);
    EXPECT_EQ(deployment_.waitingFor(carolHash), 2);

    // Bob is no administrator: his rename changes nothing and nobody hears of it.
    ASSERT_NO_FATAL_FAILURE(feed(bobHash, 0x0B10, FrontPeerMessageBytes().i64(4).i64(group).bytes("Mutiny").data()));
    EXPECT_EQ(deployment_.chat(group)->name, QByteArray("Crew"));

    // Each change of Alice's reaches Bob (and Carol, away) from her, and her
    // own devices, but the deletion for all: the chat is gone there already.
    const QByteArray name("Cr\xc3\xa9w \xe2\x98\xba");
    const struct
    {
        const char* what;
        quint16 command;
        QByteArray body;
        QByteArray type;
        QByteArray payload;
    } changes[] = {
        {"rename", 0x0B10, FrontPeerMessageBytes().i64(11).i64(group).bytes(name).data(),
         "com.zorvek.service.groupchat.namechanged.v2", loopbackNoticePayload(aliceHash, group, name)},
        {"avatar", 0x0B0B,
         FrontPeerPacket::envelopeBody(12, -1, FrontPeerMessageBytes().i64(group).bytes("BIG").bytes("SMALL").data()),
         "com.zorvek.service.groupchat.avatarchanged.v2", loopbackNoticePayload(aliceHash, group, QByteArray("SMALL"))},
        // The members who are no administrators with their flags: Carol has
        // yet to accept (0).
        {"made administrator", 0x0B18, FrontPeerMessageBytes().i64(13).i64(group).bytes(bobHash).i8(1).data(),
         "com.zorvek.service.groupchat.admin.assigned",
         loopbackNoticePayload(bobHash, group, quint32(1), carolHash, quint8(0))},
        {"unmade", 0x0B18, FrontPeerMessageBytes().i64(14).i64(group).bytes(bobHash).i8(0).data(),
         "com.zorvek.service.groupchat.admin.unassigned", loopbackNoticePayload(bobHash, group)},
        {"closed", 0x0B04, FrontPeerMessageBytes().i64(15).i64(group).data(), "com.zorvek.service.groupchat.closed.v2",
         loopbackNoticePayload(aliceHash, group)},
        {"deleted for all", 0x0861, FrontPeerMessageBytes().i64(16).i64(group).data(),
         "com.zorvek.service.groupchat.deletedbyadmin", loopbackNoticePayload(group, QByteArray())},
    };
    // Alice and Bob have heard two notices (the making, his joining), Carol's wait.
    int heard = 1;
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        ASSERT_NO_FATAL_FAILURE(feed(aliceHash, change.command, change.body));
        ++heard;
        ASSERT_TRUE(deploymentWaitUntil([&] { return atBob.size() == heard + 1; }));
        const auto notice = atBob.at(heard);
        EXPECT_EQ(notice.first, group);
        EXPECT_EQ(notice.second.senderLoginHash, aliceHash);
        EXPECT_FALSE(notice.second.secretChat);
        EXPECT_EQ(notice.second.serializedMessageData.toHex(),
                  loopbackNoticeAttributes(change.type, aliceHash, change.payload, group, notice.second.senderDeviceHash)
                      .toHex());
        EXPECT_EQ(deployment_.waitingFor(carolHash), 1 + heard);
        if (change.command != 0x0861) {
            ASSERT_TRUE(deploymentWaitUntil([&] { return atAlice.size() == heard + 1; }));
            EXPECT_EQ(atAlice.at(heard).second.serviceMessageId, notice.second.serviceMessageId);
        }
    }
    // The making, Bob's acceptance and each change but the deletion.
    EXPECT_EQ(atAlice.size(), heard);
    // Deleted for all, the chat is gone from the server.
    EXPECT_EQ(deployment_.chat(group), nullptr);

    // Asked for a group that is gone, or never was, the server answers that
    // it is none of the user's (0x40000002:27), and that is no refusal.
    std::mutex mutex;
    QList<QPair<quint64, qint64>> answers;
    CrossThreadSlots answering;
    answering.connect(bob->connection().get(), &FrontendConnectionInterface::callbackGetGroupChatV4Result,
                      [&](quint64, quint64 result, qint64 groupId, const GetGroupChatResultParamsV4&) {
                          std::lock_guard<std::mutex> lock(mutex);
                          answers.append({result, groupId});
                      });
    const qint64 asked[] = {group, group + 1000};
    for (qint64 chatId : asked) {
        const auto connection = bob->connection();
        bob->onConnection([&] { connection->sendGetGroupChatV4(connection->nextOpaque(), chatId); });
    }
    ASSERT_TRUE(deploymentWaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return answers.size() == 2;
    }));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(answers.at(i).first, 0x400000020000001Bull);
        EXPECT_EQ(answers.at(i).second, asked[i]);
    }
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A member's own deletion of a group, and that of one its administrator
// removed (who keeps it to read), reach the user's other devices alone.
TEST_F(LoopbackDeploymentTest, AGroupDeletedForItselfOnOneDeviceIsDeletedOnTheAccountsOthers)
{
    Crew crew;
    ASSERT_NO_FATAL_FAILURE(signInCrew(&crew));
    auto& [alice, bob, aliceHash, bobHash, carolHash, atAlice, atBob] = crew;
    DeploymentNotices atAliceElsewhere;
    auto aliceElsewhere = signedInClient(QStringLiteral("alice@example.org"), 0xa11ce2);
    atAliceElsewhere.listen(aliceElsewhere->connection().get());
    std::mutex mutex;
    QList<quint64> results;
    CrossThreadSlots answers;
    answers.connect(alice->connection().get(), &FrontendConnectionInterface::callbackDeleteGroupChatResult,
                    [&](quint64, quint64 result) {
                        std::lock_guard<std::mutex> lock(mutex);
                        results << result;
                    });
    const auto answered = [&](int count) {
        return deploymentWaitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return results.size() == count;
        });
    };
    const auto deleteOnFirstDevice = [&](qint64 chatId) {
        const auto connection = alice->connection();
        alice->onConnection([&] { connection->sendDeleteGroupChat(connection->nextOpaque(), chatId); });
    };
    const struct
    {
        const char* what;
        // Makes the group, and what follows; the notices each of Alice's
        // devices, and Bob, then have of it.
        std::function<qint64()> make;
        int heard;
    } cases[] = {
        {"a member", [&] { return createGroup(aliceHash, "Crew", {{bobHash, {}}, {carolHash, {}}}); }, 1},
        {"removed by its administrator",
         [&] {
             const qint64 group = createGroup(bobHash, "Deck", {{aliceHash, {}}, {carolHash, {}}});
             feed(bobHash, 0x0B03, FrontPeerMessageBytes().i64(21).i64(group).bytes(aliceHash).data());
             return group;
         },
         2},
    };
    int deletions = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int aliceBefore = atAlice.size();
        const int elsewhereBefore = atAliceElsewhere.size();
        const int bobBefore = atBob.size();
        const qint64 group = c.make();
        ASSERT_NE(group, 0);
        ASSERT_TRUE(deploymentWaitUntil([&] {
            return atAlice.size() == aliceBefore + c.heard && atAliceElsewhere.size() == elsewhereBefore + c.heard
                   && atBob.size() == bobBefore + c.heard;
        }));
        const int carolBefore = deployment_.waitingFor(carolHash);

        // Her other device hears of it from her, the chat named; nobody else
        // does. The answer and the notice come on two connections, in either
        // order.
        deleteOnFirstDevice(group);
        ASSERT_TRUE(deploymentWaitUntil([&] { return atAliceElsewhere.size() == elsewhereBefore + c.heard + 1; }));
        ASSERT_TRUE(answered(++deletions));
        {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_EQ(results.last(), 0u);
        }
        const auto notice = atAliceElsewhere.at(elsewhereBefore + c.heard);
        EXPECT_EQ(notice.first, group);
        EXPECT_EQ(notice.second.senderLoginHash, aliceHash);
        EXPECT_EQ(notice.second.serializedMessageData.toHex(),
                  loopbackNoticeAttributes("com.zorvek.service.groupchat.deleted", aliceHash,
                                           loopbackNoticePayload(group), group, notice.second.senderDeviceHash)
                      .toHex());
        EXPECT_EQ(deployment_.chat(group)->member(aliceHash), nullptr);
        EXPECT_NE(deployment_.chat(group)->member(bobHash), nullptr);

        // Deleted already, it is deleted again at once, unheard of.
        deleteOnFirstDevice(group);
        ASSERT_TRUE(answered(++deletions));
        {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_EQ(results.last(), 0u);
        }
        QTest::qWait(50);
        EXPECT_EQ(atAlice.size(), aliceBefore + c.heard);
        EXPECT_EQ(atAliceElsewhere.size(), elsewhereBefore + c.heard + 1);
        EXPECT_EQ(atBob.size(), bobBefore + c.heard);
        EXPECT_EQ(deployment_.waitingFor(carolHash), carolBefore);
    }
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A deletion for all of a group the user is not in, or of none, can never
// pass: it is answered so (0x40000002:27); a member who is no administrator
// lacks the right (0x40000002:41).
TEST_F(LoopbackDeploymentTest, ADeletionForAllOfAGroupNotTheUsersIsAnsweredThatItIsNone)
{
    Crew crew;
    ASSERT_NO_FATAL_FAILURE(signInCrew(&crew));
    auto& [alice, bob, aliceHash, bobHash, carolHash, atAlice, atBob] = crew;
    const qint64 removedFrom = createGroup(bobHash, "Deck", {{aliceHash, {}}, {carolHash, {}}});
    ASSERT_NO_FATAL_FAILURE(feed(bobHash, 0x0B03, FrontPeerMessageBytes().i64(21).i64(removedFrom).bytes(aliceHash).data()));
    const qint64 memberOf = createGroup(bobHash, "Hold", {{aliceHash, {}}});
    ASSERT_EQ(deployment_.chat(removedFrom)->member(aliceHash), nullptr);
    const struct
    {
        const char* what;
        qint64 group;
        quint64 result;
    } cases[] = {
        {"removed from it", removedFrom, 0x400000020000001Bull},
        {"none", memberOf + 1000, 0x400000020000001Bull},
        {"a member, no administrator", memberOf, 0x4000000200000029ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(resultOf(*alice, &FrontendConnectionInterface::callbackDeleteChatForAllResult,
                           [&](FrontendConnection& connection, quint64 opaque) {
                               connection.sendDeleteChatForAll(opaque, c.group);
                           }),
                  c.result);
    }
    // Neither group went for anyone.
    EXPECT_NE(deployment_.chat(removedFrom)->member(bobHash), nullptr);
    EXPECT_NE(deployment_.chat(memberOf)->member(aliceHash), nullptr);
}

// A one-to-one chat deleted for itself, by either request, stays the other
// party's; asked for again, it comes back to the user with its history
// starting after the last message posted before the deletion.
TEST_F(LoopbackDeploymentTest, AOneToOneChatDeletedForItselfComesBackWithItsHistoryAfterTheDeletion)
{
    Crew crew;
    ASSERT_NO_FATAL_FAILURE(signInCrew(&crew));
    auto& [alice, bob, aliceHash, bobHash, carolHash, atAlice, atBob] = crew;
    DeploymentNotices atAliceElsewhere;
    auto aliceElsewhere = signedInClient(QStringLiteral("alice@example.org"), 0xa11ce2);
    atAliceElsewhere.listen(aliceElsewhere->connection().get());
    std::mutex mutex;
    QList<quint64> deletions;
    QList<QPair<qint64, qint64>> chats;  // chat id, horizon
    CrossThreadSlots answers;
    for (DeploymentClient* client : {alice.get(), bob.get()}) {
        const auto connection = client->connection().get();
        const auto deleted = [&](quint64, quint64 result) {
            std::lock_guard<std::mutex> lock(mutex);
            deletions << result;
        };
        answers.connect(connection, &FrontendConnectionInterface::callbackDeleteChatForAllResult, deleted);
        answers.connect(connection, &FrontendConnectionInterface::callbackDeleteGroupChatResult, deleted);
        answers.connect(connection, &FrontendConnectionInterface::callbackNewSingleChatResult,
                        [&](quint64, quint64 result, qint64 chatId, qint64 horizon, const QByteArray&) {
                            std::lock_guard<std::mutex> lock(mutex);
                            chats << qMakePair(result == 0 ? chatId : -1, horizon);
                        });
    }
    const auto singleChat = [&](DeploymentClient& client, const QByteArray& other) {
        const int before = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return chats.size();
        }();
        const auto connection = client.connection();
        client.onConnection([&] { connection->sendNewSingleChat(connection->nextOpaque(), other, 0x200); });
        EXPECT_TRUE(deploymentWaitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return chats.size() == before + 1;
        }));
        std::lock_guard<std::mutex> lock(mutex);
        return chats.value(before, {-1, -1});
    };
    // The last message posted before a deletion.
    const auto post = [&] {
        LoopbackMessageService::StoredServiceMessage message;
        message.senderId = bobHash.toHex();
        return deployment_.messageService()->storeServiceMessage(message).textMessageId;
    };

    const QPair<qint64, qint64> made = singleChat(*alice, bobHash);
    ASSERT_GT(made.first, 0);
    EXPECT_EQ(made.second, 0);
    // With oneself: the account's private chat, not the pair's; asked for
    // again, the same one.
    const qint64 own = singleChat(*alice, aliceHash).first;
    EXPECT_GT(own, 0);
    EXPECT_NE(own, made.first);
    EXPECT_EQ(singleChat(*alice, aliceHash).first, own);
    EXPECT_EQ(singleChat(*bob, aliceHash).first, made.first);
    struct Deletion
    {
        const char* name;
        DeploymentClient* client;
        QByteArray self;
        QByteArray other;
        bool forAll;
    };
    const Deletion cases[] = {
        {"for all, by Alice", alice.get(), aliceHash, bobHash, true},
        {"for itself, by Bob", bob.get(), bobHash, aliceHash, false},
    };
    QList<qint64> lastBefore;
    for (const Deletion& deletion : cases) {
        post();
        const qint64 last = post();
        lastBefore << last;
        const auto connection = deletion.client->connection();
        // The request again, as a client sends it when the answer was lost:
        // nothing was posted in the chat since (only elsewhere), so nothing
        // moves.
        for (int sent = 0; sent < 2; ++sent) {
            if (sent == 1)
                post();
            deletion.client->onConnection([&] {
                if (deletion.forAll)
                    connection->sendDeleteChatForAll(connection->nextOpaque(), made.first);
                else
                    connection->sendDeleteGroupChat(connection->nextOpaque(), made.first);
            });
            ASSERT_TRUE(deploymentWaitUntil([&] {
                std::lock_guard<std::mutex> lock(mutex);
                return !deletions.isEmpty();
            })) << deletion.name;
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_EQ(deletions.takeFirst(), 0u) << deletion.name;
        }
        post();
        EXPECT_EQ(singleChat(*deletion.client, deletion.other), qMakePair(made.first, last + 1)) << deletion.name;
        ASSERT_NE(deployment_.chat(made.first), nullptr) << deletion.name;
        EXPECT_NE(deployment_.chat(made.first)->member(deletion.other), nullptr) << deletion.name;
    }
    // Bob's own deletion came later than Alice's: hers stays where it was.
    EXPECT_EQ(singleChat(*alice, bobHash).second, lastBefore.first() + 1);
    // Her other device heard of hers where the pair's messages go, the other
    // party named; Bob has no other device, and nobody else heard.
    ASSERT_TRUE(deploymentWaitUntil([&] { return atAliceElsewhere.size() > 0; }));
    const auto notice = atAliceElsewhere.at(0);
    EXPECT_EQ(notice.first, 0);
    EXPECT_EQ(notice.second.senderLoginHash, aliceHash);
    // Kept as a service message of its own, for a device that signs in
    // later: its ids are the stored one's, none a real message's, and the
    // field after the sender carries its sender's id.
    QList<LoopbackMessageService::StoredServiceMessage> stored;
    for (const auto& message : deployment_.messageService()->storedServiceMessages()) {
        if (message.senderId == aliceHash.toHex())
            stored << message;
    }
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.at(0).chatId, 0);
    EXPECT_EQ(stored.at(0).receivers, QList<QByteArray>{aliceHash.toHex()});
    EXPECT_EQ(notice.second.messageId, stored.at(0).textMessageId);
    EXPECT_EQ(notice.second.serviceMessageId, stored.at(0).idText());
    EXPECT_FALSE(lastBefore.contains(notice.second.messageId));
    EXPECT_EQ(notice.second.senderDeviceHash, stored.at(0).senderMessageId);
    EXPECT_EQ(notice.second.serializedMessageData.toHex(),
              loopbackNoticeAttributes("com.zorvek.service.chat.signlechatmessagesdeleted.v1", aliceHash,
                                       loopbackNoticePayload(bobHash), 0, stored.at(0).senderMessageId)
                  .toHex());
    EXPECT_EQ(stored.at(0).message, notice.second.serializedMessageData);
    // Alice's account reached once, by the notice alone.
    QList<qint64> toAlice;
    for (const LoopbackDeployment::Delivery& delivery : deployment_.deliveries()) {
        if (delivery.receiver == aliceHash)
            toAlice << delivery.messageId;
    }
    EXPECT_EQ(toAlice, QList<qint64>{notice.second.messageId});
    EXPECT_EQ(atAlice.size(), 0);
    EXPECT_EQ(atBob.size(), 0);

    // Its state taken back from a directory, as after a restart, the
    // deployment keeps both horizons.
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    ASSERT_TRUE(LoopbackDeploymentState::save(deployment_, state.path()));
    QString error;
    ASSERT_TRUE(LoopbackDeploymentState::load(deployment_, state.path(), &error)) << error.toStdString();
    EXPECT_EQ(singleChat(*alice, bobHash), qMakePair(made.first, lastBefore.first() + 1));
    EXPECT_EQ(singleChat(*bob, aliceHash), qMakePair(made.first, lastBefore.last() + 1));
    EXPECT_EQ(atAliceElsewhere.size(), 1);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// What was kept for one device of an account and what was kept for the
// account as a whole reach that device, when it is back, in the order they
// happened.
TEST_F(LoopbackDeploymentTest, WhatADeviceMissedOfItsOwnAndOfItsAccountsComesInTheOrderItHappened)
{
    Crew crew;
    ASSERT_NO_FATAL_FAILURE(signInCrew(&crew));
    auto& [alice, bob, aliceHash, bobHash, carolHash, atAlice, atBob] = crew;
    signedInClient(QStringLiteral("alice@example.org"), 0xa11ce2).reset();
    ASSERT_TRUE(deploymentWaitUntil([&] { return deployment_.onlineSessions(aliceHash).size() == 1; }));
    std::mutex mutex;
    qint64 single = 0;
    bool deleted = false;
    const auto connection = alice->connection();
    CrossThreadSlots answers;
    answers.connect(connection.get(), &FrontendConnectionInterface::callbackNewSingleChatResult,
                    [&](quint64, quint64 result, qint64 chatId, qint64, const QByteArray&) {
                        std::lock_guard<std::mutex> lock(mutex);
                        single = result == 0 ? chatId : -1;
                    });
    answers.connect(connection.get(), &FrontendConnectionInterface::callbackDeleteGroupChatResult,
                    [&](quint64, quint64 result) {
                        std::lock_guard<std::mutex> lock(mutex);
                        deleted = result == 0;
                    });
    alice->onConnection([&] { connection->sendNewSingleChat(connection->nextOpaque(), bobHash, 0x200); });
    ASSERT_TRUE(deploymentWaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return single != 0;
    }));
    ASSERT_GT(single, 0);

    // Her other device off, she deletes the chat on this one: kept for that
    // device alone. Then she is away, and Bob makes a group with her: kept
    // for her account.
    alice->onConnection([&] { connection->sendDeleteGroupChat(connection->nextOpaque(), single); });
    ASSERT_TRUE(deploymentWaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return deleted;
    }));
    alice.reset();
    ASSERT_TRUE(deploymentWaitUntil([&] { return deployment_.onlineSessions(aliceHash).isEmpty(); }));
    const qint64 group = createGroup(bobHash, "Later", {{aliceHash, {}}});
    ASSERT_GT(group, 0);
    EXPECT_EQ(deployment_.waitingFor(aliceHash), 1);

    DeploymentNotices atBack;
    auto back = signedInClient(QStringLiteral("alice@example.org"), 0xa11ce2,
                               [&](FrontendConnection& at) { atBack.listen(&at); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return atBack.size() == 2; }));
    EXPECT_EQ(atBack.at(0).first, 0);
    EXPECT_EQ(atBack.at(0).second.senderLoginHash, aliceHash);
    EXPECT_EQ(atBack.at(0).second.serializedMessageData.toHex(),
              loopbackNoticeAttributes("com.zorvek.service.chat.signlechatmessagesdeleted.v1", aliceHash,
                                       loopbackNoticePayload(bobHash), 0, atBack.at(0).second.senderDeviceHash)
                  .toHex());
    EXPECT_EQ(atBack.at(1).first, group);
    EXPECT_EQ(atBack.at(1).second.senderLoginHash, bobHash);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A state file of the layout before the deletion marks (version 1, which
// ends at the service's counters) is still read, with none; one of the
// current layout must be whole.
TEST_F(LoopbackDeploymentTest, AStateFileWithoutDeletionMarksIsReadAndOneCutShortIsRefused)
{
    const QByteArray aliceHash = deployment_.addAccount(QStringLiteral("alice@example.org"), QStringLiteral("pw")).loginHash;
    const QByteArray bobHash = deployment_.addAccount(QStringLiteral("bob@example.org"), QStringLiteral("pw")).loginHash;
    LoopbackDeployment::Chat kept;
    kept.id = 41;
    kept.group = true;
    kept.name = "Kept";
    kept.members = {{aliceHash, true, {}}, {bobHash, false, {}}};
    ASSERT_TRUE(deployment_.addGroup(kept));
    const QByteArray unmarked = LoopbackDeploymentState::serialized(deployment_);
    // The magic word, then the version word, both big-endian; no chat has a
    // mark, so the file ends with an empty map (its count word).
    ASSERT_EQ(unmarked.mid(0, 8).toHex(), QByteArray("5a44533100000002"));
    ASSERT_EQ(unmarked.right(4).toHex(), QByteArray("00000000"));
    QByteArray first = unmarked.left(unmarked.size() - 4);
    first[7] = 1;

    LoopbackDeployment::Chat marked = kept;
    marked.id = 42;
    marked.name = "Marked";
    marked.deletedUpTo.insert(aliceHash, 7);
    ASSERT_TRUE(deployment_.addGroup(marked));
    const QByteArray current = LoopbackDeploymentState::serialized(deployment_);
    const auto versioned = [](QByteArray bytes, char version) {
        bytes[7] = version;
        return bytes;
    };
    struct Refused
    {
        const char* name;
        QByteArray bytes;
    };
    const Refused refused[] = {
        {"the current layout without its marks", unmarked.left(unmarked.size() - 4)},
        {"the current layout one byte short", current.left(current.size() - 1)},
        {"the marks under the first layout's version", versioned(current, 1)},
        {"a later version", versioned(current, 3)},
    };
    for (const Refused& bytes : refused) {
        EXPECT_FALSE(LoopbackDeploymentState::restore(deployment_, bytes.bytes)) << bytes.name;
        ASSERT_NE(deployment_.chat(marked.id), nullptr) << bytes.name;
        EXPECT_EQ(deployment_.chat(marked.id)->deletedUpTo.value(aliceHash), 7) << bytes.name;
    }

    ASSERT_TRUE(LoopbackDeploymentState::restore(deployment_, first));
    EXPECT_EQ(deployment_.chatIds(), QList<qint64>{kept.id});
    EXPECT_TRUE(deployment_.chat(kept.id)->deletedUpTo.isEmpty());
    EXPECT_EQ(deployment_.accounts().loginHashes(), (QList<QByteArray>{aliceHash, bobHash}));
    ASSERT_TRUE(LoopbackDeploymentState::restore(deployment_, current));
    ASSERT_NE(deployment_.chat(marked.id), nullptr);
    EXPECT_EQ(deployment_.chat(marked.id)->deletedUpTo, (QHash<QByteArray, qint64>{{aliceHash, 7}}));
}

// The modified-chats answers one client's front connection read at sign-in.
struct LoopbackDeploymentModifiedChats
{
    std::mutex mutex;
    QList<quint64> results;
    QList<QList<ModifiedChatsInfoV6Item>> answers;
    // Last: no answer is recorded once the rest starts to go.
    CrossThreadSlots listening;

    void listen(const FrontendConnection* connection)
    {
        listening.connect(connection, &FrontendConnectionInterface::callbackGetModifiedChatsInfoV6Result,
                          [this](quint64, quint64 result, const QList<ModifiedChatsInfoV6Item>& chats) {
                              std::lock_guard<std::mutex> lock(mutex);
                              results << result;
                              answers << chats;
                          });
    }
    int size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return answers.size();
    }
};

TEST_F(LoopbackDeploymentTest, ASignInHearsOfTheUsersGroupsChangedSinceTheTimeItSends)
{
    auto alice = signedInClient(QStringLiteral("alice@example.org"), 0xa11ce);
    const QByteArray aliceHash = LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice@example.org"));
    const QByteArray bobHash = deployment_.addAccount(QStringLiteral("bob@example.org"), QStringLiteral("pw")).loginHash;
    const QByteArray carolHash = deployment_.addAccount(QStringLiteral("carol@example.org"), QStringLiteral("pw")).loginHash;
    const auto group = [&](const QByteArray& name, const QByteArray& member) {
        return createGroup(aliceHash, name, {{member, {}}});
    };
    // While Bob is away Alice makes a group with him and one without him.
    const qint64 withBob = group("With Bob", bobHash);
    const qint64 withoutBob = group("Without Bob", carolHash);
    ASSERT_NE(withBob, withoutBob);

    // Made before the sign-ins whose answers they record: they outlive them.
    LoopbackDeploymentModifiedChats first;
    LoopbackDeploymentModifiedChats second;
    LoopbackDeploymentModifiedChats third;
    const auto listen = [](LoopbackDeploymentModifiedChats* heard) {
        return [heard](FrontendConnection& connection) { heard->listen(&connection); };
    };

    // Signing in as it never did before (the time stamp at the epoch).
    auto bob = signedInClient(QStringLiteral("bob@example.org"), 0xb0b, listen(&first));
    ASSERT_TRUE(deploymentWaitUntil([&] { return first.size() > 0; }));
    const qint64 changedMs = deployment_.chat(withBob)->changedMs;
    {
        std::lock_guard<std::mutex> lock(first.mutex);
        EXPECT_EQ(first.results.first(), 0u);
        ASSERT_EQ(first.answers.first().size(), 1);
        const ModifiedChatsInfoV6Item& item = first.answers.first().first();
        EXPECT_EQ(item.chatId, withBob);
        EXPECT_EQ(item.lastReadMessageId, 0);
        EXPECT_EQ(item.unreadMessageCount, 0);
        EXPECT_EQ(item.lastMessageId, 0);
        EXPECT_EQ(item.lastMessageCreated.toMSecsSinceEpoch(), changedMs);
        EXPECT_EQ(item.lastMessageCreated.timeSpec(), Qt::UTC);
        EXPECT_TRUE(item.unreadMentionMessageIds.isEmpty());
    }
    bob.reset();

    // With the time of that change nothing is new; a member added later
    // makes the chat new again.
    const QDateTime seen = QDateTime::fromMSecsSinceEpoch(changedMs, Qt::UTC);
    const auto signInSince = [&](qint64 device, LoopbackDeploymentModifiedChats* heard) {
        return signedInClient(QStringLiteral("bob@example.org"), device, [&](FrontendConnection& connection) {
            listen(heard)(connection);
            connection.setModifiedChatsInfoTimestamp(seen);
        });
    };
    bob = signInSince(0xb0b2, &second);
    ASSERT_TRUE(deploymentWaitUntil([&] { return second.size() > 0; }));
    {
        std::lock_guard<std::mutex> lock(second.mutex);
        EXPECT_EQ(second.results.first(), 0u);
        EXPECT_TRUE(second.answers.first().isEmpty());
    }
    bob.reset();
    ASSERT_NO_FATAL_FAILURE(
        feed(aliceHash, 0x0B05, FrontPeerMessageBytes().i64(5).i64(withBob).i32(1).bytes(carolHash).bytes({}).i32(0).data()));
    ASSERT_GT(deployment_.chat(withBob)->changedMs, changedMs);
    bob = signInSince(0xb0b3, &third);
    ASSERT_TRUE(deploymentWaitUntil([&] { return third.size() > 0; }));
    {
        std::lock_guard<std::mutex> lock(third.mutex);
        ASSERT_EQ(third.answers.first().size(), 1);
        EXPECT_EQ(third.answers.first().first().chatId, withBob);
        EXPECT_EQ(third.answers.first().first().lastMessageCreated.toMSecsSinceEpoch(),
                  deployment_.chat(withBob)->changedMs);
    }
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// The answers of one device's front connection about unread service messages.
struct LoopbackDeploymentUnread
{
    std::mutex mutex;
    QList<quint64> results;
    QList<QList<qint64>> chats;
    QList<quint64> pointerResults;
    int size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return chats.size();
    }
    QList<qint64> last()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return chats.value(chats.size() - 1);
    }
    std::function<void(FrontendConnection&)> listen()
    {
        return [this](FrontendConnection& connection) {
            listening.connect(&connection, &FrontendConnectionInterface::callbackGetChatsWithUnreadServiceMessageForDeviceResult,
                              [this](quint64, quint64 result, const QList<qint64>& ids) {
                                  std::lock_guard<std::mutex> lock(mutex);
                                  results << result;
                                  chats << ids;
                              });
            listening.connect(&connection, &FrontendConnectionInterface::callbacketSetChatsLastReadServiceMessageForDevice,
                              [this](quint64, quint64 result) {
                                  std::lock_guard<std::mutex> lock(mutex);
                                  pointerResults << result;
                              });
        };
    }
    // Last: no answer is recorded once the rest starts to go.
    CrossThreadSlots listening;
};

TEST_F(LoopbackDeploymentTest, ASignInHearsOfTheChatsWhoseNoticesHaveNotReachedTheDevice)
{
    auto alice = signedInClient(QStringLiteral("alice@example.org"), 0xa11ce);
    // Made before the sign-ins whose answers they record: they outlive them.
    LoopbackDeploymentUnread atBob;
    LoopbackDeploymentUnread again;
    LoopbackDeploymentUnread second;
    LoopbackDeploymentUnread third;
    LoopbackDeploymentUnread atCarol;
    auto bob = signedInClient(QStringLiteral("bob@example.org"), 0xb0b, atBob.listen());
    ASSERT_TRUE(deploymentWaitUntil([&] { return atBob.size() == 1; }));
    EXPECT_TRUE(atBob.last().isEmpty());
    const QByteArray aliceHash = LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice@example.org"));
    const QByteArray bobHash = LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob@example.org"));
    const QByteArray carolHash = deployment_.addAccount(QStringLiteral("carol@example.org"), QStringLiteral("pw")).loginHash;
    const auto group = [&](const QByteArray& name, const QByteArray& member) {
        return createGroup(aliceHash, name, {{member, {}}});
    };
    // A renamed group of Alice's with Bob, whose first device hears of it;
    // one with Carol, away, which is none of Bob's business.
    const qint64 withBob = group("With Bob", bobHash);
    const qint64 withCarol = group("With Carol", carolHash);
    ASSERT_NO_FATAL_FAILURE(feed(aliceHash, 0x0B10, FrontPeerMessageBytes().i64(4).i64(withBob).bytes("Renamed").data()));
    ASSERT_NO_FATAL_FAILURE(feed(aliceHash, 0x0B10, FrontPeerMessageBytes().i64(5).i64(withCarol).bytes("Also").data()));
    // Each group's creation notice, then each rename.
    ASSERT_EQ(deployment_.messageService()->storedServiceMessages().size(), 4);
    const LoopbackMessageService::StoredServiceMessage rename = deployment_.messageService()->storedServiceMessages().at(2);
    EXPECT_EQ(rename.chatId, withBob);
    EXPECT_EQ(rename.receivers, (QList<QByteArray>{aliceHash.toHex(), bobHash.toHex()}));
    EXPECT_EQ(rename.senderId, aliceHash.toHex());
    bob.reset();

    // The device it reached hears of nothing; Bob's second device, new, of
    // the group with Bob alone.
    bob = signedInClient(QStringLiteral("bob@example.org"), 0xb0b, again.listen());
    ASSERT_TRUE(deploymentWaitUntil([&] { return again.size() == 1; }));
    EXPECT_TRUE(again.last().isEmpty());
    bob.reset();
    auto bobSecond = signedInClient(QStringLiteral("bob@example.org"), 0xb0b2, second.listen());
    ASSERT_TRUE(deploymentWaitUntil([&] { return second.size() == 1; }));
    {
        std::lock_guard<std::mutex> lock(second.mutex);
        EXPECT_EQ(second.results.first(), 0u);
    }
    EXPECT_EQ(second.last(), QList<qint64>{withBob});

    // A pointer that names no service message is refused; one at the rename
    // marks it read on that device.
    const auto point = [&](const QByteArray& id) {
        const auto connection = bobSecond->connection();
        bobSecond->onConnection([&] {
            connection->sendSetChatsLastReadServiceMessageForDevice(connection->nextOpaque(), {{withBob, id}});
        });
    };
    point("not an id");
    ASSERT_TRUE(deploymentWaitUntil([&] {
        std::lock_guard<std::mutex> lock(second.mutex);
        return second.pointerResults.size() == 1;
    }));
    EXPECT_EQ(second.pointerResults.first(), LoopbackDeployment::ResultRefused);
    EXPECT_EQ(deployment_.refusals().size(), 1) << deployment_.refusals().join("\n").toStdString();
    point(rename.idText());
    ASSERT_TRUE(deploymentWaitUntil([&] {
        std::lock_guard<std::mutex> lock(second.mutex);
        return second.pointerResults.size() == 2;
    }));
    EXPECT_EQ(second.pointerResults.last(), 0u);
    bobSecond.reset();
    bobSecond = signedInClient(QStringLiteral("bob@example.org"), 0xb0b2, third.listen());
    ASSERT_TRUE(deploymentWaitUntil([&] { return third.size() == 1; }));
    EXPECT_TRUE(third.last().isEmpty());

    // Carol's notice was kept for her: it reaches the device she signs in
    // with, right after the answer, which therefore lists nothing.
    auto carol = signedInClient(QStringLiteral("carol@example.org"), 0xca201, atCarol.listen());
    ASSERT_TRUE(deploymentWaitUntil([&] { return atCarol.size() == 1; }));
    EXPECT_TRUE(atCarol.last().isEmpty());
    EXPECT_EQ(deployment_.waitingFor(carolHash), 0);
    EXPECT_EQ(deployment_.refusals().size(), 1) << deployment_.refusals().join("\n").toStdString();
}

// What one client's front connection heard of calls, on its thread.
struct LoopbackDeploymentCallsHeard
{
    std::mutex mutex;
    QList<CallDefinitionParams> started;
    QList<CallDefinitionParams> accepted;
    QList<QPair<qint64, QByteArray>> ringing;  // call id, caller
    QList<QPair<qint64, qint64>> stopped;      // call id, reason

    // Last: nothing is recorded once the rest starts to go.
    CrossThreadSlots listening;

    void listen(const FrontendConnection* connection)
    {
        listening.connect(connection, &FrontendConnectionInterface::callbackStartCall,
                          [this](const CallDefinitionParams& p) { locked([&] { started << p; }); });
        listening.connect(connection, &FrontendConnectionInterface::callbackAcceptCall,
                          [this](const CallDefinitionParams& p) { locked([&] { accepted << p; }); });
        listening.connect(connection, &FrontendConnectionInterface::callbackStartRinging,
                          [this](qint64 id, const QByteArray& caller, qint64) { locked([&] { ringing << qMakePair(id, caller); }); });
        listening.connect(connection, &FrontendConnectionInterface::callbackStopRinging,
                          [this](qint64 id, qint64 reason) { locked([&] { stopped << qMakePair(id, reason); }); });
    }
    template <typename F>
    void locked(F f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        f();
    }
    template <typename F>
    bool wait(F condition)
    {
        return deploymentWaitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return condition();
        });
    }
};

TEST_F(LoopbackDeploymentTest, ACallRingsTheCalleeAndItsDefinitionsPointAtTheCallServer)
{
    Crew crew;
    signInCrew(&crew);
    LoopbackDeploymentCallsHeard atAlice, atBob;
    atAlice.listen(crew.alice->connection().get());
    atBob.listen(crew.bob->connection().get());
    const auto alice = crew.alice->connection();
    const auto bob = crew.bob->connection();
    const auto start = [&](const QByteArray& callee) {
        crew.alice->onConnection([&] { alice->sendStartCall(alice->nextOpaque(), callee); });
    };

    start(crew.bobHash);
    ASSERT_TRUE(atBob.wait([&] { return atBob.ringing.size() == 1; }));
    ASSERT_TRUE(atAlice.wait([&] { return atAlice.started.size() == 1; }));
    const CallDefinitionParams caller = atAlice.started.first();
    EXPECT_EQ(caller.resultCode, 0u);
    EXPECT_EQ(caller.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(caller.port, deployment_.callServer()->port());
    EXPECT_EQ(caller.key.size(), 32);
    EXPECT_EQ(caller.sendIv.size(), 16);
    EXPECT_EQ(caller.receiveIv.size(), 16);
    EXPECT_EQ(atBob.ringing.first(), qMakePair(caller.callId, crew.aliceHash));

    crew.bob->onConnection([&] { bob->sendAcceptCall(bob->nextOpaque(), caller.callId); });
    ASSERT_TRUE(atBob.wait([&] { return atBob.accepted.size() == 1; }));
    const CallDefinitionParams callee = atBob.accepted.first();
    EXPECT_EQ(callee.resultCode, 0u);
    EXPECT_EQ(callee.callId, caller.callId);
    EXPECT_EQ(callee.port, deployment_.callServer()->port());
    EXPECT_NE(callee.loginKey, caller.loginKey);
    EXPECT_NE(callee.key, caller.key);

    // A second call turned away: the caller hears why.
    start(crew.bobHash);
    ASSERT_TRUE(atBob.wait([&] { return atBob.ringing.size() == 2; }));
    const qint64 second = atBob.ringing.last().first;
    EXPECT_NE(second, caller.callId);
    crew.bob->onConnection([&] { bob->sendCallReject(second); });
    ASSERT_TRUE(atAlice.wait([&] { return atAlice.stopped.size() == 1; }));
    EXPECT_EQ(atAlice.stopped.first(), qMakePair(second, qint64(LoopbackDeployment::StopRingingRejected)));

    // Nobody to ring, and nobody at all.
    start(crew.carolHash);
    start(QByteArray(32, '\x7f'));
    ASSERT_TRUE(atAlice.wait([&] { return atAlice.started.size() == 4; }));
    EXPECT_EQ(atAlice.started[2].resultCode, LoopbackDeployment::StopRingingCallEnded);
    EXPECT_EQ(atAlice.started[3].resultCode, LoopbackDeployment::ResultRefused);
}

}  // namespace
