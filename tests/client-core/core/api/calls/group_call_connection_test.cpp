/*
 * Runs group call connections against an in-process relay on loopback and compares the bytes and
 * callbacks that come out on both ends. The rig prepares the members' keys and connections. A test
 * starts a connection, waits for its completion callback, which also opens it for traffic, and
 * then sends or receives. Packets must not flow before that opening, so the tests wait for the
 * result first. Further tests feed packets straight to the audio processor with a fake player
 * behind it, and timeouts are driven by a manual clock instead of real waiting.
 */
#include "core/api/calls/group_call_connection.h"

#include "peers/callserver/callserverchain.h"
#include "peers/groupcallrelay/loopbackgrouprelay.h"
#include "support/calltestwaiting.h"
#include "support/fakegroupcallplayer.h"
#include "support/manualcallclock.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUdpSocket>

#include <random>

using CallTestWaiting::randomBytes;
using CallTestWaiting::runEventsFor;
using CallTestWaiting::waitUntil;

namespace {

constexpr qint64 kGroupCallId = 0x0000000B00000021;

// One member's connection together with what its callbacks reported. The events list mixes
// completions and packets in arrival order, which the separate results and packets lists cannot
// show.
struct ConnectionSide
{
    quint64 loginKey = 0;
    QByteArray keys;
    std::shared_ptr<GroupCallConnection> connection = std::make_shared<GroupCallConnection>();
    QList<bool> results;
    QList<QByteArray> packets;
    QStringList events;
};

// Members connected to one loopback relay; isOk records itself and, on
// success, opens the connection as the group call does.
struct GroupConnectionRig
{
    // The relay listens first because params() reads its port. Login keys count up from 0x6000 and
    // member ids from 1, so the second side has key 0x6001 and id 2; these ids show up again in
    // the bundles the relay sends out.
    explicit GroupConnectionRig(int members)
    {
        relay.listen();
        for (int i = 0; i < members; ++i) {
            auto side = std::make_shared<ConnectionSide>();
            side->loginKey = 0x6000 + quint64(i);
            side->keys = randomBytes(random, 64);
            relay.addMember(side->loginKey, qint8(i + 1), side->keys);
            // The handler holds a raw pointer because the side owns the connection that stores the
            // handler; a shared pointer here would form a cycle and neither would be freed. The
            // side is allocated on its own, so its address stays valid while the list grows. The
            // handler belongs to this connection object: a test that swaps in another connection
            // gets nothing in packets.
            ConnectionSide* s = side.get();
            QObject::connect(s->connection.get(), &GroupCallConnection::callbackIncomingPacket,
                             [s](const QByteArray& packet) {
                                 s->packets << packet;
                                 s->events << "packet";
                             });
            sides << side;
        }
    }

    GroupCallServerKeysParams params(const ConnectionSide& s) const
    {
        GroupCallServerKeysParams p;
        p.groupCallId = kGroupCallId;
        p.loginKey = qint64(s.loginKey);
        p.serverKeys = s.keys;
        p.host = "127.0.0.1";
        p.port = relay.port();
        return p;
    }

    void start(ConnectionSide& s, bool udpBlocked = false)
    {
        ConnectionSide* side = &s;
        // The result is recorded before the connection is opened, so packets delivered from within
        // setStopped(false) are listed after "isOk". The side must outlive the callback, which
        // keeps only its address.
        s.connection->start(params(s), udpBlocked, [side](bool ok) {
            side->results << ok;
            side->events << "isOk";
            if (ok)
                side->connection->setStopped(false);
        });
    }

    std::mt19937 random{146};
    LoopbackGroupRelay relay;
    // Declared after the relay and therefore destroyed before it, so connections held only by the
    // rig go away while the relay still exists.
    QList<std::shared_ptr<ConnectionSide>> sides;
};

}  // namespace

