/*
 * Sends session continuation requests through a real connection to a loopback front server and
 * checks how each one ends: by an answer, a time-out, a disconnect, a cancellation or a refusal on
 * the spot. Outcomes are read from the fixture's recorded events, written as
 * continue:opaque:result:state with opaque and result in hex. A request still waiting holds a
 * watch-dog, so the watch-dog count is checked beside the events. Tests with a scripted peer start
 * the server and its responder first, then create the connection, wait for TLS and send.
 */
#include "frontconnectionfixture.h"

#include "core/storages/externalstoragemanager.h"
#include "peers/frontloginresponder.h"
#include "peers/frontpeercursor.h"

#include <QSqlDatabase>
#include <QTemporaryDir>

namespace {

// Results the client reports by itself, without an answer from the peer. They share the result
// field with the peer's own codes, where 0 is the plain success the tests script.
constexpr quint64 kDuplicateOpaque = 0x4000001000000001ull;
constexpr quint64 kDropped = 0x4000001000000004ull;
constexpr quint64 kTimedOut = 0x4000001000000007ull;
constexpr quint64 kWrongState = 0x4000001000000011ull;

class FrontRequestTrackingTest : public FrontConnectionFixture
{
protected:
    // The peer answers session continuations as scripted; no login.
    void startWithResponder()
    {
        // The server has to be up first, since the responder is built from its peer and its
        // certificate authority.
        startServer();
        responder_ = new FrontLoginResponder(server_->peer(), &server_->trustedCa());
        responder_->setSendNonce(false);
    }

    void sendContinue(quint64 opaque, const QByteArray& sessionId = "session-1")
    {
        // The lambda captures the arguments by reference, so onConnection must finish the call
        // before it returns. Tests rely on that too when they read a refusal straight after
        // sending.
        onConnection([&] { connection_->sendContinueSession(opaque, sessionId); });
    }
    // The opaques of the 0x08B8 packets the peer received, read from their
    // bodies.
    QList<quint64> continuePacketOpaques()
    {
        // Looks at the newest session alone, so packets sent before a reconnect are not counted.
        // In this command the opaque is the first eight bytes of the body.
        QList<quint64> opaques;
        for (const FrontPeerPacket& packet : server_->peer()->lastSession()->receivedWithCommand(0x08B8)) {
            FrontPeerCursor cursor(packet.body);
            opaques << cursor.u64();
        }
        return opaques;
    }
    int pendingWatchDogs()
    {
        // Starts at -1, which no expected count equals, so a lambda that never ran cannot pass for
        // an empty table.
        int count = -1;
        onConnection([&] { count = connection_->watchDogCount(); });
        return count;
    }

    FrontLoginResponder* responder_ = nullptr;
};

}  // namespace

TEST_F(FrontRequestTrackingTest, OpaqueZeroIsReplacedByAFreshOneInThePacketAndTheResult)
{
    startWithResponder();
    // The four values are whether to answer at all, the result code, the session state and the
    // delay in milliseconds. Here the peer answers at once with result 0 and state 3, which ends
    // the event below in ":0:3".
    responder_->setContinueAnswer({true, 0, 3, 0});
    createConnection();
    connectAndWaitForTls();
    sendContinue(0);
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("continue:").isEmpty(); }));
    const QList<quint64> sent = continuePacketOpaques();
    ASSERT_EQ(sent.size(), 1);
    // The connection's first generated opaque.
    EXPECT_EQ(sent.first(), 0x8000000000000001ull);
    EXPECT_EQ(eventsStartingWith("continue:"), QStringList({"continue:8000000000000001:0:3"}));
    // The answer has to find its request under the replaced opaque, not under 0; otherwise the
    // watch-dog would remain and later report a time-out.
    EXPECT_EQ(pendingWatchDogs(), 0);
}

