/*
 * Drives the jitter buffer with numbered packets on a clock the test moves, and checks which
 * packet each pull returns. The rig writes the sequence into the packet bytes, so a pulled packet
 * identifies itself, and a negative value tells why there was none. The cases cover the initial
 * fill, the target level, late, lost, repeated and oversized packets, the rewind after misses, and
 * the holds and skips that steer the level to its target. Most of them need 32 packets pushed
 * first, since pulls return nothing before that.
 */
#include "core/rtaudio/jitterbuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A jitter buffer on a clock the test moves; packets carry their sequence.
struct JitterRig {
    int64_t now = 1000;
    // The clock lambda holds `this`, so a rig must not be copied or moved: the copy's buffer would
    // go on reading the old rig's time.
    JitterBuffer buffer{256, [this] { return now; }};

    // Moves the clock before pushing, so afterMs is the arrival gap the buffer sees.
    void push(int sequence, int64_t afterMs = 20)
    {
        now += afterMs;
        char bytes[8] = {};
        std::memcpy(bytes, &sequence, sizeof sequence);
        buffer.push(bytes, 8, sequence);
    }
    void pushRange(int first, int last, int64_t afterMs = 20)
    {
        for (int s = first; s <= last; ++s)
            push(s, afterMs);
    }
    // The sequence of a pulled packet, or -(result code) - 1.
    int pull()
    {
        QByteArray packet;
        const JitterBuffer::PullResult result = buffer.pull(&packet);
        // Result code 1 becomes -2 and code 4 becomes -5. Sequences are never negative here, so
        // the two cannot be confused.
        if (result != JitterBuffer::Packet)
            return -int(result) - 1;
        int sequence = -1;
        std::memcpy(&sequence, packet.constData(), sizeof sequence);
        return sequence;
    }
};

constexpr int kMiss = -2;
constexpr int kPrebuffering = -5;

TEST(JitterBufferTest, PrebuffersThirtyTwoPacketsThenPlaysTargetBehindTheNewest)
{
    for (bool highLatency : {true, false}) {
        SCOPED_TRACE(highLatency);
        JitterRig rig;
        rig.buffer.setHighLatency(highLatency);
        rig.pushRange(100, 130);  // 31 packets
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(rig.pull(), kPrebuffering);
        EXPECT_EQ(rig.buffer.bufferLevel(), 0);
        rig.push(131);
        // Gaps of 20 ms: the floor decides the target. Playback starts with
        // target + 1 packets stored; with target 6 the 26 frames counted as
        // played already allow the first skip at once.
        const int target = highLatency ? 10 : 6;
        EXPECT_EQ(rig.buffer.targetLevel(), target);
        // The newest packet is 131. With target 10 playback starts at 131 - 10 = 121; with target
        // 6 it would be 125, and the immediate skip makes it 126.
        const int first = highLatency ? 121 : 126;
        EXPECT_EQ(rig.pull(), first);
        EXPECT_EQ(rig.pull(), first + 1);
        EXPECT_FALSE(rig.buffer.isPrebuffering());
    }
}