TEST(GroupCallConnectionTest, PacketNumberGoesOutAsFourSignedBytesAheadOfTheFrame)
{
    GroupConnectionRig rig(2);
    ConnectionSide& a = *rig.sides[0];
    rig.start(a);
    ASSERT_TRUE(waitUntil([&] { return a.results == QList<bool>{true}; }));
    // The login record opens the plain stream: two bytes of type, two of length (8), then the
    // login key 0x6000 as eight big-endian bytes.
    EXPECT_EQ(rig.relay.plainReceived(a.loginKey).left(12),
              QByteArray::fromHex("08010008") + QByteArray::fromHex("0000000000006000"));
    const QByteArray frame("opus-frame");
    // 305419896 is 0x12345678, so a wrong byte order would show at once. The second send uses -2,
    // which must appear as fffffffe in two's complement. Both send methods have to produce the
    // same layout.
    EXPECT_TRUE(a.connection->sendPacket(frame, 305419896));
    ASSERT_TRUE(waitUntil([&] { return rig.relay.audioFrom(a.loginKey) == 1; }));
    EXPECT_EQ(rig.relay.lastAudio(a.loginKey), QByteArray::fromHex("12345678") + frame);
    a.connection->sendAudioPacket(frame, -2);
    ASSERT_TRUE(waitUntil([&] { return rig.relay.audioFrom(a.loginKey) == 2; }));
    EXPECT_EQ(rig.relay.lastAudio(a.loginKey), QByteArray::fromHex("fffffffe") + frame);
}

// The client's own records go on its chain: key bytes 0-31, IV bytes 48-63.
TEST(GroupCallConnectionTest, RecordsOfTheCallGoEncryptedOnTheClientsChain)
{
    GroupConnectionRig rig(1);
    ConnectionSide& a = *rig.sides[0];
    rig.start(a);
    ASSERT_TRUE(waitUntil([&] { return a.results == QList<bool>{true}; }));
    // Taken after the completion, so the login bytes already received are left out of the
    // comparison.
    const int before = rig.relay.rawReceived(a.loginKey).size();
    ASSERT_TRUE(a.connection->relay()->sendEncryptedRecord(0x4011, QByteArray()));
    ASSERT_TRUE(a.connection->relay()->sendEncryptedRecord(0x4011, QByteArray(13, 'q')));
    // Records are zero-padded to a multiple of 16 including the four-byte header: an empty body
    // gives 4 + 12 = 16, and 13 bytes give 4 + 13 + 15 = 32. The length field counts the padding,
    // hence 0x0c (12) and 0x1c (28) below.
    ASSERT_TRUE(waitUntil([&] { return rig.relay.rawReceived(a.loginKey).size() == before + 16 + 32; }));
    // The chain begins at its initial IV, so these must be the first records the client encrypts.
    // Both are run through it in one pass because its state carries over from the first record to
    // the second.
    CallServerChain chain(a.keys.left(32), a.keys.mid(48, 16), false);
    const QByteArray plain = chain.run(rig.relay.rawReceived(a.loginKey).mid(before));
    EXPECT_EQ(plain.left(16), QByteArray::fromHex("4011000c") + QByteArray(12, '\0'));
    EXPECT_EQ(plain.mid(16), QByteArray::fromHex("4011001c") + QByteArray(13, 'q') + QByteArray(15, '\0'));
}

TEST(GroupCallConnectionTest, NothingIsSentOrReadWhileStopped)
{
    GroupConnectionRig rig(1);
    ConnectionSide& a = *rig.sides[0];
    EXPECT_FALSE(a.connection->sendPacket("x", 1));
    // Started directly and not through the rig, whose callback would open the connection. A
    // successful start alone must leave it stopped.
    a.connection->start(rig.params(a), false, [&](bool ok) { a.results << ok; });
    ASSERT_TRUE(waitUntil([&] { return a.results == QList<bool>{true}; }));
    EXPECT_TRUE(a.connection->isStopped());
    EXPECT_FALSE(a.connection->sendPacket("x", 1));
    // Sent while stopped and given time to arrive, so an empty packet list means it was held back
    // and not merely late.
    rig.relay.sendUdp(a.loginKey, "abc");
    runEventsFor(50);
    EXPECT_TRUE(a.packets.isEmpty());
    a.connection->setStopped(false);
    // After stop() the connection counts as both stopped and not started, and its relay and UDP
    // socket are gone, so callers must check those pointers for null.
    a.connection->stop();
    EXPECT_TRUE(a.connection->isStopped());
    EXPECT_FALSE(a.connection->isStarted());
    EXPECT_EQ(a.connection->relay(), nullptr);
    EXPECT_EQ(a.connection->udpSocket(), nullptr);
    EXPECT_FALSE(a.connection->sendPacket("x", 1));
}