TEST_F(FrontRequestTrackingTest, ASecondRequestWithAPendingOpaqueIsRefusedAndNotSent)
{
    startWithResponder();
    // With a silent peer the first request stays pending, which is what makes the second one a
    // duplicate.
    responder_->setContinueAnswer({false, 0, 0, 0});
    createConnection();
    connectAndWaitForTls();
    sendContinue(0x1234);
    sendContinue(0x1234, "session-2");
    // Checked without waiting, because the refusal is made locally during the call. A different
    // session id does not help: the opaque alone decides.
    EXPECT_EQ(eventsStartingWith("continue:"), QStringList({"continue:1234:" + frontHex(kDuplicateOpaque) + ":0"}));
    // Gives a second packet, had one been sent, time to reach the peer before the list is
    // compared.
    QTest::qWait(100);
    EXPECT_EQ(continuePacketOpaques(), QList<quint64>({0x1234}));
    // The first request is still pending.
    EXPECT_EQ(pendingWatchDogs(), 1);
}

TEST_F(FrontRequestTrackingTest, ThreePendingRequestsAreDroppedOnceEachAtADisconnect)
{
    startWithResponder();
    responder_->setContinueAnswer({false, 0, 0, 0});
    createConnection();
    connectAndWaitForTls();
    sendContinue(0x11);
    sendContinue(0x22);
    sendContinue(0x33);
    // All three must have reached the peer before the close, so that the drop concerns requests
    // already sent.
    ASSERT_TRUE(frontWaitUntil([&] { return continuePacketOpaques().size() == 3; }));
    server_->peer()->lastSession()->close();
    ASSERT_TRUE(frontWaitUntil([&] { return eventsStartingWith("continue:").size() == 3; }));
    QStringList dropped = eventsStartingWith("continue:");
    // The order in which the pending requests are dropped is not part of the expectation, so the
    // events are sorted before comparing.
    dropped.sort();
    const QString code = frontHex(kDropped);
    EXPECT_EQ(dropped, QStringList({"continue:11:" + code + ":0", "continue:22:" + code + ":0",
                                    "continue:33:" + code + ":0"}));
    EXPECT_EQ(pendingWatchDogs(), 0);
    // The reconnect starts with an empty table and reports nothing again.
    ASSERT_TRUE(frontWaitUntil([&] { return server_->peer()->sessions().size() == 2; }));
    // Leaves time for a repeated report after the reconnect; the count must stay at three.
    QTest::qWait(50);
    EXPECT_EQ(eventsStartingWith("continue:").size(), 3);
}

TEST_F(FrontRequestTrackingTest, RequestsBelowTheirSessionStateAreRefusedWithoutAWatchDog)
{
    // No server is started: the states are published by hand, so the check depends on the state
    // alone and an allowed request gets no answer.
    createConnection();
    const struct
    {
        FrontendConnection::FrontendConnectionState state;
        bool allowed;
    } rows[] = {
        {FrontendConnection::SocketError, false}, {FrontendConnection::Idle, false},
        {FrontendConnection::TcpConnecting, false}, {FrontendConnection::TcpConnected, false},
        {FrontendConnection::TlsEncrypted, true},  {FrontendConnection::PasswordLoggedIn, true},
        {FrontendConnection::LoggedIn, true},
    };
    quint64 opaque = 0x500;
    for (const auto& row : rows) {
        // Each row uses its own opaque, 0x501 to 0x507. The allowed ones, 0x505 to 0x507, stay
        // pending, and a reused value would be refused as a duplicate instead.
        ++opaque;
        clearEvents();
        onConnection([&] { connection_->publishStates(row.state, FrontendConnection::NotConnected); });
        sendContinue(opaque);
        const QStringList results = eventsStartingWith("continue:");
        if (row.allowed) {
            EXPECT_TRUE(results.isEmpty()) << row.state;
            bool pending = false;
            onConnection([&] { pending = connection_->hasWatchDog(opaque); });
            EXPECT_TRUE(pending) << row.state;
        } else {
            EXPECT_EQ(results, QStringList({"continue:" + frontHex(opaque) + ":" + frontHex(kWrongState) + ":0"}))
                << row.state;
        }
    }
    // Only the three allowed requests wait.
    EXPECT_EQ(pendingWatchDogs(), 3);
}

