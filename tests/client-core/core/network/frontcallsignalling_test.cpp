/*
 * Checks the call signalling of a connection in both directions. One fixture runs it against the
 * loopback server and compares the packets that arrive there byte for byte; the other feeds it
 * hand-built packets and compares the signals that come out. Requests that wait for an answer hold
 * a watchdog under their opaque or, where they have none, under the call id, and the tests follow
 * it from the send to an answer or the time-out. Other requests write their packet and leave
 * nothing pending.
 */
#include "frontcallsignals.h"
#include "frontfedconnectiontest.h"

#include "peers/frontpeercallbytes.h"
#include "peers/frontpeercursor.h"
#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"
#include "support/logcapture.h"

#include <functional>
#include <iterator>
#include <limits>

namespace {

// The result that tracked requests report at once when they are made outside the signed-in state.
constexpr quint64 kCallWrongState = 0x4000001000000011ull;
// The result a pending key request reports when its watchdog runs out before it was ended.
constexpr quint64 kCallTimedOut = 0x4000001000000007ull;

// Call signalling against the loopback front server.
class FrontCallRequestsTest : public FrontConnectionFixture
{
protected:
    // Leaves the connection with TLS up but not signed in; tests that need the signed-in state
    // call goLoggedIn afterwards.
    void start()
    {
        startServer();
        createConnection();
        // Needs the connection to exist, and comes before it connects so that no call signal is
        // missed.
        recordFrontCallSignals(connection_.get(), &receiver_, [this](const QString& what) { note(what); });
        connectAndWaitForTls();
    }
    // Reads the session anew at each call, so a later call can return more packets than an earlier
    // one.
    QList<FrontPeerPacket> nonKeepAlive() { return frontRequestsReceived(server_->peer()->lastSession()); }
    // The outcome of the wait is not passed on: after a time-out the caller gets what has arrived
    // and must check the size before it uses an index. Packets beyond the count are returned as
    // well, so an exact size check finds them.
    QList<FrontPeerPacket> waitForPackets(int count)
    {
        frontWaitUntil([&] { return nonKeepAlive().size() >= count; });
        return nonKeepAlive();
    }
};

// A request that leaves no watchdog, with the packet it must give. The body is the expected
// content without the frame around it.
struct UntrackedCallRequest
{
    const char* name;
    quint16 command;
    // Takes the connection as an argument, so the table can be built without one and used by
    // signed-in and signed-out tests alike.
    std::function<void(FrontendConnection*)> send;
    QByteArray body;
};

QList<UntrackedCallRequest> untrackedCallRequests()
{
    // Longer than the 1024 bytes that are sent, so that the cut shows.
    const QByteArray extra(2000, 'e');
    // Eight different bytes, so a wrong byte order or a lost byte changes the hex text.
    const QByteArray id = FrontPeerMessageBytes().i64(0x0102030405060708).data();
    const QHostAddress address(QStringLiteral("192.0.2.7"));
    // Call id, address and port, shared by the requests that name an endpoint. 50001 is too large
    // for a qint16; the cast makes it -15535, which has the same 16 bits on the wire.
    const QByteArray withAddress =
        FrontPeerMessageBytes().i64(0x0102030405060708).raw(FrontPeerCallBytes::ipv4(192, 0, 2, 7)).i16(qint16(50001)).data();
    const qint64 callId = 0x0102030405060708;
    // The lambdas copy the locals, which are gone by the time a request is sent. The order of the
    // entries is the order of sending, and the test matches packets to entries by index.
    return {
        {"client call", 0x0901,
         [=](FrontendConnection* c) { c->sendClientCall(callId, "caller-hash", 77, -5, extra); },
         FrontPeerMessageBytes().i64(callId).bytes("caller-hash").i64(77).i64(-5).bytes(extra.left(1024)).data()},
        {"established", 0x0905, [=](FrontendConnection* c) { c->sendCallEstablished(callId); }, id},
        {"ready for direct", 0x0907,
         [=](FrontendConnection* c) { c->sendReadyForReceiveDirectCall(callId, address, 50001, 9); },
         FrontPeerMessageBytes().raw(withAddress).i64(9).data()},
        {"unestablished", 0x0909, [=](FrontendConnection* c) { c->sendCallUnestablished(callId); }, id},
        {"break", 0x090A, [=](FrontendConnection* c) { c->sendBreakCall(callId, 3); },
         FrontPeerMessageBytes().raw(id).i64(3).data()},
        {"call-back port", 0x090B,
         [=](FrontendConnection* c) { c->sendClientDirectCallBackPortReady(callId, address, 50001); }, withAddress},
        {"continue outgoing", 0x090C,
         [=](FrontendConnection* c) { c->sendReadyContinueOutgoingDirectCall(callId, address, 50001); }, withAddress},
        {"timers", 0x090D, [=](FrontendConnection* c) { c->sendIncreaseCallTimers(callId, 45); },
         FrontPeerMessageBytes().raw(id).i32(45).data()},
        {"accept via push", 0x0910, [=](FrontendConnection* c) { c->sendAcceptIncomingCallViaPush(callId); }, id},
        {"reject via push", 0x0911, [=](FrontendConnection* c) { c->sendRejectIncomingCallViaPush(callId); }, id},
        {"busy", 0x0916, [=](FrontendConnection* c) { c->sendCallBusy(callId); }, id},
        {"reject", 0x0917, [=](FrontendConnection* c) { c->sendCallReject(callId); }, id},
        {"client error", 0x0918, [=](FrontendConnection* c) { c->sendCallClientError(callId); }, id},
        {"group reject", 0x0B30, [=](FrontendConnection* c) { c->sendGroupCallReject(callId); }, id},
    };
}

}  // namespace

