/*
 * Tests MultimediaDecoder against what ffprobe and ffmpeg say about the same files. Most tests
 * make a clip through TestMedia, open its bytes in a DecoderHarness, drain it and compare frame
 * counts, times and formats. The others cover refusals, with their log lines, and the static
 * helpers for seeking, reading and format names. Media is passed as bytes in memory, so a playlist
 * that names another file can be shown not to lead to it.
 */
#include "mediatestsupport.h"

#include "support/logcapture.h"
#include "support/peakresident.h"

#include <QBuffer>
#include <QSignalSpy>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <cmath>
#include <cstdlib>

#include <cstdio>

namespace {

// Counts instants, not single values: one instant holds a 4-byte float for each channel. A
// six-channel frame of 24576 bytes is 24576 / 24 = 1024, which compares directly with ffprobe's
// nb_samples.
qint64 sampleInstants(const QList<AudioDecoder::Frame>& frames)
{
    qint64 total = 0;
    for (const AudioDecoder::Frame& frame : frames)
        total += frame.data.size() / (frame.channelCount * 4);
    return total;
}

// The total to compare with, and the largest single frame, which serves as the tolerance.
struct ProbedAudio
{
    qint64 samples = 0;
    qint64 largestFrame = 0;
};

ProbedAudio probeAudio(const QString& path)
{
    ProbedAudio probed;
    for (const QString& line : TestMedia::instance().probe(path, "a", "nb_samples", true)) {
        const qint64 samples = line.toLongLong();
        probed.samples += samples;
        probed.largestFrame = qMax(probed.largestFrame, samples);
    }
    return probed;
}

struct AudioCase
{
    // The clip is named by a member pointer instead of a path, so ffmpeg runs inside the test and
    // not while the test table is being built.
    const char* name;
    QString (TestMedia::*make)();
    int channels;
    int rate;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the struct's raw
// bytes.
void PrintTo(const AudioCase& c, std::ostream* os)
{
    *os << c.name;
}

class MultimediaDecoderAudio : public ::testing::TestWithParam<AudioCase>
{
};

TEST_P(MultimediaDecoderAudio, DecodesAsManySamplesAsFfprobeCounts)
{
    const AudioCase& c = GetParam();
    const QString path = (TestMedia::instance().*c.make)();
    ASSERT_FALSE(path.isEmpty());
    const ProbedAudio probed = probeAudio(path);
    ASSERT_GT(probed.samples, 0);

    DecoderHarness harness;
    ASSERT_EQ(harness.open(TestMedia::read(path)), MultimediaDecoder::Ready);
    ASSERT_TRUE(harness.drain());
    EXPECT_EQ(harness.decoder()->state(), MultimediaDecoder::EndOfStream);

    const QList<AudioDecoder::Frame>& frames = harness.audio();
    ASSERT_FALSE(frames.isEmpty());
    // The totals may differ by up to one codec frame, which allows for different handling of the
    // stream's edges but not for a lost run of frames.
    EXPECT_LE(std::llabs(sampleInstants(frames) - probed.samples), probed.largestFrame);
    // A start of -1 lets the first frame begin at 0. Later frames may share a start time but must
    // not go back.
    qint64 lastStart = -1;
    for (const AudioDecoder::Frame& frame : frames) {
        EXPECT_EQ(frame.channelCount, c.channels);
        EXPECT_EQ(frame.sampleRate, c.rate);
        EXPECT_EQ(frame.sampleSize, 32);
        EXPECT_EQ(frame.sampleType, int(QAudioFormat::Float));
        EXPECT_EQ(frame.written, 0);
        // The data must hold whole instants, or the channels would shift against each other in the
        // next frame.
        EXPECT_EQ(frame.data.size() % (c.channels * 4), 0);
        EXPECT_GE(frame.startTime, lastStart);
        EXPECT_GE(frame.endTime, frame.startTime);
        lastStart = frame.startTime;
    }
}

// The channel counts are those of the generated media: the sine source is mono, so the mp4 has 1
// channel. The closing lambda uses the case name as the test's suffix, so names must be plain
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Media, MultimediaDecoderAudio,
                         ::testing::Values(AudioCase{"MonoWav", &TestMedia::monoWav, 1, 44100},
                                           AudioCase{"SixChannelWavPack", &TestMedia::sixChannelWavPack, 6, 48000},
                                           AudioCase{"StereoOpus", &TestMedia::stereoOpus, 2, 48000},
                                           AudioCase{"H264Aac", &TestMedia::mp4WithAudio, 1, 44100}),
                         [](const ::testing::TestParamInfo<AudioCase>& info) { return std::string(info.param.name); });

TEST(MultimediaDecoder, MonoWavFramesCarryTheirSamplesAsFloat)
{
    const QString path = TestMedia::instance().monoWav();
    ASSERT_FALSE(path.isEmpty());
    DecoderHarness harness;
    ASSERT_EQ(harness.open(TestMedia::read(path)), MultimediaDecoder::Ready);
    ASSERT_TRUE(harness.drain());
    ASSERT_FALSE(harness.audio().isEmpty());
    // A 440 Hz sine at ffmpeg's default amplitude of 1/8.
    float peak = 0;
    for (const AudioDecoder::Frame& frame : harness.audio()) {
        const auto* samples = reinterpret_cast<const float*>(frame.data.constData());
        for (int i = 0; i < frame.data.size() / 4; ++i)
            peak = std::max(peak, std::abs(samples[i]));
        // The end follows from the sample count at 44100 Hz.
        const qint64 samplesInFrame = frame.data.size() / 4;
        // Times are whole milliseconds: 1024 samples are 1024000 / 44100 = 23 in integer division,
        // and the tolerance of 1 covers rounding at either end.
        EXPECT_NEAR(frame.endTime - frame.startTime, samplesInFrame * 1000 / 44100, 1);
    }
    // Also shows the scale of the floats: the same peak left in 16-bit units would be about 4096.
    EXPECT_NEAR(peak, 0.125, 0.01);
    EXPECT_NEAR(harness.decoder()->duration(), 2000, 30);
}

TEST(MultimediaDecoder, BecomesReadyOnTheWorkersItsStreamsNeed)
{
    DecoderHarness harness;
    const QString audio = TestMedia::instance().monoWav();
    ASSERT_EQ(harness.open(TestMedia::read(audio)), MultimediaDecoder::Ready);
    EXPECT_TRUE(harness.decoder()->hasAudioStream());
    EXPECT_FALSE(harness.decoder()->hasVideoStream());

    const QString video = TestMedia::instance().videoOnly();
    // Opening a second item in the same decoder must forget the first one's streams, so
    // hasAudioStream has to change back to false.
    ASSERT_EQ(harness.open(TestMedia::read(video)), MultimediaDecoder::Ready);
    EXPECT_FALSE(harness.decoder()->hasAudioStream());
    EXPECT_TRUE(harness.decoder()->hasVideoStream());
    ASSERT_TRUE(harness.drain());
    // One stream total, here 25 frames for one second at 25 per second. The count must match
    // exactly, without the tolerance used for audio.
    const QStringList frames = TestMedia::instance().probe(video, "v", "nb_read_frames", false);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(harness.video().size(), frames.first().toInt());
    EXPECT_TRUE(harness.audio().isEmpty());
}

TEST(MultimediaDecoder, RefusesWhatItCannotPresent)
{
    DecoderHarness harness;
    const QByteArray wav = TestMedia::read(TestMedia::instance().monoWav());
    {
        LogCapture log("app.MultimediaDecoder", QtCriticalMsg);
        // The list of formats is checked even though a wav has no picture, so formats have to be
        // set before anything is opened.
        harness.setAcceptableFormats({});
        EXPECT_EQ(harness.open(wav), MultimediaDecoder::Error);
        EXPECT_TRUE(log.lines().contains("onSetMultimedia Acceptable video formats are not set.")) << log.lines().join('\n').toStdString();
    }
    {
        // Formats without an FFmpeg counterpart refuse audio-only media too.
        LogCapture log("app.MultimediaDecoder", QtCriticalMsg);
        harness.setAcceptableFormats({QVideoFrame::Format_Jpeg});
        EXPECT_EQ(harness.open(wav), MultimediaDecoder::Error);
        EXPECT_TRUE(log.lines().contains("onSetMultimedia No acceptable formats for video presentation."));
    }
    // The same decoder opens the same bytes once a usable format is set, so an earlier Error does
    // not outlast a new open.
    harness.setAcceptableFormats({QVideoFrame::Format_RGB32});
    EXPECT_EQ(harness.open(wav), MultimediaDecoder::Ready);

    const QString garbagePath = TestMedia::instance().path("garbage.bin");
    QByteArray garbage;
    // A fixed formula gives the same bytes on each run, so a failure can be repeated.
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919) % 251));
    {
        QFile file(garbagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    // ffprobe has to reject the bytes as well; otherwise the refusal expected below would prove
    // nothing.
    ASSERT_FALSE(TestMedia::instance().probeAccepts(garbagePath));
    LogCapture log("app.MultimediaDecoder", QtCriticalMsg);
    EXPECT_EQ(harness.open(garbage), MultimediaDecoder::Error);
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.lines().first().startsWith("initFormatContext Failed to open multimedia:")) << log.lines().first().toStdString();
    // Error stays: requests do nothing.
    harness.request();
    // The request is queued to the decoder thread and this blocking call waits behind it, so the
    // state is read after the request has been handled.
    invokeBlockingQueued(harness.decoder(), [] {});
    EXPECT_EQ(harness.decoder()->state(), MultimediaDecoder::Error);
}

