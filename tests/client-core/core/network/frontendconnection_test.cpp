/*
 * Runs a connection against a loopback TLS server and checks its life cycle: the order of states,
 * keep-alives, reconnects, refused handshakes and the splitting of large payloads into parts. A
 * typical test sets its timings, starts the server, creates the connection, waits for TLS and,
 * where needed, logs in. Signals are noted as texts with a time, and tests remember an event index
 * so that they search only what came later. The connection works on its own thread, so its inner
 * values are mostly read through onConnection.
 */
#include "frontconnectionfixture.h"

#include "peers/stallinglistener.h"

#include <mutex>

namespace {

// Warnings of the connection, collected from any thread.
class WarningCapture
{
public:
    // The instance is set before the handler is installed, because the handler may be called from
    // another thread right away. There is one instance pointer for the process, so two captures
    // must not overlap.
    WarningCapture()
    {
        instance() = this;
        previous_ = qInstallMessageHandler(&WarningCapture::handler);
    }
    ~WarningCapture()
    {
        // The earlier handler goes back in first, so new messages no longer come here when the
        // pointer is cleared.
        qInstallMessageHandler(previous_);
        instance() = nullptr;
    }
    // Returns a copy made under the lock, as the connection's thread may add a line while the test
    // reads.
    QStringList lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    static WarningCapture*& instance()
    {
        static WarningCapture* capture = nullptr;
        return capture;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // While a capture is alive, messages of other types are swallowed: nothing is passed on to
        // the earlier handler.
        if (type != QtWarningMsg || !instance())
            return;
        std::lock_guard<std::mutex> lock(instance()->mutex_);
        instance()->lines_ << text;
    }

    QtMessageHandler previous_ = nullptr;
    std::mutex mutex_;
    QStringList lines_;
};


class FrontendConnectionTest : public FrontConnectionFixture
{
};

}  // namespace

TEST_F(FrontendConnectionTest, DefaultTimingsAreTheProtocolValues)
{
    // Freshly built structs are checked, not the fixture's timings_ and timeouts_, which tests
    // change to suit themselves.
    const FrontendTimings defaults;
    EXPECT_EQ(defaults.keepAliveIntervalMs, 10000);
    EXPECT_EQ(defaults.sendBufferIntervalMs, 20);
    EXPECT_EQ(defaults.fastReconnectMs, 1000);
    EXPECT_EQ(defaults.backgroundReconnectMs, 10000);
    EXPECT_EQ(defaults.reconnectGuardMs, 10000);
    EXPECT_EQ(defaults.partialPacketTimeoutMs, 10000);
    EXPECT_EQ(defaults.deviceDeletedStopMs, 3000);
    const FrontRequestTimeouts timeouts;
    EXPECT_EQ(timeouts.command, 30000);
}

TEST_F(FrontendConnectionTest, StatesInOrderWithFirewallWarningOnLoopback)
{
    startServer();
    createConnection();
    EXPECT_EQ(connection_->reconnectGuard(), 0);
    std::shared_ptr<CoreApi::CoreStateGeneratedInterface> lastCoreState;
    QObject::connect(dispatcher_.get(), &CoreApi::StateDispatcher::callbackStateChanged, &receiver_,
                     [&](std::shared_ptr<CoreApi::CoreStateGeneratedInterface> s) { lastCoreState = s; });
    connectAndWaitForTls();
    // Host lookup and TCP connecting both publish state 1.
    EXPECT_EQ(eventNames(), QStringList({"state:1", "conn:1", "state:1", "firewall", "state:2", "state:4", "conn:2"}));
    EXPECT_EQ(connection_->state(), FrontendConnection::TlsEncrypted);
    EXPECT_EQ(connection_->connectionState(), FrontendConnection::Encrypted);
    EXPECT_EQ(connection_->reconnectGuard(), 3);
    // The core state can arrive after the connection has already reported TLS, so it is awaited
    // rather than read at once.
    ASSERT_TRUE(frontWaitUntil([&] { return lastCoreState != nullptr; }));
    EXPECT_TRUE(lastCoreState->isConnectingToFrontendState());
    // The connect watchdog ended with the handshake.
    bool pending = true;
    // The flag starts as true, so the check below also fails if the lambda never ran.
    onConnection([&] { pending = connection_->hasWatchDog(FrontendConnection::ConnectWatchDogOpaque); });
    EXPECT_FALSE(pending);
}