TEST_F(FrontCallRequestsTest, UntrackedRequestsAreWrittenByteForByteWhileSignedIn)
{
    start();
    goLoggedIn();
    const QList<UntrackedCallRequest> requests = untrackedCallRequests();
    for (const UntrackedCallRequest& request : requests)
        onConnection([&] { request.send(connection_.get()); });
    const QList<FrontPeerPacket> packets = waitForPackets(requests.size());
    // Stops the test before the loop would index past the packets that came.
    ASSERT_EQ(packets.size(), requests.size());
    for (int i = 0; i < requests.size(); ++i) {
        // Names the request in a failure message, where the index alone would say little.
        SCOPED_TRACE(requests[i].name);
        EXPECT_EQ(packets[i].command, requests[i].command);
        // Compared as hex so that a failure prints readable bytes.
        EXPECT_EQ(packets[i].body.toHex(), requests[i].body.toHex());
    }
    // Only the first 1024 bytes of the extra data go.
    FrontPeerCursor cursor(packets.first().body);
    // Steps over the call id, the caller hash and the two numbers in the order they were written,
    // to reach the extra data.
    cursor.u64();
    cursor.bytes();
    cursor.u64();
    cursor.u64();
    EXPECT_EQ(cursor.bytes().size(), 1024);
    EXPECT_TRUE(cursor.atEnd());
    // None of these requests waits for an answer, so none may have left a watchdog that would
    // later run out.
    onConnection([&] { EXPECT_EQ(connection_->watchDogCount(), 0); });
}

