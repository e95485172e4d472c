/*
 * Tests the service-information API against a scripted server peer. Calls made on the API are
 * checked as packets the server receives; packets the server sends, and signals raised on the
 * connection, are checked as the API's own signals, written as "api:" lines into the fixture's
 * event list. The API has to be created after the connection and, for notices that come while
 * connecting, before the connection goes online. Two tests of static functions need no connection
 * at all.
 */
#include "client-core/core/network/frontconnectionfixture.h"

#include "core/api/serviceinfoapi.h"
#include "peers/frontpeercursor.h"
#include "peers/frontpeermessagebytes.h"
#include "support/queuedcallprobe.h"

namespace {

// The result the API hands to its listeners when the server leaves a command unanswered.
constexpr quint64 kServiceTimedOut = 0x4000001000000007ull;

using ServiceBytes = FrontPeerMessageBytes;

// The service-information API on the test's thread over a front connection
// on its own thread, with the API's signals recorded among the connection's.
class ServiceInfoApiTest : public FrontConnectionFixture
{
protected:
    // Needs a connection from createConnection, since initialize refuses to start without a
    // running one.
    void startApi()
    {
        api_ = std::make_shared<ServiceInfoApi>(nullptr, connection_);
        ASSERT_TRUE(api_->initialize());
        ServiceInfoApi* api = api_.get();
        // Direct connections run the handlers inside the emit, so an event is in the list as soon
        // as the signal returns. Tests that check right after a call, without waiting, depend on
        // this.
        const auto direct = Qt::DirectConnection;
        // Joining with a bar keeps empty channel names visible: "c1", "" and "c3" become "c1||c3".
        QObject::connect(api, &ServiceInfoApiInterface::callbackChannelsToSubscribeReceived, &receiver_,
                         [this](const QStringList& channels) { note("api:channels:" + channels.join('|')); }, direct);
        QObject::connect(api, &ServiceInfoApiInterface::callbackSaveTokenV2Result, &receiver_,
                         [this](qulonglong o, qulonglong r) { note("api:tokenV2:" + frontHex(o) + ":" + frontHex(r)); },
                         direct);
        QObject::connect(api, &ServiceInfoApiInterface::callbackSaveAppleVoipTokenResult, &receiver_,
                         [this](qulonglong o, qulonglong r) { note("api:voip:" + frontHex(o) + ":" + frontHex(r)); },
                         direct);
        QObject::connect(api, &ServiceInfoApiInterface::callbackFirewallWarning, &receiver_,
                         [this] { note("api:firewall"); }, direct);
        QObject::connect(api, &ServiceInfoApiInterface::callbackClientVersionNotSupported, &receiver_,
                         [this] { note("api:version"); }, direct);
        QObject::connect(api, &ServiceInfoApiInterface::callbackDeviceDeletedByUser, &receiver_,
                         [this] { note("api:deleted"); }, direct);
        QObject::connect(api, &ServiceInfoApiInterface::callbackNeedRepeatAuthorization, &receiver_,
                         [this](int reason) { note("api:repeat:" + QString::number(reason)); }, direct);
        QObject::connect(api, &ServiceInfoApiInterface::callbackDidEnterBackground, &receiver_,
                         [this] { note("api:background"); }, direct);
        QObject::connect(api, &ServiceInfoApiInterface::callbackConnectionPreempted, &receiver_,
                         [this](const QByteArray& name) { note("api:preempted:" + QString::fromUtf8(name)); },
                         direct);
    }
    void TearDown() override
    {
        // Some tests never call startApi and leave this null. A test may also have stopped the API
        // already, so deInitialize has to bear a second call.
        if (api_)
            api_->deInitialize();
        // The API goes before the base class takes down the rest of the fixture.
        api_.reset();
        FrontConnectionFixture::TearDown();
    }
    // The API listens before the connection goes online, so signals raised during connecting and
    // login are not missed. Tests that need a server script do these steps by hand, to set it
    // before the connection starts.
    void startOnline()
    {
        startServer();
        createConnection();
        startApi();
        connectAndWaitForTls();
        goLoggedIn();
    }
    // The body is a contour byte, a 32-bit count, the key and value texts, and a 64-bit hash. It
    // goes to the latest session, so the client must be connected first.
    void pushSettings(qint8 contour, const QList<QPair<QString, QString>>& pairs, quint64 hash)
    {
        ServiceBytes body;
        body.i8(contour).i32(pairs.size());
        for (const auto& pair : pairs)
            body.text(pair.first).text(pair.second);
        server_->peer()->lastSession()->send(0x085E, body.i64(qint64(hash)).data());
    }
    // Gives an empty list while no session exists, so it can be polled from the start.
    QList<FrontPeerPacket> receivedWith(quint16 command)
    {
        auto* session = server_->peer()->lastSession();
        return session ? session->receivedWithCommand(command) : QList<FrontPeerPacket>();
    }