TEST_F(FrontendConnectionTest, TheConnectedSocketSendsWithoutNaglesDelay)
{
    startServer();
    createConnection();
    connectAndWaitForTls();
    QVariant lowDelay;
    // A value of 1 means that small packets leave at once instead of being held back to be merged
    // with later ones.
    onConnection([&] { lowDelay = connection_->socketOption(QAbstractSocket::LowDelayOption); });
    EXPECT_EQ(lowDelay.toInt(), 1);
}

TEST_F(FrontendConnectionTest, KeepAlivesFromTcpConnectOn)
{
    startServer();
    createConnection();
    connectAndWaitForTls();
    FrontPeerSession* session = server_->peer()->lastSession();
    ASSERT_TRUE(frontWaitUntil([&] { return session->receivedWithCommand(0x0815).size() >= 4; }));
    const auto keepAlives = session->receivedWithCommand(0x0815);
    // Counted from the moment the client saw its TCP connection up, on the
    // same clock as the peer's arrival times. The timer starts between the
    // connecting state and the connected one, whose signal a busy thread may
    // emit late: early arrivals are measured from the state before it.
    const qint64 connectingAt = eventAt(indexOf("state:1")).atMs;
    const qint64 connectedAt = eventAt(indexOf("state:2")).atMs;
    // With an interval of 100 ms, the third keep-alive (i = 2) is due at 300 ms. It must come no
    // sooner than 283 ms after the connecting state and less than 550 ms after the connected one.
    const int interval = timings_.keepAliveIntervalMs;
    for (int i = 0; i < keepAlives.size(); ++i) {
        EXPECT_TRUE(keepAlives[i].body.isEmpty());
        // Each one is due at (i + 1) intervals; Qt's coarse timers may fire up
        // to 5% early.
        EXPECT_GE(keepAlives[i].receivedAtMs - connectingAt, (i + 1) * interval * 95 / 100 - 2) << i;
        EXPECT_LT(keepAlives[i].receivedAtMs - connectedAt, (i + 1) * interval + 250) << i;
    }
    // Nothing else was sent before a login.
    EXPECT_EQ(session->received().size(), session->receivedWithCommand(0x0815).size());
}

TEST_F(FrontendConnectionTest, PeerClosingReconnectsAtTheForegroundInterval)
{
    startServer();
    createConnection();
    connectAndWaitForTls();
    // Marks where the events of the first connect end, so that the searches below find only those
    // of the loss and the reconnect.
    const int from = eventCount();
    server_->peer()->lastSession()->close();
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:0", from) >= 0; }));
    const int down = indexOf("state:0", from);
    EXPECT_TRUE(connection_->isReconnectTimerActive());
    EXPECT_EQ(connection_->reconnectInterval(), timings_.fastReconnectMs);
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:4", down) >= 0; }));
    // The pause runs from the lost connection to the next connecting state. The time taken by the
    // handshake is not part of it.
    const qint64 delay = eventAt(indexOf("state:1", down)).atMs - eventAt(down).atMs;
    // Qt's coarse timers may fire up to 5% early.
    EXPECT_GE(delay, timings_.fastReconnectMs * 95 / 100 - 2);
    EXPECT_LT(delay, timings_.fastReconnectMs + 400);
    EXPECT_EQ(server_->peer()->sessions().size(), 2);
    // The peer closing shows as an error first, then as the lost connection.
    EXPECT_EQ(eventNames(from).mid(0, 2), QStringList({"state:-1", "conn:0"}));
    const int lost = indexOf("online:0", from);
    EXPECT_GT(lost, from);
    // The offline signal comes directly before state 0, with nothing in between.
    EXPECT_EQ(eventAt(lost + 1).what, QStringLiteral("state:0"));
}