TEST_F(FrontCallRequestsTest, OutsideTheSignedInStateOnlyTheKeyAnswerIsWrittenAndTrackedRequestsFail)
{
    start();
    onConnection([&] {
        for (const UntrackedCallRequest& request : untrackedCallRequests())
            request.send(connection_.get());
        FrontendConnection* c = connection_.get();
        c->sendStartCall(1, "callee");
        c->sendAcceptCall(2, 20);
        c->sendStartGroupCall(3, 30);
        c->sendGetGroupCallActiveMembers(4, 40);
        c->sendRequestGroupCallEncryptionKey(50);
        c->sendGetGroupCallServerKeys(60);
        c->sendGetGroupCallEncryptionKeyResult(70, "member", -7, "the-key");
        // A request refused for the state has no watchdog, so it cannot report a second failure by
        // time-out.
        EXPECT_EQ(c->watchDogCount(), 0);
    });
    const QString wrong = frontHex(kCallWrongState);
    // Each failure uses the signal of its own answer. Start has call id 0, since no call exists,
    // while accept gives back the 20 it was asked for. The member signal has no place for a
    // result, so its failure shows as an empty list: "members:4:40:".
    EXPECT_EQ(eventsStartingWith("start:"), QStringList({"start:1:" + wrong + ":0"}));
    EXPECT_EQ(eventsStartingWith("accept:"), QStringList({"accept:2:" + wrong + ":20"}));
    EXPECT_EQ(eventsStartingWith("startGroup:"), QStringList({"startGroup:3:" + wrong + ":0"}));
    EXPECT_EQ(eventsStartingWith("members:"), QStringList({"members:4:40:"}));
    EXPECT_EQ(eventsStartingWith("key:"), QStringList({"key:50::" + wrong}));
    EXPECT_EQ(eventsStartingWith("serverKeys:"), QStringList({"serverKeys:60:" + wrong + "::0"}));
    const QList<FrontPeerPacket> packets = waitForPackets(1);
    // Gives packets that should not have been written time to arrive; the first wait ends as soon
    // as one is there.
    QTest::qWait(50);
    ASSERT_EQ(nonKeepAlive().size(), 1);
    EXPECT_EQ(packets.first().command, 0x8B25);
    EXPECT_EQ(packets.first().body.toHex(),
              FrontPeerMessageBytes().i64(70).bytes("member").i64(-7).bytes("the-key").data().toHex());
}

TEST_F(FrontCallRequestsTest, TrackedRequestsCarryTheirOpaqueAndWaitOnTheCommandTimeOut)
{
    // Set before start creates the connection. An unusual number, so the timers checked below
    // cannot match it by chance with some other time-out.
    timeouts_.command = 4321;
    start();
    goLoggedIn();
    onConnection([&] {
        FrontendConnection* c = connection_.get();
        // Opaque 0 asks the connection to choose one; the other requests bring their own.
        c->sendStartCall(0, "callee");
        c->sendAcceptCall(0x21, 20);
        c->sendStartGroupCall(0x31, 30);
        c->sendGetGroupCallActiveMembers(0x41, 40);
        c->sendRequestGroupCallEncryptionKey(50);
        c->sendGetGroupCallServerKeys(60);
        // A fresh opaque replaces 0 in the packet as in the watchdog.
        const quint64 fresh = 0x8000000000000001ull;
        // The last two requests take no opaque, so their call ids 50 and 60 are the watchdog keys.
        // Opaques and call ids thus share one set of keys.
        for (quint64 opaque : {fresh, quint64(0x21), quint64(0x31), quint64(0x41), quint64(50), quint64(60)}) {
            // Guards the next line, which reads through the pointer.
            ASSERT_NE(c->findWatchDog(opaque), nullptr) << opaque;
            EXPECT_EQ(c->findWatchDog(opaque)->timer->interval(), 4321);
        }
        EXPECT_EQ(c->findWatchDog(fresh)->name, "sendStartCall");
        EXPECT_EQ(c->findWatchDog(50)->name, "sendRequestGroupCallEncryptionKey");
        EXPECT_EQ(c->findWatchDog(60)->name, "sendGetGroupCallServerKeys");
    });
    const QList<FrontPeerPacket> packets = waitForPackets(6);
    ASSERT_EQ(packets.size(), 6);
    // Opaque first, then the callee or the call id. The two key requests at the end send just the
    // call id, which is also what their answers are matched by.
    const QList<QPair<quint16, QByteArray>> expected = {
        {0x0914, FrontPeerMessageBytes().i64(qint64(0x8000000000000001ull)).bytes("callee").data()},
        {0x0915, FrontPeerMessageBytes().i64(0x21).i64(20).data()},
        {0x0B20, FrontPeerMessageBytes().i64(0x31).i64(30).data()},
        {0x0B24, FrontPeerMessageBytes().i64(0x41).i64(40).data()},
        {0x0B26, FrontPeerMessageBytes().i64(50).data()},
        {0x0B27, FrontPeerMessageBytes().i64(60).data()},
    };
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(packets[i].command, expected[i].first);
        EXPECT_EQ(packets[i].body.toHex(), expected[i].second.toHex());
    }
}