TEST(MultimediaDecoder, SkipsPacketsOfOtherStreamsWithinOneRequest)
{
    const QString srt = TestMedia::instance().path("lines.srt");
    {
        QFile file(srt);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray text;
        // Twenty cues, one every 100 ms; i = 13 writes number 14 from 00:00:01,300 to
        // 00:00:01,390. This spreads subtitle packets between the audio packets.
        for (int i = 0; i < 20; ++i)
            text += QByteArray::number(i + 1) + "\n00:00:0" + QByteArray::number(i / 10) + "," + QByteArray::number(i % 10)
                    + "00 --> 00:00:0" + QByteArray::number(i / 10) + "," + QByteArray::number(i % 10) + "90\nline\n\n";
        file.write(text);
    }
    const QString path = TestMedia::instance().make(
        "subtitled.mkv", {"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=2", "-i", srt, "-map", "0:a", "-map",
                          "1:s", "-ac", "1", "-c:a", "pcm_s16le", "-c:s", "srt"});
    ASSERT_FALSE(path.isEmpty());
    const ProbedAudio probed = probeAudio(path);

    DecoderHarness harness;
    ASSERT_EQ(harness.open(TestMedia::read(path)), MultimediaDecoder::Ready);
    ASSERT_TRUE(harness.drain());
    EXPECT_EQ(harness.decoder()->state(), MultimediaDecoder::EndOfStream);
    EXPECT_LE(std::llabs(sampleInstants(harness.audio()) - probed.samples), probed.largestFrame);
    // Every request routed an audio packet: none was spent on a subtitle.
    const int audioPackets = TestMedia::instance().probe(path, "a", "nb_read_packets", false).value(0).toInt();
    // The margin of 2 leaves room for requests that meet the end of the stream. If each of the 20
    // cues used up a request, the count would go well past it.
    EXPECT_LE(harness.requests(), audioPackets + 2);
}