// A reconnect that stalls (SYNs dropped) is dropped by its watchdog, so the
// next tick tries again instead of waiting for the kernel to give up on it;
// and the new one connects once the server is back.
TEST_F(FrontendConnectionTest, AStalledReconnectEndsAtItsWatchdogAndTheNextTickTriesAgain)
{
    // Shortens the wait until the watchdog gives up on the stalled attempt. It has to be set
    // before the connection is created.
    timeouts_.command = 800;
    startServer();
    createConnection();
    connectAndWaitForTls();
    const quint16 port = server_->port();
    // This only ends the listening; the running session stays up. The stalling listener can thus
    // take over the port before the session is closed, and the first reconnect already runs into
    // it.
    server_->peer()->close();
    StallingListener stalling;
    ASSERT_TRUE(stalling.listenOn(port));
    const int from = eventCount();
    server_->peer()->lastSession()->close();
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:1", from) >= 0; })) << eventNames(from).join(' ').toStdString();
    // Going offline after the connecting state is the sign that the stalled attempt was dropped.
    // Only a further connecting state after that point shows that the next tick tried again.
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("online:0", indexOf("state:1", from)) >= 0; }))
        << eventNames(from).join(' ').toStdString();
    const int reset = indexOf("online:0", indexOf("state:1", from));
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:1", reset) >= 0; }, 5000))
        << eventNames(from).join(' ').toStdString();

    // The port has to be free before the real server can listen on it again.
    stalling.close();
    ASSERT_TRUE(server_->peer()->listenOnLoopback(port));
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:4", reset) >= 0; }, 15000))
        << eventNames(from).join(' ').toStdString();
    // The stalled attempts never reached the peer, so it knows just the first session and the
    // final one.
    EXPECT_EQ(server_->peer()->sessions().size(), 2);
}

TEST_F(FrontendConnectionTest, BackgroundModeReconnectsAtARandomizedInterval)
{
    startServer();
    createConnection();
    connectAndWaitForTls();
    // The mode is switched before the session is closed, because the loss of the connection is
    // what starts the reconnect timer.
    post("backgroundReconnectiongMode");
    const int from = eventCount();
    server_->peer()->lastSession()->close();
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:0", from) >= 0; }));
    const int down = indexOf("state:0", from);
    // The interval is drawn from the upper half of the range: with 10000 ms it lies between 5000
    // and 9999. The pause below is measured against the value drawn, not against the range.
    const int interval = connection_->reconnectInterval();
    EXPECT_GE(interval, timings_.backgroundReconnectMs / 2);
    EXPECT_LT(interval, timings_.backgroundReconnectMs);
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:4", down) >= 0; }));
    const qint64 delay = eventAt(indexOf("state:1", down)).atMs - eventAt(down).atMs;
    EXPECT_GE(delay, interval * 95 / 100 - 2);
    EXPECT_LT(delay, interval + 400);
}

TEST_F(FrontendConnectionTest, NoReconnectAfterDisconnectAndStopTrying)
{
    startServer();
    createConnection();
    connectAndWaitForTls();
    const int from = eventCount();
    post("disconnectAndStopTrying");
    ASSERT_TRUE(frontWaitUntil([&] { return server_->peer()->lastSession()->isClosed(); }));
    // Three foreground intervals are long enough for a reconnect that was still scheduled to show
    // up as a second session.
    QTest::qWait(3 * timings_.fastReconnectMs);
    EXPECT_EQ(server_->peer()->sessions().size(), 1);
    // Read where the connection writes them: its thread may still be busy.
    bool timerActive = true;
    // Both variables start with the values that would fail the checks, so a lambda that did not
    // run cannot pass unnoticed.
    FrontendConnection::FrontendConnectionState state = FrontendConnection::TlsEncrypted;
    onConnection([&] {
        timerActive = connection_->isReconnectTimerActive();
        state = connection_->state();
    });
    EXPECT_FALSE(timerActive);
    EXPECT_EQ(state, FrontendConnection::Idle);
    // indexOf gives -1 when there is no such event, so this says that no new attempt was started.
    EXPECT_EQ(indexOf("state:1", from), -1);
    EXPECT_GE(indexOf("conn:0", from), 0);
    // Asking again starts the retrying anew.
    post("connectAndStartReconnectingIfNeed");
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:4", from) >= 0; }));
    EXPECT_EQ(server_->peer()->sessions().size(), 2);
}