namespace {

// Keeps three records of what fed packets give: the texts in results_, the full call definitions,
// and the start dates of group calls. The last two exist because the texts leave out such values
// as keys and dates.
class FrontCallResultsTest : public FrontFedConnectionTest
{
protected:
    void SetUp() override
    {
        // Has to come first, as the connects below use connection_.
        FrontFedConnectionTest::SetUp();
        recordFrontCallSignals(connection_.get(), &receiver_, [this](const QString& what) { results_ << what; });
        QObject::connect(connection_.get(), &FrontendConnectionInterface::callbackStartCall, &receiver_,
                         [this](const CallDefinitionParams& p) { definitions_ << p; });
        QObject::connect(connection_.get(), &FrontendConnectionInterface::callbackGroupCallNotify, &receiver_,
                         [this](qint64, qint64, const QByteArray&, const QDateTime& start) { starts_ << start; });
        QObject::connect(connection_.get(), &FrontendConnectionInterface::callbackGroupCallInitiatorNotify, &receiver_,
                         [this](qint64, qint64, const QDateTime& start) { starts_ << start; });
    }
    QList<CallDefinitionParams> definitions_;
    // Filled by both group call notices in order of arrival, so the tests tell them apart by the
    // order in which they feed the packets.
    QList<QDateTime> starts_;
};

}  // namespace

TEST_F(FrontCallResultsTest, AStartedCallCarriesItsDefinitionAndEndsItsRequest)
{
    // Opened before the first request, so the search at the end covers the call answers as well as
    // the key answer.
    LogCapture debug("c.front.nt", QtDebugMsg);
    connection_->sendStartCall(0x11, "callee");
    ASSERT_TRUE(connection_->hasWatchDog(0x11));
    FrontPeerCallBytes::CallDefinition d;
    d.opaque = 0x11;
    d.callId = 123456789;
    d.loginKey = -42;
    // Thirty-two different bytes, 0xA0 to 0xBF, so a cut or reordered key does not compare equal.
    for (int i = 0; i < 32; ++i)
        d.key.append(char(0xA0 + i));
    // The two vectors differ, so that swapping them would be noticed.
    d.sendIv = QByteArray(16, '\x5A');
    d.receiveIv = QByteArray(16, '\xC3');
    d.host = QStringLiteral("calls.example");
    // Above 32767, so the port has to be read as unsigned; read as signed it would be -536.
    d.port = 65000;
    feed(0x8914, FrontPeerCallBytes::callDefinition(d));
    ASSERT_EQ(definitions_.size(), 1);
    const CallDefinitionParams& p = definitions_.first();
    EXPECT_EQ(p.opaqueData, 0x11u);
    EXPECT_EQ(p.resultCode, 0u);
    EXPECT_EQ(p.callId, 123456789);
    EXPECT_EQ(p.loginKey, -42);
    EXPECT_EQ(p.key, d.key);
    EXPECT_EQ(p.key.size(), 32);
    EXPECT_EQ(p.sendIv, d.sendIv);
    EXPECT_EQ(p.receiveIv, d.receiveIv);
    EXPECT_EQ(p.host, "calls.example");
    EXPECT_EQ(p.port, 65000);
    EXPECT_FALSE(connection_->hasWatchDog(0x11));

    // The accept's answer has the same form; one after its watchdog ended still comes.
    d.opaque = 0x12;
    feed(0x8915, FrontPeerCallBytes::callDefinition(d));
    // The opaque is in hex and the call id decimal. No request was made under 0x12, and the signal
    // comes all the same.
    EXPECT_EQ(results_.last(), "accept:12:0:123456789");
    // Nor does the answer to the server's key request log its key.
    connection_->sendGetGroupCallEncryptionKeyResult(5, "member", 6, d.key);
    // Without any line the search below would pass without having checked anything.
    ASSERT_FALSE(debug.lines().isEmpty());
    for (const QString& line : debug.lines()) {
        // toHex writes small letters; ignoring the case also finds a dump in capitals.
        EXPECT_FALSE(line.contains(QString::fromLatin1(d.key.toHex()), Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(d.sendIv.toHex()), Qt::CaseInsensitive)) << line.toStdString();
    }
}

