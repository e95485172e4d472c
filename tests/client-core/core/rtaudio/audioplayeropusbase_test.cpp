/*
 * Checks the packet path that the Opus players share, with buffer and codec replaced by a script.
 * Numbers go in through pushPacket, which filters them and restores a full sequence before
 * storePacket records it. Frames come out through pullFrame, which asks nextPacket for data and
 * decodePacket for samples. The sample values tell where a frame came from: a packet's first byte,
 * 100 plus a running count for concealment, or 0 for silence.
 */
#include "core/rtaudio/audioplayeropusbase.h"
#include "core/utils/logging.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <unistd.h>
#include <vector>

namespace {

// Records the sequences it is given and plays a script: each pull takes the
// next entry, a packet (its first byte names the samples it decodes to, 'X'
// fails to decode) or a gap.
class ScriptedOpusPlayer : public AudioPlayerOpusBase
{
public:
    std::vector<int> stored;
    std::deque<QByteArray> script;  // empty entries: no packet
    int concealments = 0;

    void storePacket(const char*, int, int sequence) override { stored.push_back(sequence); }
    bool nextPacket(QByteArray* packet) override
    {
        if (script.empty())
            return false;
        *packet = script.front();
        script.pop_front();
        // An empty entry has been taken off the script as well, so one gap costs one pull.
        return !packet->isEmpty();
    }
    bool decodePacket(const char* data, int size, int16_t* out, int maxSamples) override
    {
        EXPECT_EQ(maxSamples, 960);
        if (!data) {
            ++concealments;
            // The running count makes successive concealed frames 101, 102 and so on, which can't
            // be confused with the packets here, whose values are below 10.
            std::fill(out, out + 320, int16_t(100 + concealments));
            return true;
        }
        if (size > 0 && data[0] == 'X')
            return false;
        std::fill(out, out + 320, int16_t(data[0]));
        return true;
    }
    void reset() override { resetBase(); }
    void setHighLatencyMode(bool) override {}
    int bufferLevel() override { return 0; }
    int targetLevel() override { return 0; }
    int lossCount() override { return 0; }
};

TEST(AudioPlayerOpusBaseTest, RestoresTheSequenceAcrossTheFifteenBitWrap)
{
    struct Case {
        const char* name;
        std::vector<int> before;  // numbers pushed first
        std::vector<int> numbers;
        std::vector<int> sequences;
    };
    std::vector<int> armed;
    for (int n = 32001; n <= 32011; ++n)  // 11 numbers in the high zone
        armed.push_back(n);
    std::vector<int> notArmed(armed.begin(), armed.begin() + 10);
    // A sequence is the cycle times 32768 plus the number. In the second-wrap case 16000 gives
    // 32768 + 16000 = 48768, and the 3 after 32767 opens cycle 2: 65536 + 3 = 65539. The straggler
    // 32766 arrives after 0 yet stays in cycle 0.
    const Case cases[] = {
        {"armed", armed, {32700, 32767, 0, 1}, {32700, 32767, 32768, 32769}},
        {"ten in the high zone are not enough", notArmed, {32767, 0, 1}, {32767, 0, 1}},
        {"a straggler after the wrap keeps its cycle", armed, {32767, 0, 32766, 1, 2}, {32767, 32768, 32766, 32769, 32770}},
        {"a second wrap", armed, {32767, 0, 16000, 32001, 32767, 3}, {32767, 32768, 48768, 64769, 65535, 65539}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedOpusPlayer player;
        for (int n : c.before)
            player.pushPacket("a", 1, n);
        player.stored.clear();
        for (int n : c.numbers)
            player.pushPacket("a", 1, n);
        EXPECT_EQ(player.stored, c.sequences);
    }
}

// Found by fuzzing a call's datagrams: numbers that wrap back and forth
// counted a cycle per pair until the sequence overflowed an int.
TEST(AudioPlayerOpusBaseTest, ForgedWrapsStopAtTheLastCycleAnIntSequenceHolds)
{
    ScriptedOpusPlayer player;
    for (int n = 32001; n <= 32011; ++n)
        player.pushPacket("a", 1, n);
    // Through the middle, so that 32767 is no straggler of the cycle before.
    for (int wrap = 0; wrap < 65540; ++wrap) {
        for (int n : {16000, 32767, 0})
            player.pushPacket("a", 1, n);
    }
    ASSERT_GE(player.stored.size(), 6u);
    EXPECT_GE(*std::min_element(player.stored.begin(), player.stored.end()), 0);
    // Cycle 65535 is the last one, ending at INT_MAX; a wrap after it counts
    // no further.
    const std::vector<int> last(player.stored.end() - 6, player.stored.end());
    // 65535 * 32768 = 2147450880, and adding 32767 gives 2147483647. The final 0 of a round goes
    // back to the start of the same cycle instead of opening another.
    EXPECT_EQ(last, (std::vector<int>{2147466880, 2147483647, 2147450880, 2147466880, 2147483647, 2147450880}));
}

TEST(AudioPlayerOpusBaseTest, DropsEmptyPacketsAndNumbersOutsideFifteenBits)
{
    ScriptedOpusPlayer player;
    player.pushPacket("a", 0, 5);
    player.pushPacket("a", -1, 5);
    player.pushPacket(nullptr, 1, 5);
    player.pushPacket("a", 1, -1);
    player.pushPacket("a", 1, 32768);
    EXPECT_TRUE(player.stored.empty());
    player.pushPacket("a", 1, 32767);
    EXPECT_EQ(player.stored, std::vector<int>{32767});
}

TEST(AudioPlayerOpusBaseTest, ConcealsFourMissingFramesThenPlaysSilence)
{
    ScriptedOpusPlayer player;
    player.script = {QByteArray("\x07", 1), {}, {}, {}, {}, {}, {}, QByteArray("\x09", 1), {}};
    std::vector<int16_t> firstSamples;
    for (int i = 0; i < 9; ++i) {
        bool finished = true;
        const int16_t* frame = player.pullFrame(320, &finished);
        EXPECT_FALSE(finished);
        firstSamples.push_back(frame[0]);
        EXPECT_EQ(frame[319], frame[0]);
    }
    // Six gaps follow the 7: four are concealed, two are silent. The packet 9 ends the run, so the
    // next gap is concealed again, as 105.
    EXPECT_EQ(firstSamples, (std::vector<int16_t>{7, 101, 102, 103, 104, 0, 0, 9, 105}));
    // One byte per frame at 50 frames a second is 8 * 50 = 400 bits a second; the gap pulled last
    // doesn't change it.
    EXPECT_EQ(player.currentBitrate(), 400);
}

TEST(AudioPlayerOpusBaseTest, ADecodeFailureIsLoggedAndRepeatsTheLastSamples)
{
    QTemporaryFile capture;
    ASSERT_TRUE(capture.open());
    const int savedVerbosity = logStreamVerbosity();
    setLogStreamVerbosity(2);
    // Flushed on both sides of the redirection, so buffered text lands in the stream it was
    // written for.
    std::fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    ASSERT_GE(dup2(capture.handle(), STDERR_FILENO), 0);

    ScriptedOpusPlayer player;
    player.script = {QByteArray("\x05", 1), QByteArray("X123", 4)};
    const int16_t first = player.pullFrame(320, nullptr)[0];
    const int16_t second = player.pullFrame(320, nullptr)[0];

    std::fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    setLogStreamVerbosity(savedVerbosity);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 5);
    // The 4-byte packet counts towards the bit rate although its decode failed.
    EXPECT_EQ(player.currentBitrate(), 4 * 400);
    // The duplicated descriptor shares the file offset, which the log line has moved to the end.
    capture.seek(0);
    EXPECT_EQ(capture.readAll(), QByteArray("Opus could not decode data\n"));
}

TEST(AudioPlayerOpusBaseTest, TemporaryMutePlaysSilence)
{
    ScriptedOpusPlayer player;
    // Both packets carry 5, so the result doesn't depend on whether the muted pull takes one.
    player.script = {QByteArray("\x05", 1), QByteArray("\x05", 1)};
    player.setTmpMuteMode(true);
    EXPECT_EQ(player.pullFrame(320, nullptr)[0], 0);
    player.setTmpMuteMode(false);
    EXPECT_EQ(player.pullFrame(320, nullptr)[0], 5);
    EXPECT_TRUE(player.isPriority());
}

}  // namespace
