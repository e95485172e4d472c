// Under AddressSanitizer and UBSan (see the target): media from other people
// must end in Error or EndOfStream, whatever their bytes.
#include "../mediatestsupport.h"

#ifdef ZORVEK_SANITIZED_ALONE
#include "support/guisanitizeroptions.h"
#endif

#include <random>

namespace {

// The stream starts in mono and goes on with six channels. Each decoded frame must state its own
// channel count, because a consumer that kept the first count would misread the sample data after
// the change.
TEST(MultimediaRobustness, ChannelCountChangingMidStreamFollowsTheFrames)
{
    const QString path = TestMedia::instance().channelChange();
    ASSERT_FALSE(path.isEmpty());
    DecoderHarness harness;
    ASSERT_EQ(harness.open(TestMedia::read(path)), MultimediaDecoder::Ready);
    ASSERT_TRUE(harness.drain());
    EXPECT_EQ(harness.decoder()->state(), MultimediaDecoder::EndOfStream);
    const QList<AudioDecoder::Frame>& frames = harness.audio();
    ASSERT_GT(frames.size(), 4);
    EXPECT_EQ(frames.first().channelCount, 1);
    EXPECT_EQ(frames.last().channelCount, 6);
    bool sawSix = false;
    for (const AudioDecoder::Frame& frame : frames) {
        // Samples are 4-byte floats, so a frame holds whole groups of one sample per channel:
        // multiples of 4 bytes in mono and of 24 with six channels.
        EXPECT_EQ(frame.data.size() % (frame.channelCount * 4), 0);
        // Once a six-channel frame has come, no other count may follow: the change happens once
        // and frames keep their order.
        if (frame.channelCount == 6)
            sawSix = true;
        else if (sawSix)
            ADD_FAILURE() << "mono frame after the 6-channel ones";
    }
}

// MPEG-TS files can be joined byte by byte, so the two clips appended make one stream whose
// picture size changes halfway. The offset of one second puts the second clip's timestamps after
// those of the first.
TEST(MultimediaRobustness, PictureSizeChangingMidStreamIsScaledToTheTarget)
{
    TestMedia& media = TestMedia::instance();
    const QString first = media.make("size-a.ts", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1",
                                                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f", "mpegts"});
    const QString second = media.make("size-b.ts", {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=1",
                                                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                                    "-f", "mpegts", "-output_ts_offset", "1"});
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    DecoderHarness harness;
    // RGB32 differs from the yuv420p of the clips, so every picture goes through conversion,
    // before the size change as well as after it.
    harness.setAcceptableFormats({QVideoFrame::Format_RGB32});
    ASSERT_EQ(harness.open(TestMedia::read(first) + TestMedia::read(second)), MultimediaDecoder::Ready);
    ASSERT_TRUE(harness.drain());
    EXPECT_EQ(harness.decoder()->state(), MultimediaDecoder::EndOfStream);
    // 25 pictures from each clip: none may get lost at the change. All keep the 320 x 240 of the
    // first clip, even those decoded at 640 x 360.
    ASSERT_EQ(harness.video().size(), 50);
    for (const QVideoFrame& frame : harness.video())
        EXPECT_EQ(frame.size(), QSize(320, 240));
}

// Returns a damaged copy, with one of three kinds of damage picked at random. The original must
// not be empty, since the ranges below end at size() - 1. The generator comes by reference, so
// each call carries its sequence on.
QByteArray mutate(const QByteArray& original, std::mt19937& random)
{
    QByteArray bytes = original;
    std::uniform_int_distribution<int> kind(0, 2);
    switch (kind(random)) {
    case 0: {
        // Bit flips anywhere, the headers included.
        std::uniform_int_distribution<int> count(1, 16);
        std::uniform_int_distribution<int> position(0, bytes.size() - 1);
        for (int i = count(random); i > 0; --i)
            bytes[position(random)] = char(bytes[position(random)] ^ (1 << (random() % 8)));
        break;
    }
    case 1: {
        // The new length is at most size() - 1, so at least one byte goes, and the result can be
        // empty.
        std::uniform_int_distribution<int> length(0, bytes.size() - 1);
        bytes.truncate(length(random));
        break;
    }
    default: {
        // A run of random bytes over the first kilobytes, where sizes live.
        std::uniform_int_distribution<int> position(0, qMin(4096, bytes.size() - 1));
        const int at = position(random);
        // Stops at the end of a short input: starting at byte 10 of 20, only 10 bytes are
        // replaced.
        for (int i = 0; i < 32 && at + i < bytes.size(); ++i)
            bytes[at + i] = char(random() & 0xff);
        break;
    }
    }
    return bytes;
}

// Five clips with 30 mutations each make 150 inputs. The limit given to drain() grows with the
// input, so 8000 bytes allow 8000 / 8 + 64 = 1064 requests, and the 64 leaves room for tiny
// inputs.
TEST(MultimediaRobustness, MutatedMediaEndInErrorOrEndOfStream)
{
    TestMedia& media = TestMedia::instance();
    const QStringList paths = {media.monoWav(), media.sixChannelWavPack(), media.stereoOpus(), media.mp4WithAudio(),
                               media.channelChange()};
    // A fixed seed makes the same inputs on every run with the same standard library. The run
    // number in a failure message then identifies the input, provided the runs before it are made
    // too.
    std::mt19937 random(20261217);
    // One harness takes all inputs in turn, so opening must also work after a decoder that ended
    // in Error.
    DecoderHarness harness;
    for (const QString& path : paths) {
        ASSERT_FALSE(path.isEmpty());
        const QByteArray original = TestMedia::read(path);
        ASSERT_FALSE(original.isEmpty());
        for (int run = 0; run < 30; ++run) {
            const QByteArray bytes = mutate(original, random);
            // Refusing damaged media at opening is a valid outcome; there is nothing to drain
            // then.
            const int opened = harness.open(bytes);
            if (opened == MultimediaDecoder::Error)
                continue;
            ASSERT_EQ(opened, MultimediaDecoder::Ready) << path.toStdString() << " run " << run;
            // No more requests than the input has bytes to make packets of.
            ASSERT_TRUE(harness.drain(bytes.size() / 8 + 64)) << path.toStdString() << " run " << run;
            const int state = harness.decoder()->state();
            EXPECT_TRUE(state == MultimediaDecoder::EndOfStream || state == MultimediaDecoder::Error)
                << path.toStdString() << " run " << run << " state " << state;
        }
    }
}

} // namespace