// The keyed time-outs come from the settings store given to the constructor;
// the fixed ones and the unset keys keep their values.
TEST_F(FrontRequestTrackingTest, KeyedTimeoutsComeFromTheSettingsStore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("unencrypted_db_file"));
    {
        // This scope ends the storage object's life before the database connection is removed
        // below.
        ExternalStorageManager storage(nullptr, path);
        ASSERT_TRUE(storage.initialize());
        settings_ = std::make_shared<zorvek::settings::Settings>(nullptr, dir.filePath("settings.json"),
                                                                 storage.database());
        ASSERT_TRUE(settings_->initialize());
        settings_->setVariant(QStringLiteral("command_timeout"), 250);
        settings_->setVariant(QStringLiteral("command_new_user_timeout"), 1234);
        // Not an integer: read as 0, as the store gives it.
        settings_->setVariant(QStringLiteral("command_get_vcard_timeout"), QStringLiteral("soon"));

        startWithResponder();
        responder_->setContinueAnswer({false, 0, 0, 0});
        createConnection();
        const FrontRequestTimeouts timeouts = connection_->requestTimeouts();
        EXPECT_EQ(timeouts.command, 250);
        EXPECT_EQ(timeouts.newUser, 1234);
        EXPECT_EQ(timeouts.contactCard, 0);
        // From here on the values belong to keys the test left unset or to fixed time-outs.
        EXPECT_EQ(timeouts.chatInfo, 40000);
        EXPECT_EQ(timeouts.repeatCode, 60000);
        EXPECT_EQ(timeouts.passwordChange, 60000);
        EXPECT_EQ(timeouts.cardUpload, 20000);
        EXPECT_EQ(timeouts.memberUpdate, 30000);
        EXPECT_EQ(timeouts.chatByLink, 10000);
        EXPECT_EQ(timeouts.linkCheck, 5000);

        connectAndWaitForTls();
        const qint64 sentAt = frontMonotonicMs();
        sendContinue(0x77);
        ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("continue:").isEmpty(); }, 3000));
        const qint64 after = eventAt(indexOf("continue:77:" + frontHex(kTimedOut) + ":0")).atMs - sentAt;
        // Qt's coarse timers may fire up to 5% early.
        EXPECT_GE(after, 250 * 95 / 100 - 2);
        EXPECT_LT(after, 2000);
        // Called by hand because the connection must go before the settings it was given, and
        // those before the storage whose database they use. GoogleTest calls TearDown again after
        // the body, so it has to bear a second call.
        TearDown();
        connection_.reset();
        settings_->deInitialize();
        settings_.reset();
        storage.deInitialize();
    }
    // Qt wants no open use of a connection when it is removed; the connection's name here is the
    // file path.
    QSqlDatabase::removeDatabase(path);
}

TEST_F(FrontRequestTrackingTest, ALateAnswerAfterTheTimeOutStillReachesTheReceivers)
{
    timeouts_.command = 150;
    startWithResponder();
    // The answer comes after 600 ms and the time-out after 150 ms, so the same opaque reports
    // twice: first timed out, then result 0 with state 2.
    responder_->setContinueAnswer({true, 0, 2, 600});
    createConnection();
    connectAndWaitForTls();
    sendContinue(0x99);
    ASSERT_TRUE(frontWaitUntil([&] { return eventsStartingWith("continue:").size() == 2; }));
    EXPECT_EQ(eventsStartingWith("continue:"),
              QStringList({"continue:99:" + frontHex(kTimedOut) + ":0", "continue:99:0:2"}));
}

TEST_F(FrontRequestTrackingTest, ACancelledRequestReportsNothingAtItsTimeOutOrADisconnect)
{
    timeouts_.command = 150;
    startWithResponder();
    responder_->setContinueAnswer({false, 0, 0, 0});
    createConnection();
    connectAndWaitForTls();
    sendContinue(0x41);
    // The request that is not cancelled serves as the control: its time-out shows that the
    // cancelled one, sent just before with the same limit, had its chance to report.
    sendContinue(0x42);
    onConnection([&] { connection_->cancelRequests({0x41}); });
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("continue:").isEmpty(); }));
    // Twice the time-out, so a late report for 0x41 would show before the disconnect is tried as
    // well.
    QTest::qWait(300);
    server_->peer()->lastSession()->close();
    // A second session proves that the client noticed the close. 0x42 has already timed out by
    // then and must not be reported as dropped too.
    ASSERT_TRUE(frontWaitUntil([&] { return server_->peer()->sessions().size() == 2; }));
    EXPECT_EQ(eventsStartingWith("continue:"), QStringList({"continue:42:" + frontHex(kTimedOut) + ":0"}));
}