TEST(GroupCallConnectionTest, IncomingDatagramsAreCutToTheBufferAndOnlyTheRelaysCount)
{
    GroupConnectionRig rig(1);
    ConnectionSide& a = *rig.sides[0];
    rig.start(a);
    ASSERT_TRUE(waitUntil([&] { return a.results == QList<bool>{true}; }));
    QByteArray big(2000, '\0');
    // Seven is coprime with 256, so the pattern repeats only every 256 bytes, and a cut taken from
    // the wrong offset would normally fail the comparison.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    QUdpSocket foreign;
    ASSERT_TRUE(foreign.bind(QHostAddress(QHostAddress::LocalHost), 0));
    // Comes from the same machine but another port, so the sender's port has to be part of the
    // check. Of the four datagrams sent here, this one and the empty one must not be reported.
    foreign.writeDatagram("foreign", QHostAddress(QHostAddress::LocalHost), rig.relay.memberUdpPort(a.loginKey));
    rig.relay.sendUdp(a.loginKey, QByteArray());
    rig.relay.sendUdp(a.loginKey, "abc");
    rig.relay.sendUdp(a.loginKey, big);
    ASSERT_TRUE(waitUntil([&] { return a.packets.size() == 2; }));
    // The wait ends as soon as two packets are in. This extra time lets an unwanted third one
    // surface before the count is checked again.
    runEventsFor(30);
    ASSERT_EQ(a.packets.size(), 2);
    EXPECT_EQ(a.packets[0], QByteArray("abc"));
    EXPECT_EQ(a.packets[1], big.left(1472));
}

TEST(GroupCallConnectionTest, IsOkRunsOnceAndBeforeTheDatagramsThatCameEarlier)
{
    GroupConnectionRig rig(1);
    ConnectionSide& a = *rig.sides[0];
    // Without the relay's confirmation the start stays pending, which leaves room to send
    // datagrams ahead of the completion. The test later sends the confirming record 0x0804 by
    // hand.
    rig.relay.setConfirmUdp(false);
    rig.start(a);
    // A UDP test from the client must reach the relay first; until then the client has not shown
    // the relay where its datagrams should go.
    ASSERT_TRUE(waitUntil([&] { return rig.relay.udpTests(a.loginKey) >= 1; }));
    rig.relay.sendUdp(a.loginKey, "early-1");
    rig.relay.sendUdp(a.loginKey, "early-2");
    runEventsFor(50);
    EXPECT_TRUE(a.events.isEmpty());
    // A second start while the first is pending must not add another completion: the events below
    // hold a single "isOk".
    rig.start(a);
    rig.relay.sendRecord(a.loginKey, 0x0804);
    ASSERT_TRUE(waitUntil([&] { return a.packets.size() == 2; }));
    EXPECT_EQ(a.events, (QStringList{"isOk", "packet", "packet"}));
    EXPECT_EQ(a.packets, (QList<QByteArray>{"early-1", "early-2"}));
    // A later confirmation does not answer again.
    rig.relay.sendRecord(a.loginKey, 0x0804);
    runEventsFor(50);
    EXPECT_EQ(a.results, QList<bool>{true});
}

TEST(GroupCallConnectionTest, FailedBindAnswersFalse)
{
    GroupConnectionRig rig(1);
    ConnectionSide& a = *rig.sides[0];
    // The address lies in a block reserved for documentation, so no local interface is expected to
    // have it and the bind fails. The result is checked with no event loop in between, so the
    // callback has to run inside start().
    a.connection->setBindAddress(QHostAddress("192.0.2.1"));
    rig.start(a);
    EXPECT_EQ(a.results, QList<bool>{false});
    EXPECT_EQ(rig.relay.logins(a.loginKey), 0);
}

TEST(GroupCallConnectionTest, RelayErrorsPassOnAndWrongKeysFailBeforeConnecting)
{
    GroupConnectionRig rig(1);
    ConnectionSide& a = *rig.sides[0];
    QSignalSpy errors(a.connection.get(), &GroupCallConnection::callbackError);
    GroupCallServerKeysParams p = rig.params(a);
    // Leaves 63 of the 64 key bytes. The error must be emitted during start() itself, which is why
    // the spy is attached beforehand, and no login may reach the relay.
    p.serverKeys.chop(1);
    a.connection->start(p, false, [&](bool ok) { a.results << ok; });
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).at(0).value<CoreApi::CalledPartyReturnCode>(), CoreApi::CalledPartyReturnCode::UnknownError);
    runEventsFor(50);
    EXPECT_EQ(rig.relay.logins(a.loginKey), 0);
}