    // Set by startApi; null in tests that build their own API or need none.
    std::shared_ptr<ServiceInfoApi> api_;
};

}  // namespace

TEST(ServiceInfoChannelsTest, TheContourChoosesTheKeyAndEverySpaceSeparates)
{
    const QString two = QStringLiteral("wss://a.example/1 wss://b.example/2");
    const struct
    {
        // Contour 1 reads the testing key and does not fall back to the normal one; contours 0 and
        // 2 read the normal key. Keys are case-sensitive. A double or leading space yields an
        // empty name, but an empty value yields an empty list, not a list with one empty name.
        QMap<QString, QString> settings;
        uchar contour;
        QStringList expected;
    } rows[] = {
        {{{"channelsToSubscribe", two}}, 0, {"wss://a.example/1", "wss://b.example/2"}},
        {{{"channelsToSubscribe", "a  b"}}, 0, {"a", "", "b"}},
        {{{"channelsToSubscribe", " a"}}, 2, {"", "a"}},
        {{{"channelsToSubscribe", two}}, 1, {}},
        {{{"channelsToSubscribe", "x"}, {"channelsToSubscribeTesting", "t1 t2"}}, 1, {"t1", "t2"}},
        {{{"channelsToSubscribeTesting", "t1"}}, 0, {}},
        {{{"ChannelsToSubscribe", "x"}}, 0, {}},
        {{{"channelsToSubscribe", ""}}, 0, {}},
        {{}, 0, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ServiceInfoApi::channelsToSubscribe(row.settings, row.contour), row.expected)
            << row.expected.join('|').toStdString();
}

TEST(ServiceInfoChannelsTest, EveryPushTokenTypeHasAnExplicitKindAndAName)
{
    // Just Huawei has a kind of its own; the other types share 0, and so does a number outside the
    // enum.
    EXPECT_EQ(ServiceInfoApi::pushTokenKind(CoreApi::PushTokenType::Huawei), 4);
    EXPECT_EQ(ServiceInfoApi::pushTokenKind(CoreApi::PushTokenType::Voip), 0);
    EXPECT_EQ(ServiceInfoApi::pushTokenKind(CoreApi::PushTokenType::Default), 0);
    EXPECT_EQ(ServiceInfoApi::pushTokenKind(CoreApi::PushTokenType(9)), 0);
    EXPECT_EQ(ServiceInfoApi::pushTokenTypeName(CoreApi::PushTokenType::Default), QStringLiteral("Default"));
    EXPECT_EQ(ServiceInfoApi::pushTokenTypeName(CoreApi::PushTokenType::Voip), QStringLiteral("Voip"));
    EXPECT_EQ(ServiceInfoApi::pushTokenTypeName(CoreApi::PushTokenType::Huawei), QStringLiteral("Huawei"));
    // A number outside the enum still gets a printable name, one that cannot be mistaken for a
    // real type.
    EXPECT_EQ(ServiceInfoApi::pushTokenTypeName(CoreApi::PushTokenType(9)),
              QStringLiteral("::CoreApi::PushTokenType(<Invalid>)"));
}

TEST_F(ServiceInfoApiTest, ChannelsComeFromTheSettingsTheServerPushes)
{
    startOnline();
    // The double space travels through the whole path and has to come out as an empty channel
    // name.
    pushSettings(0, {{"channelsToSubscribe", "c1  c3"}}, 1);
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("api:channels:").isEmpty(); }));
    EXPECT_EQ(eventsStartingWith("api:channels:"), QStringList({"api:channels:c1||c3"}));
    // The testing contour reads its own key only; the connection becomes a tester.
    pushSettings(1, {{"channelsToSubscribe", "c1"}}, 2);
    // Waits for the connection's own settings event, which proves that the second push arrived.
    // Without it the count below could pass before anything was received.
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("settings:channelsToSubscribe=c1:1:2:1") >= 0; }));
    // Shows the absence of a signal, so it allows some time for a wrong one to turn up.
    QTest::qWait(50);
    EXPECT_EQ(eventsStartingWith("api:channels:").size(), 1);
    EXPECT_TRUE(api_->isTester());
}