TEST(JitterBufferTest, TargetFollowsTheLargestArrivalGap)
{
    struct Case {
        const char* name;
        int64_t gapMs;
        bool highLatency;
        int target;
    };
    // The targets match the gap divided by 20 ms and rounded up, kept between a floor and 80. The
    // floor is 6, or 10 for high latency: 201 ms gives 11, 100 ms gives 5 and is raised to 6, and
    // 1700 ms gives 85 and is cut to 80.
    const Case cases[] = {
        {"100 ms gaps", 100, false, 6},
        {"101 ms gaps", 101, false, 6},
        {"200 ms gaps", 200, false, 10},
        {"201 ms gaps", 201, false, 11},
        {"1700 ms gaps: the cap", 1700, false, 80},
        {"20 ms gaps, high latency", 20, true, 10},
        {"400 ms gaps, high latency", 400, true, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JitterRig rig;
        rig.buffer.setHighLatency(c.highLatency);
        rig.pushRange(0, 40, c.gapMs);
        EXPECT_EQ(rig.buffer.targetLevel(), c.target);
    }
}

TEST(JitterBufferTest, LatePacketsAreStoredWhileAheadOfPlaybackAndOldOnesDropped)
{
    JitterRig rig;
    rig.buffer.setHighLatency(true);
    rig.pushRange(0, 31);
    ASSERT_EQ(rig.pull(), 21);
    rig.push(33);  // 32 is missing for now
    EXPECT_EQ(rig.buffer.slotState(32), JitterBuffer::Lost);
    // Taken after 33 arrived, when the missing 32 had already been counted as lost. Storing it
    // late must not count it again.
    const int received = rig.buffer.receivedCount();
    rig.push(32);  // one behind the last: stored in its slot
    EXPECT_EQ(rig.buffer.slotState(32), JitterBuffer::Filled);
    EXPECT_EQ(rig.buffer.receivedCount(), received);

    rig.pushRange(34, 49);
    rig.pushRange(51, 200);
    ASSERT_EQ(rig.buffer.slotState(50), JitterBuffer::Lost);
    const int before = rig.buffer.receivedCount();
    rig.push(50);  // 150 behind: dropped
    EXPECT_EQ(rig.buffer.receivedCount(), before);
    EXPECT_EQ(rig.buffer.slotState(50), JitterBuffer::Lost);

    // The late packet is played in its turn.
    JitterRig order;
    order.buffer.setHighLatency(true);
    order.pushRange(0, 31);
    order.push(33);
    order.push(32);
    std::vector<int> played;
    // 14 pulls for 11 packets, which leaves room for the hold and for pulls that find nothing.
    for (int i = 0; i < 14; ++i) {
        const int s = order.pull();
        if (s >= 0)
            played.push_back(s);
    }
    // 10 behind the newest (33), one hold on the way.
    EXPECT_EQ(played, (std::vector<int>{23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33}));
}

TEST(JitterBufferTest, AJumpOf31MarksThirtyLostAndAJumpOf32Resets)
{
    JitterRig rig;
    rig.pushRange(0, 40);
    const int received = rig.buffer.receivedCount();
    rig.push(71);
    // A jump counts the missing packets too: 30 lost ones and 71 itself.
    EXPECT_EQ(rig.buffer.receivedCount(), received + 31);
    int lost = 0;
    for (int s = 41; s <= 70; ++s)
        lost += rig.buffer.slotState(s) == JitterBuffer::Lost;
    EXPECT_EQ(lost, 30);
    EXPECT_EQ(rig.buffer.writeIndex(), 71);
    EXPECT_EQ(rig.buffer.slotState(71), JitterBuffer::Filled);

    rig.push(103);  // 32 ahead
    EXPECT_TRUE(rig.buffer.isPrebuffering());
    EXPECT_EQ(rig.buffer.receivedCount(), 0);
    // The packet that causes the reset is not stored itself.
    EXPECT_EQ(rig.buffer.slotState(103), JitterBuffer::Empty);
    // The reset sets the target to 10, not to the floor of 6 that 20 ms gaps would give.
    EXPECT_EQ(rig.buffer.targetLevel(), 10);
    // Prebuffering starts over with the next packet.
    rig.pushRange(104, 135);
    EXPECT_NE(rig.pull(), kPrebuffering);
}

TEST(JitterBufferTest, EightMissesSetTheMissFlagAndTheNextPushRewindsByThem)
{
    JitterRig rig;
    rig.pushRange(0, 31);
    int pulls = 0;
    // Plays up to the newest packet, so that the next pull has nothing left. The bound stops the
    // loop if 31 never comes.
    while (rig.pull() != 31 && ++pulls < 20) {
    }
    int misses = 0;
    while (!rig.buffer.missFlag() && misses < 20) {
        ASSERT_EQ(rig.pull(), kMiss);
        ++misses;
    }
    EXPECT_EQ(misses, 9);  // the first pull past the newest packet finds an empty slot
    const int readIndex = rig.buffer.readIndex();
    const int played = rig.buffer.playedCount();
    rig.push(32);
    EXPECT_FALSE(rig.buffer.missFlag());
    // The read index runs in a ring of 1000 slots. Adding 1000 keeps the result from going
    // negative: index 5 goes back to 997.
    EXPECT_EQ(rig.buffer.readIndex(), (readIndex - 8 + 1000) % 1000);
    EXPECT_EQ(rig.buffer.playedCount(), played - 8);
}

TEST(JitterBufferTest, ReplaysAndOversizedPacketsAreDroppedWithoutChangingTheCounts)
{
    JitterRig rig;
    rig.pushRange(0, 31);
    const int received = rig.buffer.receivedCount();
    rig.push(31);  // stored already
    EXPECT_EQ(rig.buffer.receivedCount(), received);
    const int first = rig.pull();
    ASSERT_GE(first, 0);
    // Storing it again would allow it to be played twice, so the next pull must still give first +
    // 1.
    rig.push(first);  // played already
    EXPECT_EQ(rig.buffer.receivedCount(), received);
    EXPECT_EQ(rig.pull(), first + 1);

    const std::vector<char> fits(256, 'x');
    const std::vector<char> tooLong(257, 'y');
    rig.buffer.push(tooLong.data(), 257, 32);
    EXPECT_EQ(rig.buffer.oversizedDrops(), 1);
    EXPECT_EQ(rig.buffer.slotState(32), JitterBuffer::Empty);
    // The oversized packet left slot 32 empty, so a packet of exactly 256 bytes can still take it.
    rig.buffer.push(fits.data(), 256, 32);
    EXPECT_EQ(rig.buffer.slotState(32), JitterBuffer::Filled);
    rig.buffer.push(fits.data(), 0, 33);
    EXPECT_EQ(rig.buffer.slotState(33), JitterBuffer::Empty);
}

TEST(JitterBufferTest, HoldsBelowTargetAndSkipsAboveItAfterTwentyFiveFrames)
{
    // Below target: one packet arrives per pull, but the buffer was drained
    // to 2 packets by a late start of pushing.
    JitterRig below;
    below.buffer.setHighLatency(true);
    below.pushRange(0, 31);
    int holds = 0;
    int next = 32;
    for (int i = 0; i < 60; ++i) {
        // A packet comes with every second pull only, so 60 pulls meet 30 new packets and the
        // level sinks below the target of 10.
        if (i % 2 == 0)
            below.push(next++);
        // -3 is result code 2, a hold: the pull returns no packet, which gives the buffer time to
        // fill.
        holds += below.pull() == -3;
    }
    EXPECT_GE(holds, 1);

    // Above target: two packets per pull.
    JitterRig above;
    above.pushRange(0, 31);
    bool skipped = false;
    int previous = -1;
    next = 32;
    for (int i = 0; i < 60; ++i) {
        above.push(next++);
        above.push(next++);
        const int s = above.pull();
        // A skip shows as a step of more than one between two played packets. Pulls without a
        // packet leave `previous` alone, so they cannot look like one.
        if (previous >= 0 && s > previous + 1)
            skipped = true;
        if (s >= 0)
            previous = s;
    }
    EXPECT_TRUE(skipped);
}

}  // namespace