TEST(GroupCallConnectionTest, TwoMembersExchangeAudioThroughTheRelay)
{
    // The same exchange runs over UDP and then over TCP, each with a fresh rig so that the relay's
    // counters and numbering start anew.
    for (const bool udpBlocked : {false, true}) {
        GroupConnectionRig rig(2);
        ConnectionSide& a = *rig.sides[0];
        ConnectionSide& b = *rig.sides[1];
        rig.start(a, udpBlocked);
        rig.start(b, udpBlocked);
        ASSERT_TRUE(waitUntil([&] { return !a.results.isEmpty() && !b.results.isEmpty(); })) << udpBlocked;
        EXPECT_EQ(a.results, QList<bool>{true});
        EXPECT_EQ(rig.relay.forcedTcp(a.loginKey), udpBlocked);
        EXPECT_EQ(rig.relay.udpTests(a.loginKey) > 0, !udpBlocked);
        // Makes the relay's 16-bit numbering towards this member wrap: its packets carry ffff,
        // then 0000, then 0001.
        rig.relay.setNextNumber(b.loginKey, 0xFFFF);
        for (int n = 0; n < 3; ++n) {
            a.connection->sendAudioPacket(QByteArray("from-a-") + QByteArray::number(n), n);
            b.connection->sendAudioPacket(QByteArray("from-b-") + QByteArray::number(n), 100 + n);
        }
        ASSERT_TRUE(waitUntil([&] { return a.packets.size() == 3 && b.packets.size() == 3; })) << udpBlocked;
        // The relay's number, then one bundle entry: id, length, the packet.
        // Over TCP the relay's record padding follows.
        const QByteArray packet = QByteArray::fromHex("00000000") + "from-a-0";
        EXPECT_EQ(b.packets[0].left(4 + packet.size()),
                  QByteArray::fromHex("ffff01") + char(packet.size()) + packet);
        EXPECT_EQ(b.packets[1].left(2), QByteArray::fromHex("0000"));
        // Read in order: relay number 0002 (the third packet, counted from zero), sender id 02,
        // length 12, then the sender's own number 100 + 2 = 0x66.
        EXPECT_TRUE(a.packets[2].startsWith(QByteArray::fromHex("000202") + char(12) + QByteArray::fromHex("00000066")
                                            + "from-b-2"));
        EXPECT_EQ(b.packets[0].size() > 4 + packet.size(), udpBlocked);
    }
}

TEST(GroupCallAudioProcessorTest, PassesTheFifteenBitNumberAndTheRestToThePlayer)
{
    FakeGroupCallPlayer player;
    GroupCallAudioProcessor processor;
    // No player is set yet. The packet must be dropped and not kept for later, which the first
    // case confirms by still expecting a count of zero.
    processor.onIncomingPacket("\x01\x02\x03");
    processor.setPlayer(player.audioPlayer());
    struct Case
    {
        QByteArray packet;
        bool delivered;
        int number;
        QByteArray bundle;
    };
    // The number is the first two bytes, big-endian, with the top bit cleared: ffff becomes 0x7FFF
    // and 8001 becomes 1. Two bytes alone are dropped because nothing would be left for the
    // bundle; three is the shortest packet delivered.
    const QList<Case> cases = {
        {QByteArray(), false, 0, {}},
        {QByteArray::fromHex("0102"), false, 0, {}},
        {QByteArray::fromHex("010203"), true, 0x0102, QByteArray::fromHex("03")},
        {QByteArray::fromHex("ffff0a0b"), true, 0x7FFF, QByteArray::fromHex("0a0b")},
        {QByteArray::fromHex("8001aa"), true, 0x0001, QByteArray::fromHex("aa")},
    };
    int expected = 0;
    for (const Case& c : cases) {
        processor.onIncomingPacket(c.packet);
        if (c.delivered)
            ++expected;
        // Stops the test on a mismatch, so that last() below is not called on an empty list.
        ASSERT_EQ(player.pushedCount(), expected) << c.packet.toHex().constData();
        if (c.delivered) {
            EXPECT_EQ(player.pushed().last().number, c.number);
            EXPECT_EQ(player.pushed().last().bundle, c.bundle);
        }
    }
    processor.setPaused(true);
    processor.onIncomingPacket(QByteArray::fromHex("010203"));
    EXPECT_EQ(player.pushedCount(), expected);
}