TEST_F(FrontCallResultsTest, CallNotificationsCarryTheirValues)
{
    feed(0x0902, FrontPeerCallBytes::serverCall(501, 500));
    // On the wire the address and port come before the last number, while the text shows -9 ahead
    // of them. The second field is the result, 0 here.
    feed(0x0908, FrontPeerMessageBytes()
                     .i64(501)
                     .i64(0)
                     .raw(FrontPeerCallBytes::ipv4(192, 0, 2, 9))
                     .i16(qint16(60000))
                     .i64(-9)
                     .data());
    feed(0x0909, FrontPeerMessageBytes().i64(501).i64(0x4000000200000003ll).data());
    feed(0x090A, FrontPeerMessageBytes().i64(501).data());
    // The first field is unsigned: 0xFFFF has to arrive as 65535, not as -1. The last field of the
    // next packet, in contrast, is signed and stays -1.
    feed(0x0910, FrontPeerMessageBytes().i16(qint16(0xFFFF)).i64(77).data());
    feed(0x0912, FrontPeerMessageBytes().i64(502).bytes("caller").i64(-1).data());
    feed(0x0913, FrontPeerMessageBytes().i64(502).i64(4).data());
    feed(0x8901, FrontPeerMessageBytes().i64(600).i64(0).raw(FrontPeerCallBytes::clientCallResult()).data());
    // One text for each packet in the order fed. Error codes are in hex, call ids decimal.
    EXPECT_EQ(results_, QStringList({"serverCall:501:500:192.0.2.6:::1:thirteen:14", "confirm:501:0:-9:192.0.2.9:60000",
                                     "error:501:4000000200000003", "break:501", "udp:65535:77", "ringing:502:caller:-1",
                                     "stopRinging:502:4", "clientCall:600:0:192.0.2.5:9"}));
}

TEST_F(FrontCallResultsTest, GroupCallStartDatesAreTheLocalTimeLessTheElapsedSeconds)
{
    // The connection reads the clock itself, so the exact start is not known here. With the clock
    // read before and after the feeds, the start must lie between the two times less the elapsed
    // seconds, 90 for the first notice and 3600 for the second.
    const QDateTime before = QDateTime::currentDateTime();
    feed(0x0B21, FrontPeerMessageBytes().i64(700).i64(70).bytes("initiator").i64(90).data());
    feed(0x0B29, FrontPeerMessageBytes().i64(700).i64(70).i64(3600).data());
    const QDateTime after = QDateTime::currentDateTime();
    // Checked before the list is indexed; both notices have to give a date.
    ASSERT_EQ(starts_.size(), 2);
    EXPECT_GE(starts_[0], before.addSecs(-90));
    EXPECT_LE(starts_[0], after.addSecs(-90));
    EXPECT_GE(starts_[1], before.addSecs(-3600));
    EXPECT_LE(starts_[1], after.addSecs(-3600));

    // Members coming and going and the end of the call carry no start, so they add texts but no
    // dates.
    feed(0x0B22, FrontPeerMessageBytes().i64(700).i64(70).bytes("in").data());
    feed(0x0B23, FrontPeerMessageBytes().i64(700).i64(70).bytes("out").data());
    feed(0x0B28, FrontPeerMessageBytes().i64(700).i64(70).data());
    EXPECT_EQ(results_, QStringList({"groupCall:700:70:initiator", "initiator:700:70", "memberIn:700:70:in",
                                     "memberOut:700:70:out", "groupEnd:700:70"}));
}