TEST_F(FrontendConnectionTest, RefusedHandshakesGiveSocketErrorAndRetries)
{
    // Each row spoils one thing about the server. The TCP connection succeeds in all of them and
    // the client turns down the handshake.
    const struct
    {
        LoopbackFrontServer::Certificate certificate;
        QSsl::SslProtocol protocol;
        const char* what;
    } rows[] = {
        {LoopbackFrontServer::Certificate::ForeignCa, QSsl::TlsV1_3OrLater, "certificate of another CA"},
        {LoopbackFrontServer::Certificate::Trusted, QSsl::TlsV1_2, "TLS 1.2 only"},
        {LoopbackFrontServer::Certificate::WrongHost, QSsl::TlsV1_3OrLater, "wrong host name"},
    };
    for (const auto& row : rows) {
        LoopbackFrontServer::Options options;
        options.certificate = row.certificate;
        options.protocol = row.protocol;
        startServer(options);
        createConnection();
        post("connectToServer");
        // The peer counts a session even if its handshake fails, so a second one proves that the
        // client tried again.
        ASSERT_TRUE(frontWaitUntil([&] { return server_->peer()->sessions().size() >= 2; })) << row.what;
        EXPECT_GE(indexOf("state:-1"), 0) << row.what;
        EXPECT_EQ(indexOf("state:4"), -1) << row.what;
        EXPECT_GE(indexOf("state:2"), 0) << row.what;
        // Ends the connection and server of this row by hand. The events are cleared afterwards,
        // since the searches above start at index 0 and would find those of the previous row. The
        // new server object is for the next row's startServer and for the fixture's own TearDown.
        TearDown();
        clearEvents();
        server_ = std::make_unique<LoopbackFrontServer>();
    }
}

