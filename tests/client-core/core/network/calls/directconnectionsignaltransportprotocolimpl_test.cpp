/*
 * Checks a transport that turns datagrams which may be lost, repeated or reordered into a stream
 * of payloads delivered in order and once. Most tests drive one transport by hand: an owner
 * records what it sends and delivers, packets are written byte by byte, and resends and
 * acknowledgements happen when the manual clock moves. A simulated link then joins two transports
 * and loses, doubles and delays their datagrams, and a last test feeds in random bytes. Random
 * numbers come from fixed seeds, so a failure can be repeated.
 */
#include "core/network/calls/directconnectionsignaltransportprotocolimpl.h"

#include "core/network/calls/directconnectionsinternalobjectinterface.h"
#include "support/manualcallclock.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <map>
#include <random>

using Transport = DirectConnectionSignalTransportProtocolImpl;

namespace {

// The wire form, written from the datagram table.
QByteArray packet(quint16 wireSequence, quint32 ack, const QByteArray& payload = QByteArray())
{
    // A 16-bit sequence and a 32-bit acknowledgement, both most significant byte first. packet(1,
    // 3) is 00 01 00 00 00 03.
    const char header[] = {char(wireSequence >> 8), char(wireSequence), char(ack >> 24), char(ack >> 16),
                           char(ack >> 8), char(ack)};
    return QByteArray(header, 6) + payload;
}
quint32 ackOf(const QByteArray& datagram)
{
    // Each byte is made unsigned before it is widened; a negative char would otherwise set all the
    // higher bits.
    return (quint32(quint8(datagram[2])) << 24) | (quint32(quint8(datagram[3])) << 16)
           | (quint32(quint8(datagram[4])) << 8) | quint32(quint8(datagram[5]));
}

class RecordingOwner : public DirectConnectionsInternalObjectInterface
{
public:
    explicit RecordingOwner(const ManualCallClock& clock)
        : clock_(clock)
    {
    }
    void sequentialPacketReceived(const QByteArray& payload) override { delivered.append(payload); }
    void sendPacket(const QByteArray& datagram) override
    {
        sent.append(datagram);
        sentAt.append(clock_.now());
    }
    // Hands over what was sent since the last call and forgets the times with it, so sent and
    // sentAt keep matching by index.
    QList<QByteArray> takeSent()
    {
        sentAt.clear();
        return std::exchange(sent, {});
    }

    QList<QByteArray> delivered;
    QList<QByteArray> sent;
    QList<qint64> sentAt;

private:
    const ManualCallClock& clock_;
};

// The declaration order matters: the owner refers to the clock, and the transport is built from
// both.
struct OneSide
{
    ManualCallClock clock;
    RecordingOwner owner{clock};
    Transport transport{&owner, clock.source()};
};

}  // namespace

TEST(SignalTransportTest, ResendsSevenTimesToASilentPeerThenDropsOnce)
{
    OneSide side;
    QSignalSpy drops(&side.transport, &Transport::connectionDrop);
    EXPECT_EQ(side.transport.sendData("hello"), std::make_pair(true, quint32(1)));
    // Jumps from timer to timer. Once none is armed the deadline is the maximum value, which ends
    // the loop as well.
    while (side.clock.nextDeadline() < 60000)
        side.clock.advanceTo(side.clock.nextDeadline());
    side.clock.advance(60000);

    // The first transmission and seven resends.
    ASSERT_EQ(side.owner.sent.size(), 8);
    EXPECT_EQ(side.owner.sentAt.first(), 0);
    for (int i = 0; i < side.owner.sent.size(); ++i) {
        EXPECT_EQ(side.owner.sent[i], packet(1, 0, "hello")) << i;
        if (i > 0) {
            EXPECT_GT(side.owner.sentAt[i] - side.owner.sentAt[i - 1], 800) << i;
        }
    }
    EXPECT_EQ(drops.count(), 1);
    // The last resend also gets its full wait for an answer before the connection is given up.
    EXPECT_GT(side.clock.now() - side.owner.sentAt.last(), 800);
    EXPECT_FALSE(side.transport.isRetransmitTimerActive());
}