TEST_F(FrontCallResultsTest, GroupCallsWhoseStartNoDateHoldsStillComeWithAnInvalidStart)
{
    // An initiator notice of call 1 in group 0, running for -2^63 seconds.
    feed(QByteArray::fromHex("0b290018"
                             "0000000000000001"
                             "0000000000000000"
                             "8000000000000000"));
    // Elapsed seconds whose milliseconds, or whose start from now, leave 64 bits.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    // kMax / 1000 is 9223372036854775. One more, times 1000, is 9223372036854776000 milliseconds
    // and passes the maximum ...5807; the negative counterpart passes the minimum. The last value
    // still fits as milliseconds, -9223372036854775000, but subtracting it from the present time
    // leaves just 807 milliseconds of room, far less than the time since 1970.
    const qint64 beyond[] = {std::numeric_limits<qint64>::min(), kMax, kMax / 1000 + 1, -(kMax / 1000) - 1,
                             -(kMax / 1000)};
    for (qint64 elapsed : beyond) {
        feed(0x0B21, FrontPeerMessageBytes().i64(700).i64(70).bytes("initiator").i64(elapsed).data());
        feed(0x0B29, FrontPeerMessageBytes().i64(700).i64(70).i64(elapsed).data());
    }
    // The notice fed from hex plus two for each of the five values, eleven in all: an unusable
    // start must not swallow the notice.
    ASSERT_EQ(starts_.size(), 1 + 2 * int(std::size(beyond)));
    for (int i = 0; i < starts_.size(); ++i)
        EXPECT_FALSE(starts_[i].isValid()) << i << " " << starts_[i].toString(Qt::ISODateWithMs).toStdString();
    ASSERT_EQ(results_.size(), starts_.size());
    EXPECT_EQ(results_.first(), "initiator:1:0");
    EXPECT_EQ(results_.mid(1, 2), QStringList({"groupCall:700:70:initiator", "initiator:700:70"}));

    // A start some thirty thousand years back is still a date.
    const qint64 far = 1000000000000;
    // The clock is read again, as this start is valid and is checked between two bounds like the
    // ordinary ones.
    const QDateTime before = QDateTime::currentDateTime();
    feed(0x0B29, FrontPeerMessageBytes().i64(700).i64(70).i64(far).data());
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_EQ(starts_.size(), 2 + 2 * int(std::size(beyond)));
    // 10^12 seconds are 10^15 milliseconds, well inside 64 bits, so a large value alone does not
    // make the date invalid.
    EXPECT_GE(starts_.last(), before.addSecs(-far));
    EXPECT_LE(starts_.last(), after.addSecs(-far));
}

TEST_F(FrontCallResultsTest, GroupCallResultsEndTheirRequests)
{
    // Three requests under three different keys: two opaques of their own and, for the server
    // keys, the call id 60.
    connection_->sendStartGroupCall(0x31, 30);
    connection_->sendGetGroupCallActiveMembers(0x41, 40);
    connection_->sendGetGroupCallServerKeys(60);
    feed(0x8B20, FrontPeerMessageBytes().i64(0x31).i64(0).i64(9001).data());
    // Opaque, call id, then the counted members. There is no result in this answer, unlike the one
    // before it, which has opaque, result and the new call id.
    feed(0x8B24, FrontPeerMessageBytes().i64(0x41).i64(40).i32(2).bytes("a").bytes("b").data());
    feed(0x8B27, FrontPeerCallBytes::serverKeys(0, 60, 5, "keys", "group.example", 65535));
    EXPECT_EQ(results_, QStringList({"startGroup:31:0:9001", "members:41:40:a,b", "serverKeys:60:0:group.example:65535"}));
    // Each answer has to find its own request; one matched by the wrong field would leave a
    // watchdog here.
    EXPECT_EQ(connection_->watchDogCount(), 0);
}