// The test plays the send-buffer timer: one queued part leaves per tick.
TEST_F(FrontendConnectionTest, PayloadSizesGiveThePartsAndTiming)
{
    // An hour, so the real timer does not fire during the test and only sendBufferTick moves the
    // queue.
    timings_.sendBufferIntervalMs = 3600 * 1000;
    startServer();
    createConnection();
    connectAndWaitForTls();
    goLoggedIn();
    FrontPeerSession* session = server_->peer()->lastSession();

    struct Row
    {
        int size;
        QList<int> parts;
        int queuedAtOnce;
    };
    // A part holds up to 65000 bytes, and 127 marks the last one. 64999 bytes still go out whole
    // as part -1; 65000 bytes already take the queue, as a lone last part; 130001 bytes make 65000
    // + 65000 + 1, of which the first is sent at once and two are queued.
    const Row rows[] = {
        {64999, {-1}, 0},
        {65000, {127}, 1},
        {130001, {0, 1, 127}, 2},
    };
    quint64 opaque = 0x8000000000000100ull;
    for (const Row& row : rows) {
        ++opaque;
        // Filled with a pattern of period 251, which does not divide the part size. The second
        // part therefore starts with 242 and the third with 233, and parts that were swapped or
        // repeated would spoil the comparison.
        QByteArray payload(row.size, '\0');
        for (int i = 0; i < payload.size(); ++i)
            payload[i] = char(i % 251);
        const int before = session->received().size();
        // Looks only at packets since this row began and only at this command, so keep-alives and
        // earlier rows do not count.
        auto received = [&] {
            QList<FrontPeerPacket> packets;
            for (int i = before; i < session->received().size(); ++i) {
                if (session->received()[i].command == 0x0B48)
                    packets << session->received()[i];
            }
            return packets;
        };
        bool accepted = false;
        int queued = -1;
        bool ticking = false;
        // Sending and reading happen in one go on the connection's thread, so nothing can change
        // the queue in between.
        onConnection([&] {
            accepted = connection_->sendPartialPacket(opaque, 0x0B48, payload);
            queued = connection_->queuedPartCount();
            ticking = connection_->isSendBufferTimerActive();
        });
        EXPECT_TRUE(accepted);
        EXPECT_EQ(queued, row.queuedAtOnce) << row.size;
        EXPECT_EQ(ticking, row.size >= 65000) << row.size;
        // For the three rows this gives 1 - 0 = 1, 1 - 1 = 0 and 3 - 2 = 1 packets before the
        // first tick.
        const int atOnce = row.parts.size() - row.queuedAtOnce;
        ASSERT_TRUE(frontWaitUntil([&] { return received().size() == atOnce; })) << row.size;
        for (int tick = 1; tick <= row.queuedAtOnce; ++tick) {
            sendBufferTick();
            onConnection([&] { queued = connection_->queuedPartCount(); });
            EXPECT_EQ(queued, row.queuedAtOnce - tick) << row.size << " tick " << tick;
            ASSERT_TRUE(frontWaitUntil([&] { return received().size() == atOnce + tick; })) << row.size;
        }
        // A tick with nothing queued stops the timer.
        sendBufferTick();
        onConnection([&] { ticking = connection_->isSendBufferTimerActive(); });
        EXPECT_FALSE(ticking) << row.size;

        QList<int> parts;
        QByteArray joined;
        for (const FrontPeerPacket& packet : received()) {
            const auto envelope = packet.envelope();
            ASSERT_TRUE(envelope.valid);
            EXPECT_EQ(envelope.opaque, opaque);
            parts << envelope.part;
            joined += envelope.data;
        }
        EXPECT_EQ(parts, row.parts) << row.size;
        EXPECT_EQ(joined, payload) << row.size;
    }
    int bodyOf64999 = 0;
    for (const FrontPeerPacket& packet : session->received()) {
        if (packet.command == 0x0B48 && packet.envelope().part == -1)
            bodyOf64999 = packet.body.size();
    }
    // 64999 bytes of data plus 13 of envelope: 8 for the opaque, 1 for the part and 4 for the
    // length.
    EXPECT_EQ(bodyOf64999, 65012);
}

// Left to itself, the send-buffer timer sends every queued part.
TEST_F(FrontendConnectionTest, TheSendBufferTimerDrainsTheQueue)
{
    startServer();
    createConnection();
    connectAndWaitForTls();
    goLoggedIn();
    FrontPeerSession* session = server_->peer()->lastSession();
    // Three parts: the first is written at once and the timer has to deliver the other two.
    onConnection([&] { connection_->sendPartialPacket(0x8000000000000009ull, 0x0B1A, QByteArray(130001, 'v')); });
    ASSERT_TRUE(frontWaitUntil([&] { return session->receivedWithCommand(0x0B1A).size() == 3; }));
    int queued = -1;
    onConnection([&] { queued = connection_->queuedPartCount(); });
    EXPECT_EQ(queued, 0);
}