// Random incoming packets: every one longer than two bytes reaches the player
// whole, with a number that fits the wire's 15 bits.
TEST(GroupCallAudioProcessorTest, RandomPacketsAreBounded)
{
    std::mt19937 random(1460);
    FakeGroupCallPlayer player;
    GroupCallAudioProcessor processor;
    processor.setPlayer(player.audioPlayer());
    int expected = 0;
    for (int i = 0; i < 2000; ++i) {
        // Sizes run from 0 to 39, so packets too short to deliver are mixed in. If one were
        // pushed, the count would be off at the next longer packet or at the final check.
        const QByteArray packet = randomBytes(random, int(random() % 40));
        processor.onIncomingPacket(packet);
        if (packet.size() > 2) {
            ++expected;
            ASSERT_EQ(player.pushedCount(), expected);
            EXPECT_EQ(player.pushed().last().bundle, packet.mid(2));
            EXPECT_GE(player.pushed().last().number, 0);
            EXPECT_LE(player.pushed().last().number, 0x7FFF);
        }
    }
    EXPECT_EQ(player.pushedCount(), expected);
}

TEST(GroupCallConnectionTest, RelayFaultsReachTheCompletionOrTheErrorSignal)
{
    {
        // Records split into 5-byte pieces, with the relay's zero filler
        // ahead of its confirmation.
        GroupConnectionRig rig(1);
        ConnectionSide& a = *rig.sides[0];
        // A record may then arrive in several reads, so the client has to collect bytes until it
        // is complete. The zero filler must be skipped without losing the start of the next
        // record.
        rig.relay.setSplitWrites(5);
        rig.relay.setConfirmUdp(false);
        rig.start(a);
        ASSERT_TRUE(waitUntil([&] { return rig.relay.udpTests(a.loginKey) >= 1; }));
        rig.relay.sendZeroFiller(a.loginKey);
        rig.relay.sendRecord(a.loginKey, 0x0804);
        ASSERT_TRUE(waitUntil([&] { return !a.results.isEmpty(); }));
        EXPECT_EQ(a.results, QList<bool>{true});
    }
    {
        // Declared before the rig so that it outlives the connection that takes its time from it.
        ManualCallClock clock;
        GroupConnectionRig rig(1);
        ConnectionSide& a = *rig.sides[0];
        // Must replace the default connection before the start, since the clock source is passed
        // at construction.
        a.connection = std::make_shared<GroupCallConnection>(clock.source());
        rig.relay.setRefuseLogin(true);
        rig.start(a);
        ASSERT_TRUE(waitUntil([&] { return rig.relay.logins(a.loginKey) == 1; }));
        runEventsFor(30);
        // Pins the login timeout to exactly 20000 on the manual clock: at 19999 there is still no
        // result, and one step more gives false. The events run in between would reveal a failure
        // that came too early.
        clock.advance(19999);
        runEventsFor(20);
        EXPECT_TRUE(a.results.isEmpty());
        clock.advance(1);
        ASSERT_TRUE(waitUntil([&] { return !a.results.isEmpty(); }));
        EXPECT_EQ(a.results, QList<bool>{false});
    }
    {
        ManualCallClock clock;
        GroupConnectionRig rig(1);
        ConnectionSide& a = *rig.sides[0];
        a.connection = std::make_shared<GroupCallConnection>(clock.source());
        QSignalSpy errors(a.connection.get(), &GroupCallConnection::callbackError);
        rig.relay.setConfirmUdp(false);
        rig.start(a);
        // A nonzero relay port shows that the client has handled the relay's login reply.
        // Advancing the clock sooner would move time before the UDP tests can begin.
        ASSERT_TRUE(waitUntil([&] { return a.connection->relay() && a.connection->relay()->relayPort() != 0; }));
        clock.advance(2720);
        ASSERT_TRUE(waitUntil([&] { return errors.size() == 1 && rig.relay.forcedTcp(a.loginKey); }));
        // The network error here accompanies the switch to TCP and does not end the attempt. The
        // completion stays pending, as the relay has still confirmed nothing.
        EXPECT_EQ(errors.at(0).at(0).value<CoreApi::CalledPartyReturnCode>(), CoreApi::CalledPartyReturnCode::NetworkError);
        EXPECT_EQ(rig.relay.udpTests(a.loginKey), 9);
        EXPECT_TRUE(a.results.isEmpty());
    }
}