TEST(MultimediaDecoder, SeeksWithinTheWindowBeforeTheTarget)
{
    // The arguments are milliseconds and a time base as numerator and denominator. The window
    // reaches 3 s back from the target: 1500 - 3000 = -1500 at 1/1000, and 0 - 3 * 90000 = -270000
    // at 1/90000. A negative minimum is allowed.
    const auto oneMs = MultimediaDecoder::seekTimestamps(1500, 1, 1000);
    EXPECT_EQ(oneMs.target, 1500);
    EXPECT_EQ(oneMs.minimum, -1500);
    const auto start = MultimediaDecoder::seekTimestamps(0, 1, 90000);
    EXPECT_EQ(start.target, 0);
    EXPECT_EQ(start.minimum, -270000);

    const QString path = TestMedia::instance().h264Aac(10);
    ASSERT_FALSE(path.isEmpty());
    DecoderHarness harness;
    ASSERT_EQ(harness.open(TestMedia::read(path)), MultimediaDecoder::Ready);
    EXPECT_NEAR(harness.decoder()->duration(), 10000, 100);
    ASSERT_TRUE(harness.drain());
    ASSERT_EQ(harness.decoder()->state(), MultimediaDecoder::EndOfStream);

    // Without this, first() below would return frames from the full run before the seek.
    harness.clearFrames();
    QSignalSpy seeked(harness.decoder(), &MultimediaDecoder::seekSuccess);
    emit harness.decoder()->seekPosition(1500);
    ASSERT_TRUE(harness.waitFor([&] { return seeked.count() == 1; }));
    // The seek starts from EndOfStream and must lead back to Decoding, or the drain that follows
    // would end at once with no frames.
    EXPECT_EQ(harness.decoder()->state(), MultimediaDecoder::Decoding);
    ASSERT_TRUE(harness.drain());
    ASSERT_FALSE(harness.video().isEmpty());
    // QVideoFrame keeps its times in microseconds, while the audio frames and the seek use
    // milliseconds.
    const qint64 firstVideo = harness.video().first().startTime() / 1000;
    EXPECT_GE(firstVideo, 0);
    // Decoding has to resume at or before the target; a first frame later than 1500 would mean
    // that part of the requested picture or sound was skipped.
    EXPECT_LE(firstVideo, 1500);
    ASSERT_FALSE(harness.audio().isEmpty());
    EXPECT_LE(harness.audio().first().startTime, 1500);
}

