/*
 * Checks the way from a decoded FFmpeg picture to the QVideoFrame a surface receives. The size
 * calculation and the format mapping are tested as plain functions. The other tests encode a clip,
 * open it in a DecoderHarness, drain it, and look at the collected frames, with FFmpeg's own tools
 * supplying the expected pixels or frame count where these are not fixed in the test.
 */
#include "mediatestsupport.h"

#include <QVideoFrame>

#include <cstdlib>

namespace {

// Pictures shrink to fit and keep their proportions, but are never enlarged in these cases. 1000 x
// 3000 is limited by height: 1080 / 3000 = 0.36 gives 360 x 1080. 4000 x 500 is limited by width:
// 0.48 gives 1920 x 240.
TEST(VideoScaler, FitsPicturesIntoTheScreen)
{
    const QSize screen(1920, 1080);
    EXPECT_EQ(VideoScaler::computeTargetSize(QSize(3840, 2160), screen), QSize(1920, 1080));
    EXPECT_EQ(VideoScaler::computeTargetSize(QSize(1000, 3000), screen), QSize(360, 1080));
    EXPECT_EQ(VideoScaler::computeTargetSize(QSize(640, 480), screen), QSize(640, 480));
    EXPECT_EQ(VideoScaler::computeTargetSize(QSize(4000, 500), screen), QSize(1920, 240));
}

// The two mappings are not inverse to each other for every format: BGRA32 becomes AV_PIX_FMT_BGRA,
// which comes back as RGB32. BGR32 and AV_PIX_FMT_RGBA do map onto each other.
TEST(FFmpegQtVideoAdapter, MapsFormatsBothWays)
{
    EXPECT_EQ(FFmpegQtVideoAdapter::toFFmpegFormat(QVideoFrame::Format_BGRA32), AV_PIX_FMT_BGRA);
    EXPECT_EQ(FFmpegQtVideoAdapter::toQtFormat(AV_PIX_FMT_BGRA), QVideoFrame::Format_RGB32);
    EXPECT_EQ(FFmpegQtVideoAdapter::toFFmpegFormat(QVideoFrame::Format_BGR32), AV_PIX_FMT_RGBA);
    EXPECT_EQ(FFmpegQtVideoAdapter::toQtFormat(AV_PIX_FMT_RGBA), QVideoFrame::Format_BGR32);
    // Without a counterpart the result is NONE or Invalid, not some similar format.
    EXPECT_EQ(FFmpegQtVideoAdapter::toFFmpegFormat(QVideoFrame::Format_Jpeg), AV_PIX_FMT_NONE);
    EXPECT_EQ(FFmpegQtVideoAdapter::toQtFormat(AV_PIX_FMT_YUV444P), QVideoFrame::Format_Invalid);
}

// The same pixel layout named twice, once for the Qt surface and once for the ffmpeg tool, with
// the pixel size from which the tests work out lines and buffers.
struct SurfaceCase
{
    const char* name;
    QVideoFrame::PixelFormat surface;
    const char* ffmpegFormat;
    int bytesPerPixel;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SurfaceCase. Without it, failures would print the struct as raw bytes.
void PrintTo(const SurfaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoConversion : public ::testing::TestWithParam<SurfaceCase>
{
};

// The first picture as the surface gets it, against ffmpeg's own
// conversion of the same picture.
TEST_P(VideoConversion, MatchesTheToolsConversion)
{
    const SurfaceCase& c = GetParam();
    TestMedia& media = TestMedia::instance();
    const QString clip = media.make("small.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v",
                                                  "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(clip.isEmpty());
    // The format is part of the file name, so the cases do not share one raw file.
    const QString raw = media.make(QString("first-%1.raw").arg(c.ffmpegFormat),
                                   {"-i", clip, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", c.ffmpegFormat});
    ASSERT_FALSE(raw.isEmpty());
    const QByteArray expected = TestMedia::read(raw);
    // Raw video has neither header nor padding: 320 x 240 pixels take 230400 bytes in rgb24 and
    // 153600 in rgb565le.
    ASSERT_EQ(expected.size(), 320 * 240 * c.bytesPerPixel);

    DecoderHarness harness;
    // Offering a single format that the yuv420p clip does not have forces a conversion to exactly
    // that format.
    harness.setAcceptableFormats({c.surface});
    ASSERT_EQ(harness.open(TestMedia::read(clip)), MultimediaDecoder::Ready);
    ASSERT_TRUE(harness.drain());
    ASSERT_EQ(harness.video().size(), 25);
    // A copy, because map() is not const; it shares its buffer with the frame in the harness.
    QVideoFrame frame = harness.video().first();
    EXPECT_EQ(frame.pixelFormat(), c.surface);
    EXPECT_EQ(frame.size(), QSize(320, 240));
    ASSERT_TRUE(frame.map(QAbstractVideoBuffer::ReadOnly));
    // Lines must follow each other without padding, or the byte-by-byte comparison below would
    // drift from the second line on.
    EXPECT_EQ(frame.bytesPerLine(), 320 * c.bytesPerPixel);
    ASSERT_EQ(frame.mappedBytes(), expected.size());
    // Keeps the largest difference of any byte. The cast to uchar matters for the QByteArray:
    // where char is signed, 0xff would otherwise count as -1.
    int worst = 0;
    for (int i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(int(uchar(frame.bits()[i])) - int(uchar(expected[i]))));
    frame.unmap();
    // Leaves room for rounding. The limit is per byte, not per colour: in rgb565le one step of red
    // changes the high byte by 8 and already fails.
    EXPECT_LE(worst, 2);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, VideoConversion,
                         ::testing::Values(SurfaceCase{"Rgb24", QVideoFrame::Format_RGB24, "rgb24", 3},
                                           SurfaceCase{"Rgb565", QVideoFrame::Format_RGB565, "rgb565le", 2},
                                           SurfaceCase{"Bgr32", QVideoFrame::Format_BGR32, "rgba", 4}),
                         [](const ::testing::TestParamInfo<SurfaceCase>& info) { return std::string(info.param.name); });

// Like the joined clips of the sanitized test, but with the harness's own choice of formats, so
// scaling is checked without asking for RGB32.
TEST(VideoScaler, PicturesOfAnotherSizeMidStreamAreScaledToTheTarget)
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
    ASSERT_EQ(harness.open(TestMedia::read(first) + TestMedia::read(second)), MultimediaDecoder::Ready);
    ASSERT_TRUE(harness.drain());
    EXPECT_EQ(harness.decoder()->state(), MultimediaDecoder::EndOfStream);
    ASSERT_EQ(harness.video().size(), 50);
    for (const QVideoFrame& frame : harness.video())
        EXPECT_EQ(frame.size(), QSize(320, 240));
}

} // namespace

namespace {

TEST(VideoDecoder, Vp9WebmGivesEveryFrameFfprobeCounts)
{
    TestMedia& media = TestMedia::instance();
    const QString clip = media.make("clip.webm", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2",
                                                  "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"});
    ASSERT_FALSE(clip.isEmpty());
    const int expected = media.probe(clip, "v", "nb_read_frames", false).value(0).toInt();
    // A failed probe yields 0, which would match a decoder that delivers no frames at all.
    ASSERT_GT(expected, 0);
    DecoderHarness harness;
    ASSERT_EQ(harness.open(TestMedia::read(clip)), MultimediaDecoder::Ready);
    ASSERT_TRUE(harness.drain());
    EXPECT_EQ(harness.video().size(), expected);
}

} // namespace