TEST_F(ServiceInfoApiTest, AHuaweiTokenIsSentWithKindFourUnderTheReturnedOpaque)
{
    // Shortened before the connection is created, so the unanswered command below times out
    // quickly.
    timeouts_.command = 200;
    startOnline();
    // The returned opaque ties the three steps together: it must be in the packet sent and again
    // in the result signal.
    const quint64 opaque = api_->requestSaveTokenV2("push-token", -3, CoreApi::PushTokenType::Huawei);
    ASSERT_TRUE(frontWaitUntil([&] { return !receivedWith(0x0B5B).isEmpty(); }));
    // The packet body is the opaque, one byte for the kind, the token with its length, and a
    // 64-bit number. The -3 checks that a negative number survives the unsigned encoding.
    FrontPeerCursor cursor(receivedWith(0x0B5B).first().body);
    EXPECT_EQ(cursor.u64(), opaque);
    EXPECT_EQ(cursor.u8(), 4);
    EXPECT_EQ(cursor.bytes(), QByteArray("push-token"));
    EXPECT_EQ(qint64(cursor.u64()), -3);
    EXPECT_TRUE(cursor.atEnd());
    // The server never answers it: the time-out comes through the API.
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("api:tokenV2:").isEmpty(); }));
    EXPECT_EQ(eventsStartingWith("api:tokenV2:"),
              QStringList({"api:tokenV2:" + frontHex(opaque) + ":" + frontHex(kServiceTimedOut)}));
}

TEST_F(ServiceInfoApiTest, AVoipTokenGetsAFreshOpaqueAndItsAnswer)
{
    startServer();
    FrontServerPeer::Script script;
    // Answers the token command with the opaque from the first eight bytes of the request and a
    // 64-bit result of zero. The opaque has to be echoed, as it is what matches an answer to its
    // call.
    script.onPacket = [](FrontPeerSession* session, const FrontPeerPacket& packet) {
        if (packet.command == 0x090F)
            session->send(0x890F, packet.body.left(8) + QByteArray(8, '\0'));
    };
    server_->peer()->setScript(script);
    createConnection();
    startApi();
    connectAndWaitForTls();
    goLoggedIn();
    // The opaque is not taken from this call but read from the packet the server received.
    api_->requestSaveAppleVoipToken("voip", 12);
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("api:voip:").isEmpty(); }));
    FrontPeerCursor cursor(receivedWith(0x090F).first().body);
    const quint64 opaque = cursor.u64();
    // Opaques made for this command carry the top bit.
    EXPECT_NE(opaque & 0x8000000000000000ull, 0u);
    // Unlike the Huawei packet, this one has no kind byte between opaque and token.
    EXPECT_EQ(cursor.bytes(), QByteArray("voip"));
    EXPECT_EQ(cursor.u64(), 12u);
    EXPECT_EQ(eventsStartingWith("api:voip:"), QStringList({"api:voip:" + frontHex(opaque) + ":0"}));
}