TEST(MultimediaDecoder, SeekWithoutMediaIsAnError)
{
    DecoderHarness harness;
    LogCapture log("app.MultimediaDecoder", QtCriticalMsg);
    emit harness.decoder()->seekPosition(1000);
    ASSERT_TRUE(harness.waitFor([&] { return harness.decoder()->state() == MultimediaDecoder::Error; }));
    // The whole list is compared, so the error must be logged once and nothing else with it.
    EXPECT_EQ(log.lines(), QStringList{"onSeekPosition Multimedia context isn't set."});
}

TEST(MultimediaDecoder, InMemoryReaderSeeksAndReports)
{
    QByteArray bytes(1000, 'x');
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // The calls share one buffer and build on its position. After 10, the size query leaves it
    // alone, +5 gives 15, and -20 from there would be below 0 and is refused. The unknown mode 7
    // is refused too.
    EXPECT_EQ(MultimediaDecoder::seekPacket(&buffer, 0, SEEK_END), 1000);
    EXPECT_EQ(MultimediaDecoder::seekPacket(&buffer, 10, SEEK_SET), 10);
    EXPECT_EQ(MultimediaDecoder::seekPacket(&buffer, 0, AVSEEK_SIZE), 1000);
    EXPECT_EQ(buffer.pos(), 10);
    EXPECT_EQ(MultimediaDecoder::seekPacket(&buffer, 5, SEEK_CUR), 15);
    EXPECT_EQ(MultimediaDecoder::seekPacket(&buffer, -20, SEEK_CUR), -1);
    EXPECT_EQ(MultimediaDecoder::seekPacket(&buffer, 0, 7), -1);
    // Leaves 10 of the 1000 bytes, so the 64-byte read below comes back short with 10 and the next
    // one reports the end as AVERROR_EOF, not as 0.
    EXPECT_EQ(MultimediaDecoder::seekPacket(&buffer, -10, SEEK_END), 990);
    uint8_t data[64];
    EXPECT_EQ(MultimediaDecoder::readPacket(&buffer, data, 64), 10);
    EXPECT_EQ(MultimediaDecoder::readPacket(&buffer, data, 64), AVERROR_EOF);
}