TEST_F(FrontRequestTrackingTest, TheSecondFormCarriesTheClientFieldsBeforeTheOpaque)
{
    startWithResponder();
    responder_->setContinueAnswer({true, 0x4000000500000001ull, 0, 0});
    createConnection();
    connectAndWaitForTls();
    onConnection([&] {
        connection_->setClientBuild(40021);
        connection_->setClientKind(4);
        connection_->sendContinueSessionV2(0x8000000000000abcull, "sid");
    });
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("continue:").isEmpty(); }));
    const auto packets = server_->peer()->lastSession()->receivedWithCommand(0x08C4);
    ASSERT_EQ(packets.size(), 1);
    // build 40021, kind 4, OS 2, opaque, "sid"
    EXPECT_EQ(packets.first().body.toHex(), QByteArray("00009c55") + "04" + "02" + "8000000000000abc" + "00000003" + "736964");
    // Answered under the first form's result code.
    EXPECT_EQ(eventsStartingWith("continue:"), QStringList({"continue:8000000000000abc:4000000500000001:0"}));
}

// A handshake that never completes is given up after the request time-out
// and retried as after any other failed attempt.
TEST_F(FrontRequestTrackingTest, AStalledHandshakeIsRetried)
{
    timeouts_.command = 300;
    LoopbackFrontServer::Options options;
    options.stallHandshake = true;
    startServer(options);
    createConnection();
    // Posted without waiting for TLS, which this server never completes.
    post("connectToServer");
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:2") >= 0; }));
    ASSERT_TRUE(frontWaitUntil([&] { return server_->peer()->sessions().size() >= 2; }, 4000))
        << eventNames().join(' ').toStdString();
    const int down = indexOf("online:0");
    ASSERT_GE(down, 0);
    // Takes the two events just before online:0 and that event itself, so the order of the reports
    // is checked along with their presence.
    EXPECT_EQ(eventNames(down - 2).mid(0, 3), QStringList({"conn:0", "state:0", "online:0"}));
    // Stopping the retrying also stops it for stalled attempts: the attempt
    // on its way is dropped and no new one is scheduled.
    onConnection([&] { connection_->disconnectAndStopTrying(); });
    EXPECT_TRUE(frontWaitUntil([&] { return idleWithNothingScheduled(); })) << eventNames().join(' ').toStdString();
}

// Through the socket: results merged into one stream with a packet the
// client does not know, cut mid-header and mid-body and delayed between the
// pieces, arrive as the same results in the same order.
TEST_F(FrontRequestTrackingTest, ResultsCutAndDelayedOnTheWireArriveInOrder)
{
    startWithResponder();
    responder_->setContinueAnswer({false, 0, 0, 0});
    createConnection();
    connectAndWaitForTls();
    sendContinue(0x61);
    sendContinue(0x62);
    sendContinue(0x63);
    ASSERT_TRUE(frontWaitUntil([&] { return continuePacketOpaques().size() == 3; }));
    auto result = [](quint64 opaque, qint32 state) {
        // The answer's command is the request's 0x08B8 with the top bit set, 0x88B8.
        return FrontPeerPacket::frame(0x88B8, FrontLoginResponder::continueResultBody(opaque, 0, state));
    };
    // The answer to 0x62 is dropped; 0x63 comes before 0x61.
    const QByteArray stream = result(0x63, 3) + FrontPeerPacket::frame(0x7001, "zz") + result(0x61, 1);
    server_->peer()->lastSession()->sendInPieces(stream, {2, 7, 25, 31, 40}, 30);
    ASSERT_TRUE(frontWaitUntil([&] { return eventsStartingWith("continue:").size() == 2; }));
    EXPECT_EQ(eventsStartingWith("continue:"), QStringList({"continue:63:0:3", "continue:61:0:1"}));
    // Three were sent and two answered, so 0x62 alone still waits; the unknown packet between the
    // results neither ends a request nor breaks the stream.
    EXPECT_EQ(pendingWatchDogs(), 1);
}