TEST_F(ServiceInfoApiTest, TheServiceNoticesOfTheConnectionArePassedOn)
{
    startServer();
    createConnection();
    startApi();
    // The loopback address makes the connection warn of a firewall.
    connectAndWaitForTls();
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("api:firewall") >= 0; }));
    // These notices are raised on the connection directly, without a server packet, so the test
    // covers just the passing on.
    emit connection_->callbackClientVersionNotSupported();
    emit connection_->callbackDeviceDeletedByUser();
    emit connection_->callbackNeedRepeatAuthorization(21);
    // Waiting for the last of the three is enough as long as they are passed on in the order they
    // were raised.
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("api:repeat:21") >= 0; }));
    EXPECT_GE(indexOf("api:version"), 0);
    EXPECT_GE(indexOf("api:deleted"), 0);
}

// Another device taking the session over is news for the user: the notice
// the server sends reaches the API's listeners with that device's name.
TEST_F(ServiceInfoApiTest, AConnectionTakenOverIsPassedOnWithTheOtherDevicesName)
{
    startOnline();
    // Drops the events of connecting and login, so what follows comes from the takeover.
    clearEvents();
    server_->peer()->lastSession()->send(0x0827, ServiceBytes().bytes("Laptop").data());
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("api:preempted:Laptop") >= 0; }));
    // The whole list is compared, so a notice passed on twice fails too.
    EXPECT_EQ(eventsStartingWith("api:preempted:"), QStringList({"api:preempted:Laptop"}));
}

// The foreground is announced before the connection starts reconnecting.
TEST_F(ServiceInfoApiTest, TheForegroundIsSignalledBeforeTheReconnectStarts)
{
    startServer();
    createConnection();
    startApi();
    // Starts as true so that a signal that never comes cannot pass for the right order.
    bool reconnectingWhenSignalled = true;
    QObject::connect(api_.get(), &ServiceInfoApiInterface::callbackDidEnterForeground, &receiver_, [&] {
        // The timer state is read through onConnection because the connection runs on another
        // thread. The call has to finish before it returns, as it writes to a local variable.
        onConnection([&] { reconnectingWhenSignalled = connection_->isReconnectTimerActive(); });
        note("api:foreground");
    });
    api_->didEnterForeground();
    // Checked without waiting: the signal must be raised inside didEnterForeground itself.
    EXPECT_GE(indexOf("api:foreground"), 0);
    EXPECT_FALSE(reconnectingWhenSignalled);
    ASSERT_TRUE(frontWaitUntil([&] {
        bool active = false;
        // The reconnect may already be past its timer when this looks, so having left the idle
        // state counts as well.
        onConnection([&] { active = connection_->isReconnectTimerActive() || connection_->state() != FrontendConnection::Idle; });
        return active;
    }));
    api_->didEnterBackground();
    EXPECT_GE(indexOf("api:background"), 0);
}

TEST_F(ServiceInfoApiTest, WithoutARunningConnectionItDoesNotStart)
{
    // Both ways of lacking a connection are tried: none at all, and one that was created but not
    // started. initialize reports either by returning false.
    ServiceInfoApi withoutConnection(nullptr, nullptr);
    EXPECT_FALSE(withoutConnection.initialize());
    auto stopped = std::make_shared<FrontTestableConnection>(nullptr, nullptr, nullptr);
    ServiceInfoApi uninitialised(nullptr, stopped);
    EXPECT_FALSE(uninitialised.initialize());
}

TEST_F(ServiceInfoApiTest, AStoppedApiSwallowsQueuedCalls)
{
    startOnline();
    // The control: the probe does run while the API is active, so its failure below comes from the
    // stop.
    EXPECT_TRUE(queuedCallRuns(api_.get()));
    api_->deInitialize();
    EXPECT_FALSE(queuedCallRuns(api_.get()));
}