TEST(SignalTransportTest, ReceivesInOrderBuffersEarlyAndAcknowledges)
{
    OneSide side;
    auto& owner = side.owner;
    auto& transport = side.transport;
    struct Step
    {
        const char* name;
        QByteArray datagram;
        QList<QByteArray> delivered;    // by this packet
        QList<QByteArray> sentAtOnce;   // while it is received
        QList<QByteArray> sentAfterAck; // when the acknowledgement timer has run
    };
    // Sequence 1 in the transport's own packets is its next unused number. It stays 1 through all
    // steps because a packet that just acknowledges does not use it up. The window is counted from
    // the last delivered packet: after 3, packet 67 is still kept and 68 is not.
    const Step steps[] = {
        {"first", packet(1, 0, "one"), {"one"}, {}, {packet(1, 1)}},
        {"3 before 2", packet(3, 0, "three"), {}, {}, {}},
        {"2 fills the gap", packet(2, 0, "two"), {"two", "three"}, {}, {packet(1, 3)}},
        {"duplicate", packet(2, 0, "two"), {}, {packet(1, 3)}, {}},
        {"65 ahead is dropped", packet(3 + 65, 0, "far"), {}, {}, {}},
        {"64 ahead is buffered", packet(3 + 64, 0, "edge"), {}, {}, {}},
        {"acknowledgement only", packet(9, 0), {}, {}, {}},
    };
    for (const Step& step : steps) {
        owner.delivered.clear();
        owner.takeSent();
        transport.receivePacket(step.datagram);
        EXPECT_EQ(owner.delivered, step.delivered) << step.name;
        EXPECT_EQ(owner.takeSent(), step.sentAtOnce) << step.name;
        // Moves no time, but runs timers that are already due, among them the one for
        // acknowledgements.
        side.clock.advance(0);
        EXPECT_EQ(owner.takeSent(), step.sentAfterAck) << step.name;
    }
    EXPECT_EQ(transport.lastDelivered(), 3u);
    // The 67 is the one packet waiting. Packet 9 lies inside the window too, but without a payload
    // there is nothing to keep.
    EXPECT_EQ(transport.buffered(), 1);

    // Filling 4..66 delivers up to the buffered 67, never the dropped 68.
    owner.delivered.clear();
    for (quint16 s = 4; s <= 66; ++s)
        transport.receivePacket(packet(s, 0, QByteArray::number(s)));
    // 63 payloads from 4 to 66, and the one that was buffered.
    ASSERT_EQ(owner.delivered.size(), 64);
    EXPECT_EQ(owner.delivered.last(), QByteArray("edge"));
    EXPECT_EQ(transport.lastDelivered(), 67u);
    EXPECT_EQ(transport.buffered(), 0);
}

TEST(SignalTransportTest, AcknowledgementsFreeTheWindowOnly)
{
    OneSide side;
    ASSERT_TRUE(side.transport.sendData("a").first);
    ASSERT_TRUE(side.transport.sendData("b").first);
    side.owner.takeSent();
    QSignalSpy confirmed(&side.transport, &Transport::callbackPacketConfirmed);

    // Above what was ever sent: not believed.
    side.transport.receivePacket(packet(1, 3));
    EXPECT_EQ(side.transport.highestAcknowledged(), 0u);
    // Two of the 64 slots are still taken, by the packets numbered 1 and 2.
    EXPECT_EQ(side.transport.freeSlots(), 62);

    side.transport.receivePacket(packet(1, 1));
    EXPECT_EQ(side.transport.highestAcknowledged(), 1u);
    EXPECT_EQ(side.transport.freeSlots(), 63);
    // Packet 2 is still unacknowledged, so the timer must keep running.
    EXPECT_TRUE(side.transport.isRetransmitTimerActive());
    // Backwards changes nothing.
    side.transport.receivePacket(packet(1, 0));
    EXPECT_EQ(side.transport.freeSlots(), 63);
    side.transport.receivePacket(packet(1, 2));
    EXPECT_EQ(side.transport.freeSlots(), 64);
    EXPECT_FALSE(side.transport.isRetransmitTimerActive());

    // Four packets came in, and the count is four although just two of them freed a slot.
    EXPECT_EQ(confirmed.count(), 4);
    // A packet without payload must not be acknowledged, or two transports would answer each
    // other's acknowledgements without end.
    EXPECT_TRUE(side.owner.takeSent().isEmpty());
    EXPECT_TRUE(side.owner.delivered.isEmpty());
    EXPECT_EQ(side.transport.lastDelivered(), 0u);
    side.clock.advance(5000);
    EXPECT_TRUE(side.owner.sent.isEmpty());
}