TEST_F(FrontendConnectionTest, LargestPayloadAndTheRefusedOne)
{
    // After the first part 126 more wait for a tick each, so a short interval keeps this test
    // quick.
    timings_.sendBufferIntervalMs = 2;
    startServer();
    createConnection();
    connectAndWaitForTls();
    goLoggedIn();
    FrontPeerSession* session = server_->peer()->lastSession();
    // The largest size allowed: 126 parts of 65000 bytes and a last one of 64999. One byte more is
    // refused below.
    QByteArray payload(8254999, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char((i * 7) % 256);
    bool accepted = false;
    onConnection([&] { accepted = connection_->sendPartialPacket(0x8000000000000005ull, 0x0C04, payload); });
    EXPECT_TRUE(accepted);
    ASSERT_TRUE(frontWaitUntil([&] { return session->receivedWithCommand(0x0C04).size() == 127; }, 20000));
    // The 126 full parts are numbered 0 to 125 and the last is 127, so 126 is not used even at the
    // largest size.
    QList<int> expectedParts;
    for (int i = 0; i <= 125; ++i)
        expectedParts << i;
    expectedParts << 127;
    QList<int> parts;
    QByteArray joined;
    for (const FrontPeerPacket& packet : session->receivedWithCommand(0x0C04)) {
        parts << packet.envelope().part;
        joined += packet.envelope().data;
    }
    EXPECT_EQ(parts, expectedParts);
    EXPECT_EQ(session->receivedWithCommand(0x0C04).last().envelope().data.size(), 64999);
    // Compared inside EXPECT_TRUE so that a failure does not print both payloads of eight
    // megabytes.
    EXPECT_TRUE(joined == payload);

    // Installed only now, so that just the refused payload is covered. The warning is logged on
    // the connection's thread.
    WarningCapture warnings;
    bool watchDogLeft = true;
    onConnection([&] {
        quint64 opaque = 0x8000000000000006ull;
        int callbacks = 0;
        connection_->addWatchDog(opaque, [&](bool, quint64) { ++callbacks; }, nullptr, "test", 60000);
        accepted = connection_->sendPartialPacket(opaque, 0x0C04, QByteArray(8255000, 'x'));
        // A refused send takes the request's watchdog away without calling it, so the caller has
        // to report the failure from the returned false. Either a watchdog still there or a
        // callback that ran would set this flag.
        watchDogLeft = connection_->hasWatchDog(opaque) || callbacks != 0;
    });
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(watchDogLeft);
    // Time for ten ticks and 50 ms more, in which any part queued by mistake would reach the peer
    // and raise the count of 127.
    QTest::qWait(10 * timings_.sendBufferIntervalMs + 50);
    EXPECT_EQ(session->receivedWithCommand(0x0C04).size(), 127);
    EXPECT_TRUE(warnings.lines().filter(" Packet too large! command = 0xc04").size() == 1)
        << warnings.lines().join('\n').toStdString();
}

TEST_F(FrontendConnectionTest, EnvelopesNeedASessionAndDroppedRequestsLeaveTheQueue)
{
    timings_.sendBufferIntervalMs = 3600 * 1000;  // the queue stays as it is
    startServer();
    createConnection();
    connectAndWaitForTls();
    FrontPeerSession* session = server_->peer()->lastSession();
    // Before a login nothing is written.
    onConnection([&] { connection_->sendSinglePacket(1, 0x0A14, -1, "abc"); });
    goLoggedIn();
    const quint64 opaque = 0x8000000000000042ull;
    int dropped = 0;
    onConnection([&] {
        quint64 key = opaque;
        // A time-out would add 100 and a drop adds 1, so the final value of 1 means exactly one
        // drop and no time-out.
        connection_->addWatchDog(key, [&](bool timedOut, quint64) { dropped += timedOut ? 100 : 1; }, nullptr,
                                 "test", 60000);
        // 200000 bytes make three parts of 65000 and one of 5000. One is sent at once and three
        // are queued; together with the single part of the next payload that gives the 4 expected
        // below.
        connection_->sendPartialPacket(opaque, 0x0B0B, QByteArray(200000, 'p'));
        // An unrelated part that no request tracks stays queued.
        connection_->sendPartialPacket(7, 0x0B0B, QByteArray(65000, 'q'));
    });
    ASSERT_TRUE(frontWaitUntil([&] { return session->receivedWithCommand(0x0B0B).size() == 1; }));
    EXPECT_EQ(connection_->queuedPartCount(), 4);
    session->close();
    ASSERT_TRUE(frontWaitUntil([&] { return server_->peer()->sessions().size() == 2; }));
    EXPECT_EQ(dropped, 1);
    // The three parts of the dropped request are gone, and the one without a watchdog is still
    // waiting.
    EXPECT_EQ(connection_->queuedPartCount(), 1);
    // The envelope tried before the login was not kept for later either: it did not follow once
    // the session was logged in.
    EXPECT_TRUE(session->receivedWithCommand(0x0A14).isEmpty());
}

// The request ids start anew after a re-initialisation, so parts left from
// before must not go out under an id that a new request may get.
TEST_F(FrontendConnectionTest, DeinitializingDropsTheQueuedPartsOfItsRequests)
{
    timings_.sendBufferIntervalMs = 3600 * 1000;
    startServer();
    createConnection();
    connectAndWaitForTls();
    goLoggedIn();
    int queued = -1;
    onConnection([&] {
        quint64 opaque = 0;
        connection_->addWatchDog(opaque, [](bool, quint64) {}, nullptr, "test", 60000);
        connection_->sendPartialPacket(opaque, 0x0B0B, QByteArray(200000, 'p'));
        queued = connection_->queuedPartCount();
    });
    // Makes sure that there is something to drop: of the four parts only the first has left, and
    // no tick comes within the hour.
    EXPECT_EQ(queued, 3);
    connection_->deInitialize();
    onConnection([&] { queued = connection_->queuedPartCount(); });
    EXPECT_EQ(queued, 0);
}

// A network change during a certificate session: the connection goes down and
// straight up again, and the new attempt's states are the ones left standing.
TEST_F(FrontendConnectionTest, NetworkChangeInASessionReconnectsOnceDisconnected)
{
    startServer();
    createConnection();
    connectAndWaitForTls();
    onConnection([this] { connection_->setCommandAfterConnect(1); });
    goLoggedIn();
    const int from = eventCount();
    // Taken from the same clock as the times of the events, so the two can be subtracted.
    const qint64 changedAt = frontMonotonicMs();
    emit manager_->callbackMustReconnect();
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:4", from) >= 0; }));
    // Staying below half of the disconnect wait shows that the new attempt follows the end of the
    // old connection and does not sit out that wait.
    EXPECT_LT(eventAt(indexOf("state:4", from)).atMs - changedAt, timings_.disconnectWaitMs / 2);
    EXPECT_EQ(server_->peer()->sessions().size(), 2);
    // Gives a late state change from the old connection time to arrive. It would overwrite the new
    // states and fail the checks below.
    QTest::qWait(50);
    EXPECT_EQ(connection_->state(), FrontendConnection::TlsEncrypted);
    EXPECT_EQ(connection_->connectionState(), FrontendConnection::Encrypted);
}

// Random and truncated byte streams from the server: the reader takes at
// most one body at a time and the connection stays up.
TEST_F(FrontendConnectionTest, RandomStreamsFromThePeer)
{
    startServer();
    createConnection();
    connectAndWaitForTls();
    FrontPeerSession* session = server_->peer()->lastSession();
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator random(77);
    qint64 sent = 0;
    for (int round = 0; round < 40; ++round) {
        // The size is at least 1, which the random.bounded(bytes.size()) below needs as its upper
        // limit.
        QByteArray bytes(random.bounded(1, 20000), '\0');
        for (char& c : bytes)
            c = char(random.bounded(256));
        // Every fifth round starts with a proper frame of random command and body, cut to the
        // original size. The reader thus also meets believable headers, some of them with the end
        // of the body missing.
        if (round % 5 == 0)
            bytes = FrontPeerPacket::frame(quint16(random.bounded(65536)), bytes.left(random.bounded(bytes.size()))).left(bytes.size());
        session->sendRaw(bytes);
        sent += bytes.size();
        QTest::qWait(1);
    }
    QTest::qWait(200);
    // Starts below the allowed range, so the first check fails if the value was never read. The
    // upper limit is the largest body that a 16-bit length can announce.
    qint64 waiting = -1;
    onConnection([&] { waiting = connection_->socketBytesAvailable(); });
    EXPECT_GE(waiting, 0);
    EXPECT_LE(waiting, 65535);
    EXPECT_EQ(connection_->state(), FrontendConnection::TlsEncrypted);
    EXPECT_EQ(server_->peer()->sessions().size(), 1);
    EXPECT_GT(sent, 0);
}