TEST(MultimediaDecoder, SupportsTheDemuxersAndExtensionsItKnows)
{
    struct Case
    {
        const char* name;
        // The whole text after the dot has to match: MP3X is refused although it begins like a
        // known name, and a missing or empty extension is refused too. The playlist types m3u8,
        // hls and concat are left out because they refer to other files.
        bool supported;
    } cases[] = {{"noext", false}, {"a.3ga", true},  {"a.m4p", true},   {"a.MP3X", false}, {"a.mp3", true},
                 {"clip.mkv", true}, {"x.webm", true}, {"name.", false}, {"a.m3u8", false}, {"a.hls", false},
                 {"a.concat", false}, {"a.txt", false}, {"a.mts", true}};
    for (const Case& c : cases)
        EXPECT_EQ(MultimediaDecoder::isSupportedFormat(c.name), c.supported) << c.name;
}

TEST(MultimediaDecoder, PlaylistsAndScriptsNamingFilesNeverOpenThem)
{
    const QString wav = TestMedia::instance().monoWav();
    ASSERT_FALSE(wav.isEmpty());
    // The three texts name a wav that really exists, so a failure to open cannot be put down to a
    // missing target.
    const QByteArray playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + wav.toUtf8()
                                + "\n#EXT-X-ENDLIST\n";
    const QByteArray script = "ffconcat version 1.0\nfile '" + wav.toUtf8() + "'\n";
    const QByteArray reference = "[Reference]\nRef1=file://" + wav.toUtf8() + "\n";
    // The counter is static and may already have moved in this process, so it is compared with its
    // value at the start, not with 0.
    const int opensBefore = MultimediaDecoder::refusedOpenCount();
    DecoderHarness harness;
    for (const QByteArray& bytes : {playlist, script, reference}) {
        EXPECT_EQ(harness.open(bytes), MultimediaDecoder::Error) << bytes.constData();
        EXPECT_EQ(MultimediaDecoder::refusedOpenCount(), opensBefore);
    }
}

TEST(MultimediaDecoder, PictureCodecsAndPicturesAboveThePixelLimitAreRefusedBeforeTheyAreDecoded)
{
    TestMedia& media = TestMedia::instance();
    // One black 12000 x 12000 PNG frame: 400 KB that FFmpeg's probing
    // decoded into hundreds of megabytes.
    const QString huge = media.make("huge-png.mkv", {"-f", "lavfi", "-i", "color=black:size=12000x12000:rate=1:duration=1",
                                                     "-frames:v", "1", "-c:v", "png", "-f", "matroska"});
    const QString small = media.make("small-png.mkv", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1",
                                                       "-c:v", "png", "-f", "matroska"});
    ASSERT_FALSE(huge.isEmpty());
    ASSERT_FALSE(small.isEmpty());
    const QByteArray hugeBytes = TestMedia::read(huge);
    // Keeps the input itself small, so that memory used during the open can be put down to
    // decoding and not to the file's bytes.
    ASSERT_LT(hugeBytes.size(), 1024 * 1024);
    DecoderHarness harness;
    {
        // Memory is compared only where the peak can be reset and read; the refusal is checked
        // regardless. One such picture at 3 bytes a pixel is 432,000,000 bytes, far above the 64
        // MiB allowed here, so decoding even one would show.
        const bool measured = PeakResident::reset();
        const qint64 before = PeakResident::kib();
        EXPECT_EQ(harness.open(hugeBytes), MultimediaDecoder::Error);
        if (measured && before >= 0) {
            EXPECT_LT(PeakResident::kib() - before, 64 * 1024);
        }
    }
    // Within every size limit, but a picture codec all the same.
    EXPECT_EQ(harness.open(TestMedia::read(small)), MultimediaDecoder::Error);
    // The player's own codecs still open.
    EXPECT_EQ(harness.open(TestMedia::read(media.h264Aac())), MultimediaDecoder::Ready);
}

} // namespace