TEST(SignalTransportTest, APacketSentInTheMillisecondOfAReceiptIsStillResent)
{
    OneSide side;
    side.clock.advance(100);
    ASSERT_TRUE(side.transport.sendData("lost").first);
    side.transport.receivePacket(packet(1, 0, "reply"));
    side.owner.takeSent();
    // The clock goes from 100 to 1000, past the resend delay. The resent packet carries the
    // acknowledgement current at that time, 1, where the first transmission had 0.
    side.clock.advance(900);
    // The acknowledgement of the reply, then the resend.
    EXPECT_EQ(side.owner.takeSent(), QList<QByteArray>({packet(2, 1), packet(1, 1, "lost")}));
}

TEST(SignalTransportTest, FullWindowQueuesKeepingTheirNumbers)
{
    OneSide side;
    // 64 packets fill the window and go out, and another 64 wait. Numbers are given out on
    // acceptance, so waiting packets already have theirs.
    for (quint32 i = 1; i <= 128; ++i)
        ASSERT_EQ(side.transport.sendData("p" + QByteArray::number(i)), std::make_pair(true, i));
    EXPECT_EQ(side.owner.sent.size(), 64);
    EXPECT_EQ(side.transport.freeSlots(), 0);
    EXPECT_EQ(side.transport.waiting(), 64);
    EXPECT_EQ(side.transport.sendData("refused"), std::make_pair(false, quint32(0)));
    EXPECT_EQ(side.transport.lastSent(), 128u);

    // An acknowledgement-only packet is not stored and takes no number.
    side.owner.takeSent();
    // Returns the number it was sent with, 129, without using it up. The next real payload at the
    // end of this test gets 129 again.
    EXPECT_EQ(side.transport.sendData(QByteArray()), std::make_pair(true, quint32(129)));
    EXPECT_EQ(side.owner.takeSent(), QList<QByteArray>{packet(129, 0)});
    EXPECT_EQ(side.transport.lastSent(), 128u);

    // Acknowledging up to 3 frees three slots, and the three oldest waiting packets move into them
    // at once.
    side.transport.receivePacket(packet(1, 3));
    const QList<QByteArray> sent = side.owner.takeSent();
    EXPECT_EQ(sent, QList<QByteArray>({packet(65, 0, "p65"), packet(66, 0, "p66"), packet(67, 0, "p67")}));
    EXPECT_EQ(side.transport.waiting(), 61);
    EXPECT_EQ(side.transport.sendData("next"), std::make_pair(true, quint32(129)));
}

TEST(SignalTransportTest, PayloadsMustFitOneDatagram)
{
    OneSide side;
    // With the 6-byte header this would be 1473 bytes, one over the limit of 1472. A refused
    // payload takes no number, so the next one still gets 1.
    EXPECT_EQ(side.transport.sendData(QByteArray(1467, 'x')), std::make_pair(false, quint32(0)));
    EXPECT_TRUE(side.owner.sent.isEmpty());
    EXPECT_EQ(side.transport.sendData(QByteArray(1466, 'x')), std::make_pair(true, quint32(1)));
    EXPECT_EQ(side.owner.sent.value(0).size(), 1472);
}