TEST_F(FrontCallResultsTest, ARefusedKeyAnswerKeepsTheRequestUntilItsTimeOut)
{
    // Short enough to run out within the test. The connection already exists, so the new value is
    // handed over, and that before the request whose watchdog is to use it.
    timeouts_.command = 60;
    connection_->setRequestTimeouts(timeouts_);
    connection_->sendRequestGroupCallEncryptionKey(80);
    // The result comes ahead of the call id here, the reverse of the group call start. The call id
    // is what names the pending request.
    feed(0x8B26, FrontPeerMessageBytes().i64(0x4000000200000009ll).i64(80).bytes("").data());
    EXPECT_EQ(results_, QStringList({"key:80::4000000200000009"}));
    // Checked right after the feed, before the wait below lets the timer run.
    EXPECT_TRUE(connection_->hasWatchDog(80));
    // The one request thus reports twice, first the refusal and then the time-out.
    ASSERT_TRUE(frontWaitUntil([this] { return results_.size() == 2; }));
    EXPECT_EQ(results_.last(), "key:80::" + frontHex(kCallTimedOut));

    // An accepted one ends it.
    connection_->sendRequestGroupCallEncryptionKey(81);
    feed(0x8B26, FrontPeerMessageBytes().i64(0).i64(81).bytes("k").data());
    // The key is shown as hex: "k" is 6b. The 0 after it is the result.
    EXPECT_EQ(results_.last(), "key:81:6b:0");
    EXPECT_FALSE(connection_->hasWatchDog(81));
}

TEST_F(FrontCallResultsTest, TheServersKeyRequestEndsAPendingKeyRequestOfTheCall)
{
    timeouts_.command = 60;
    connection_->setRequestTimeouts(timeouts_);
    connection_->sendRequestGroupCallEncryptionKey(90);
    // Not an answer but a request by the server for the same call id, 90; it still ends the
    // pending watchdog.
    feed(0x0B25, FrontPeerMessageBytes().i64(90).bytes("member").i64(-3).bytes("PEM").data());
    EXPECT_EQ(results_, QStringList({"keyRequest:90:member:-3:PEM"}));
    EXPECT_FALSE(connection_->hasWatchDog(90));
    // More than twice the time-out of 60, so a watchdog that was still there would have reported
    // by now.
    QTest::qWait(150);
    EXPECT_EQ(results_.size(), 1);
}

TEST_F(FrontCallResultsTest, MalformedCallBodiesEmitNothing)
{
    LogCapture warnings("c.front.nt", QtWarningMsg);
    FrontPeerCallBytes::CallDefinition d;
    // A body that would read, with one byte too many: what is left over after the last field makes
    // it malformed.
    QByteArray longer = FrontPeerCallBytes::callDefinition(d);
    longer.append('\0');
    feed(0x8914, longer);
    // An address of an unknown protocol.
    feed(0x0908, FrontPeerMessageBytes().i64(1).i64(0).i8(7).i16(1).i64(1).data());
    // Ends after the number, without the text field that the server's key request has last.
    feed(0x0B25, FrontPeerMessageBytes().i64(90).bytes("member").i64(-3).data());
    // Announces 100000 members and brings none, so the count must not be taken for entries that
    // are there.
    feed(0x8B24, FrontPeerMessageBytes().i64(1).i64(2).i32(100000).data());
    EXPECT_TRUE(results_.isEmpty()) << results_.join(' ').toStdString();
    // One warning for each of the four packets, so none was dropped without a trace.
    EXPECT_EQ(warnings.lines().size(), 4);
}