TEST(SignalTransportTest, WireSequenceWrapsWithoutLosingTheStream)
{
    OneSide side;
    // The wire carries 15 bits of the number, so packet 32768 travels as 0. The transport has to
    // rebuild the full number from what it expects next.
    for (quint32 s = 1; s <= 32768; ++s)
        side.transport.receivePacket(packet(quint16(s & 0x7FFF), 0, "x"));
    ASSERT_EQ(side.transport.lastDelivered(), 32768u);
    side.owner.delivered.clear();
    side.owner.takeSent();

    // A late resend of 32767 after 0 (that is 32768) is a duplicate, not 65535.
    side.transport.receivePacket(packet(0x7FFF, 0, "late"));
    EXPECT_TRUE(side.owner.delivered.isEmpty());
    EXPECT_EQ(side.owner.takeSent().size(), 1);
    // Wire numbers 1, 3 and 2 now stand for 32769, 32771 and 32770.
    side.transport.receivePacket(packet(1, 0, "after"));
    side.transport.receivePacket(packet(3, 0, "early"));
    side.transport.receivePacket(packet(2, 0, "gap"));
    EXPECT_EQ(side.owner.delivered, QList<QByteArray>({"after", "gap", "early"}));
    EXPECT_EQ(side.transport.lastDelivered(), 32771u);
    // The top bit of the wire sequence stays clear.
    side.owner.takeSent();
    side.clock.advance(0);
    ASSERT_EQ(side.owner.sent.size(), 1);
    // The acknowledgement field holds the full 32-bit number, not the wrapped 3.
    EXPECT_EQ(ackOf(side.owner.sent[0]), 32771u);
}

namespace {

// Two transports over a link that drops, duplicates and reorders datagrams
// with a fixed seed; one clock drives both.
class LossyLink
{
public:
    class End : public DirectConnectionsInternalObjectInterface
    {
    public:
        End(LossyLink& link, int side)
            : link_(link)
            , side_(side)
        {
        }
        void sequentialPacketReceived(const QByteArray& payload) override { delivered.push_back(payload); }
        // Side 0 sends to 1 and side 1 to 0.
        void sendPacket(const QByteArray& datagram) override { link_.carry(1 - side_, datagram); }
        std::vector<QByteArray> delivered;

    private:
        LossyLink& link_;
        int side_;
    };

    explicit LossyLink(unsigned seed)
        : random_(seed)
    {
    }

    void carry(int to, const QByteArray& datagram)
    {
        ++carried;
        // One datagram in ten is lost, and of the others one in twenty travels twice.
        if (random_() % 100 < 10)
            return;
        const int copies = random_() % 100 < 5 ? 2 : 1;
        // Each copy gets its own delay of 1 to 60 ms, which is what reorders them. The running
        // number keeps the keys distinct; without it, a second datagram due in the same
        // millisecond would not be inserted.
        for (int i = 0; i < copies; ++i)
            inFlight_.emplace(std::make_pair(clock.now() + 1 + qint64(random_() % 60), order_++),
                              std::make_pair(to, datagram));
    }

    // Moves time to the next datagram or timer and hands over what is due.
    void step()
    {
        const qint64 nextDatagram = inFlight_.empty() ? std::numeric_limits<qint64>::max() : inFlight_.begin()->first.first;
        const qint64 next = std::min(nextDatagram, clock.nextDeadline());
        // With nothing in flight and no timer armed, time could not move on and the two sides
        // would be stuck.
        ASSERT_NE(next, std::numeric_limits<qint64>::max());
        clock.advanceTo(std::min(next, nextDatagram));
        while (!inFlight_.empty() && inFlight_.begin()->first.first <= clock.now()) {
            // Copies the entry before erasing it. receivePacket may send, and so add to the map,
            // while the datagram is being handled.
            const auto [to, datagram] = inFlight_.begin()->second;
            inFlight_.erase(inFlight_.begin());
            transports[to]->receivePacket(datagram);
        }
        clock.advance(0);
    }

    ManualCallClock clock;
    // The ends refer to this object and the transports point to the ends, so a link must stay
    // where it was constructed.
    End ends[2] = {{*this, 0}, {*this, 1}};
    std::unique_ptr<Transport> transports[2] = {std::make_unique<Transport>(&ends[0], clock.source()),
                                                std::make_unique<Transport>(&ends[1], clock.source())};
    quint64 carried = 0;

private:
    std::mt19937 random_;
    std::map<std::pair<qint64, quint64>, std::pair<int, QByteArray>> inFlight_;
    quint64 order_ = 0;
};

}  // namespace

TEST(SignalTransportTest, LossyLinkDeliversEverythingInOrderOnce)
{
    constexpr int kPayloads = 100000;
    for (unsigned seed : {7u, 1234u}) {
        LossyLink link(seed);
        QSignalSpy drops0(link.transports[0].get(), &Transport::connectionDrop);
        QSignalSpy drops1(link.transports[1].get(), &Transport::connectionDrop);
        int sent[2] = {0, 0};
        const int wanted[2] = {kPayloads, kPayloads / 10};
        // The limit on steps turns a stalled exchange into a failed check instead of an endless
        // loop.
        int steps = 0;
        while ((link.ends[1].delivered.size() < size_t(wanted[0]) || link.ends[0].delivered.size() < size_t(wanted[1]))
               && drops0.isEmpty() && drops1.isEmpty() && steps < 5000000) {
            for (int side = 0; side < 2; ++side) {
                // Offers payloads until the transport refuses one, which keeps its window and
                // queue full. Only accepted payloads are counted, so a refused one is offered
                // again after the next step.
                while (sent[side] < wanted[side]
                       && link.transports[side]->sendData(QByteArray::number(side) + ':' + QByteArray::number(sent[side]))
                              .first)
                    ++sent[side];
            }
            link.step();
            ++steps;
        }
        EXPECT_TRUE(drops0.isEmpty() && drops1.isEmpty()) << "seed " << seed;
        for (int side = 0; side < 2; ++side) {
            const auto& got = link.ends[1 - side].delivered;
            ASSERT_EQ(got.size(), size_t(wanted[side])) << "seed " << seed << " side " << side;
            for (int i = 0; i < wanted[side]; ++i)
                ASSERT_EQ(got[i], QByteArray::number(side) + ':' + QByteArray::number(i)) << "seed " << seed;
        }
        // 100000 packets are more than 3 times 32768, so the wire sequence has wrapped three times
        // under loss.
        EXPECT_GT(link.transports[0]->lastSent(), 3u * 32768u);
    }
}

// Datagrams of random lengths and bytes from a peer that does not follow the
// protocol: the transport's counts stay within their arrays and what it
// delivers is in order.
TEST(SignalTransportTest, RandomDatagramsWithFixedSeeds)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        OneSide side;
        // Fills the window with 64 packets and leaves 6 waiting, so that random acknowledgements
        // have something to free and something to send.
        for (int i = 0; i < 70; ++i)
            side.transport.sendData("mine");
        for (int n = 0; n < 3000; ++n) {
            // Lengths from 0 to 23, which includes datagrams shorter than the 6-byte header.
            QByteArray datagram(int(random() % 24), '\0');
            for (char& c : datagram)
                c = char(random());
            // In about half of the datagrams the high sequence byte becomes 0 or 1. That puts the
            // number below 512, where it has a chance to fall into the receive window.
            if (datagram.size() >= 2 && random() % 2)
                datagram[0] = char(random() % 2);  // near the expected sequence
            side.transport.receivePacket(datagram);
            side.clock.advance(random() % 300);
            ASSERT_GE(side.transport.freeSlots(), 0);
            ASSERT_LE(side.transport.freeSlots(), 64);
            ASSERT_GE(side.transport.buffered(), 0);
            ASSERT_LE(side.transport.buffered(), 64);
            ASSERT_LE(side.transport.highestAcknowledged(), side.transport.lastSent());
        }
        // A payload skipped or delivered twice would make these two counts differ.
        EXPECT_EQ(quint32(side.owner.delivered.size()), side.transport.lastDelivered()) << "seed " << seed;
    }
}
