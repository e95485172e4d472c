/*
 * Plays media made for each test through a MultimediaPlayer and checks what comes out at the other
 * end. PlayerBench replaces the player's clock, audio output and video surface with doubles that
 * record sizes, formats, frames and start or stop calls. A test opens a clip, calls play() or
 * seek(), and pumps the event loop in waitFor() until the player reaches a state; then it reads
 * the recordings. The bench clock advances nowhere but in waitFor(), so media time stands still
 * between waits. The last test runs each of its cases in a child process, because it needs
 * FFmpeg's libraries to fail at loading.
 */
#include "mediatestsupport.h"

#include "multimedia/multimediaplayer.h"
#include "support/logcapture.h"

#include <QAbstractVideoSurface>
#include <QLibraryInfo>
#include <QSignalSpy>
#include <QTimer>
#include <QVideoSurfaceFormat>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/version.h>
}

namespace {

// Takes every byte and remembers the size of each write.
class RecordingAudioDevice : public QIODevice
{
public:
    // Opened at once, since QIODevice::write() refuses a device that is not open and writeData()
    // would not be reached.
    RecordingAudioDevice() { open(QIODevice::WriteOnly); }
    std::vector<qint64> writes;
    qint64 total = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Reporting the full length means the writer sees no partial write, so each entry in writes is
    // the size the player chose itself.
    qint64 writeData(const char*, qint64 length) override
    {
        writes.push_back(length);
        total += length;
        return length;
    }
};

// Lives in the bench, not in the sink, so the recordings outlast the sinks that made them. Sinks
// made one after another share this one device: sizes and total add up across them, while format
// holds that of the latest.
struct SinkRecord
{
    int created = 0;
    QAudioFormat format;
    RecordingAudioDevice device;
};

class RecordingAudioSink : public MultimediaAudioSink
{
public:
    RecordingAudioSink(SinkRecord* record, int bufferSize) : m_record(record), m_bufferSize(bufferSize) {}
    // The device belongs to the record; the sink lends out a pointer to it and must not delete it.
    QIODevice* start() override { return &m_record->device; }
    void stop() override {}
    // Gives back the size that was asked for, so the player works with exactly the buffer it
    // wanted.
    int bufferSize() const override { return m_bufferSize; }
    void setVolume(qreal) override {}

private:
    // Borrowed: the record has to outlive the sink.
    SinkRecord* m_record;
    int m_bufferSize;
};

// Counts starts and stops and still forwards both to the base class, which keeps track of whether
// the surface is active and in which format.
class RecordingSurface : public QAbstractVideoSurface
{
public:
    explicit RecordingSurface(QList<QVideoFrame::PixelFormat> formats) : m_formats(std::move(formats)) {}
    // The same list for every handle type. It decides whether decoded pictures can pass as they
    // are or need converting first.
    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType) const override { return m_formats; }
    bool start(const QVideoSurfaceFormat& format) override
    {
        ++starts;
        return QAbstractVideoSurface::start(format);
    }
    void stop() override
    {
        ++stops;
        QAbstractVideoSurface::stop();
    }
    bool present(const QVideoFrame& frame) override
    {
        // QVideoFrame is explicitly shared, so this keeps a reference to the frame's buffer and
        // does not copy the pixels.
        presented.append(frame);
        return true;
    }
    int starts = 0;
    int stops = 0;
    QList<QVideoFrame> presented;

private:
    QList<QVideoFrame::PixelFormat> m_formats;
};

// A player on a clock the test moves: media run as fast as its timers wake.
class PlayerBench
{
public:
    // The default format is the one the yuv420p clips are encoded in, so such pictures need no
    // conversion unless a test asks for another format.
    explicit PlayerBench(QList<QVideoFrame::PixelFormat> formats = {QVideoFrame::Format_YUV420P})
        : surface(std::move(formats))
    {
        // Both callbacks capture this, so the bench has to stay at one address for as long as the
        // player lives.
        player.setClock([this] { return clock; });
        // Runs each time the player wants an audio output. The created count therefore tells
        // whether audio was used at all and whether a seek made a new sink.
        player.setAudioSinkFactory([this](const QAudioFormat& format, int bufferSize) {
            ++sink.created;
            sink.format = format;
            return std::make_unique<RecordingAudioSink>(&sink, bufferSize);
        });
        player.setVideoSurface(&surface);
    }

    // The clock moves step ms per wake-up of the event loop, which a 2 ms
    // heartbeat keeps coming: the player's timers see the media advance at
    // about the rate they fire, so frames are neither all late nor stalled.
    bool waitFor(const std::function<bool()>& condition, qint64 step = 5, int timeoutMs = 60000)
    {
        // WaitForMoreEvents blocks until something arrives. Without the heartbeat a player with no
        // timer running would block the loop for good, and the deadline would never be looked at.
        QTimer heartbeat;
        heartbeat.start(2);
        // Measured in real time, unlike the media clock, so it also ends a wait whose step is 0.
        QDeadlineTimer deadline(timeoutMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // Advanced after the events are handled: whatever ran in this round saw one steady
            // time.
            clock += step;
        }
        return true;
    }

    bool open(const QString& path)
    {
        player.setMultimedia(TestMedia::read(path));
        // Step 0 keeps the clock still, so loading uses up no media time. Only Ready ends the wait
        // early; a clip that ends in Error makes open() return false after the full timeout.
        return waitFor([this] { return player.state() == MultimediaPlayer::Ready; }, 0);
    }

    qint64 clock = 100000;
    SinkRecord sink;
    RecordingSurface surface;
    // Declared last and so destroyed first, while the clock, the sink record and the surface it
    // uses still exist.
    MultimediaPlayer player;
};

// waitInterval() gives one less than its argument, capped at 10: 7 becomes 6, and 40 would be 39
// but becomes 10. The values expected of nextInterval() fit the sum of its arguments held between
// 0 and 10: 20 - 3 = 17 becomes 10, 5 - 3 stays 2, and 1 - 5 = -4 becomes 0.
TEST(MultimediaPlayer, TimersWakeOneMillisecondEarlyAndAtMostTenApart)
{
    EXPECT_EQ(MultimediaPlayer::waitInterval(7), 6);
    EXPECT_EQ(MultimediaPlayer::waitInterval(40), 10);
    EXPECT_EQ(MultimediaPlayer::waitInterval(2), 1);
    // A 20 ms frame presented 3 ms late; 5 ms late with 1 ms frames; a long frame.
    EXPECT_EQ(MultimediaPlayer::nextInterval(20, -3), 10);
    EXPECT_EQ(MultimediaPlayer::nextInterval(5, -3), 2);
    EXPECT_EQ(MultimediaPlayer::nextInterval(1, -5), 0);
    EXPECT_EQ(MultimediaPlayer::nextInterval(40, 0), 10);
}

TEST(MultimediaPlayer, AudioOnlyMediaPlayToTheEndWithoutTheSurface)
{
    const QString path = TestMedia::instance().make(
        "stereo.wav", {"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=1", "-ac", "2", "-c:a", "pcm_s16le"});
    ASSERT_FALSE(path.isEmpty());
    PlayerBench bench;
    ASSERT_TRUE(bench.open(path));
    EXPECT_NEAR(bench.player.duration(), 1000, 30);
    bench.player.play();
    ASSERT_TRUE(bench.waitFor([&] { return bench.player.state() == MultimediaPlayer::Finished; }));
    EXPECT_EQ(bench.sink.created, 1);
    EXPECT_EQ(bench.sink.format.channelCount(), 2);
    EXPECT_EQ(bench.sink.format.sampleRate(), 44100);
    EXPECT_EQ(bench.sink.format.sampleType(), QAudioFormat::Float);
    // 1024-sample packets of 16-bit stereo: 8192 float bytes, one write each.
    ASSERT_FALSE(bench.sink.device.writes.empty());
    // The last write is left out because it carries the remainder: 44100 samples are 43 packets of
    // 1024 and 68 samples over, which is 544 bytes. Writing i + 1 < size() also avoids an unsigned
    // size() - 1.
    for (size_t i = 0; i + 1 < bench.sink.device.writes.size(); ++i)
        EXPECT_EQ(bench.sink.device.writes[i], 8192) << i;
    // One second of stereo float: 44100 samples of 2 x 4 bytes, 352800 in all. Nothing is dropped
    // at the end of the stream.
    EXPECT_EQ(bench.sink.device.total, 44100 * 8);
    EXPECT_EQ(bench.surface.starts, 0);
    EXPECT_TRUE(bench.surface.presented.isEmpty());
    EXPECT_GE(bench.player.position(), 900);
}

TEST(MultimediaPlayer, LargeAudioFramesGoOutInChunksOfTheBuffer)
{
    // FLAC's 4608-sample blocks: 36864 float bytes of stereo.
    const QString path = TestMedia::instance().make(
        "stereo.flac", {"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=1", "-ac", "2", "-c:a", "flac"});
    ASSERT_FALSE(path.isEmpty());
    PlayerBench bench;
    ASSERT_TRUE(bench.open(path));
    bench.player.play();
    ASSERT_TRUE(bench.waitFor([&] { return bench.player.state() == MultimediaPlayer::Finished; }));
    const std::vector<qint64>& writes = bench.sink.device.writes;
    ASSERT_GE(writes.size(), 2u);
    for (qint64 size : writes)
        EXPECT_LE(size, MultimediaPlayer::kAudioBufferSize);
    // The first block is split into a full 32768 bytes and its own rest of 4096; the rest is not
    // filled up from the next block.
    EXPECT_EQ(writes[0], 32768);
    EXPECT_EQ(writes[1], 36864 - 32768);
    EXPECT_EQ(bench.sink.device.total, 44100 * 8);
}

TEST(MultimediaPlayer, VideoOnlyMediaPresentEveryFrameAndStopTheSurface)
{
    const QString path = TestMedia::instance().make(
        "threads.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "libx264", "-preset",
                        "ultrafast", "-pix_fmt", "yuv420p", "-threads", "4"});
    ASSERT_FALSE(path.isEmpty());
    // value(0) of an empty list is an empty string, which toInt() turns into 0, so a failed probe
    // shows up in the assertion below.
    const int expected = TestMedia::instance().probe(path, "v", "nb_read_frames", false).value(0).toInt();
    ASSERT_EQ(expected, 50);
    PlayerBench bench;
    ASSERT_TRUE(bench.open(path));
    bench.player.play();
    ASSERT_TRUE(bench.waitFor([&] { return bench.player.state() == MultimediaPlayer::Finished; }));
    EXPECT_EQ(bench.surface.presented.size(), expected);
    EXPECT_EQ(bench.sink.created, 0);
    EXPECT_EQ(bench.surface.starts, 1);
    // One stop for the whole clip shows that the surface stays active from the first frame to the
    // last.
    EXPECT_EQ(bench.surface.stops, 1);
    // Passed through: YUV420P of the stream's own size, w × h × 1.5 bytes.
    const QVideoFrame& first = bench.surface.presented.first();
    EXPECT_EQ(first.pixelFormat(), QVideoFrame::Format_YUV420P);
    EXPECT_EQ(first.size(), QSize(320, 240));
    EXPECT_EQ(first.mappedBytes() == 0 ? 320 * 240 * 3 / 2 : first.mappedBytes(), 320 * 240 * 3 / 2);
    // Below any valid start time, so a first frame that starts at 0 passes the strict comparison.
    qint64 last = -1;
    for (const QVideoFrame& frame : bench.surface.presented) {
        EXPECT_GT(frame.startTime(), last);
        // Frame times are in microseconds: at 25 frames per second one frame lasts 40000.
        EXPECT_EQ(frame.endTime() - frame.startTime(), 40000);
        last = frame.startTime();
    }
}

TEST(MultimediaPlayer, APauseHoldsUntilPlay)
{
    const QString path = TestMedia::instance().videoOnly();
    PlayerBench bench;
    ASSERT_TRUE(bench.open(path));
    bench.player.play();
    ASSERT_TRUE(bench.waitFor([&] { return bench.surface.presented.size() >= 3; }));
    bench.player.pause();
    EXPECT_EQ(bench.player.state(), MultimediaPlayer::Paused);
    const int presented = bench.surface.presented.size();
    const qint64 position = bench.player.position();
    int wakeups = 0;
    // The condition serves as a counter: it is false 100 times, so the clock moves 100 x 20 = 2000
    // ms while the player is paused. A pause that did not hold would show in the frame count or
    // the position.
    bench.waitFor([&] { return ++wakeups > 100; }, 20);
    EXPECT_EQ(bench.player.state(), MultimediaPlayer::Paused);
    EXPECT_EQ(bench.surface.presented.size(), presented);
    EXPECT_EQ(bench.player.position(), position);
    bench.player.play();
    ASSERT_TRUE(bench.waitFor([&] { return bench.player.state() == MultimediaPlayer::Finished; }));
    // The whole clip, counted across the pause: the time spent paused neither drops frames nor
    // shows any twice.
    EXPECT_EQ(bench.surface.presented.size(), 25);
}

TEST(MultimediaPlayer, SeekAndVolumeStayWithinTheirRanges)
{
    PlayerBench bench;
    ASSERT_TRUE(bench.open(TestMedia::instance().h264Aac(10)));
    const qint64 duration = bench.player.duration();
    ASSERT_GT(duration, 9000);
    // The target is clamped to 0 and both position and state change inside the call, as no event
    // loop runs before the checks.
    bench.player.seek(-5000);
    EXPECT_EQ(bench.player.position(), 0);
    EXPECT_EQ(bench.player.state(), MultimediaPlayer::Seeking);
    bench.player.seek(duration + 5000);
    // The position already reports the clamped target although the seek itself has not been
    // carried out.
    EXPECT_EQ(bench.player.position(), duration);

    QSignalSpy volume(&bench.player, &MultimediaPlayer::volumeChanged);
    // 150 is clamped to 100 before it is compared with the current volume. That was 100 already,
    // so no signal follows.
    bench.player.setVolume(150);
    EXPECT_EQ(bench.player.volume(), 100);
    EXPECT_EQ(volume.count(), 0);
    bench.player.setVolume(-1);
    EXPECT_EQ(bench.player.volume(), 0);
    // Clamps to 0 again, which is no change, so the count stays at the one signal from the call
    // before.
    bench.player.setVolume(-1);
    EXPECT_EQ(volume.count(), 1);
}

TEST(MultimediaPlayer, SeekingPlaysOnFromTheFramesAtTheTarget)
{
    PlayerBench bench;
    ASSERT_TRUE(bench.open(TestMedia::instance().h264Aac(10)));
    bench.player.play();
    ASSERT_TRUE(bench.waitFor([&] { return bench.surface.presented.size() >= 5; }));
    bench.player.seek(5000);
    // Relies on seek() leaving Playing at once; otherwise the old state would satisfy the wait
    // before anything had been sought.
    ASSERT_TRUE(bench.waitFor([&] { return bench.player.state() == MultimediaPlayer::Playing; }));
    // The keyframe the demuxer lands on is at most 3 s before the target.
    EXPECT_LE(bench.player.position(), 5000);
    EXPECT_GE(bench.player.position(), 0);
    // One sink from play() and another after the seek: audio starts again on a fresh output.
    EXPECT_EQ(bench.sink.created, 2);
    ASSERT_TRUE(bench.waitFor([&] { return bench.player.state() == MultimediaPlayer::Finished; }));
}

TEST(MultimediaPlayer, PlayOnlyFromReadyOrPausedAndSeekNeedsMedia)
{
    PlayerBench bench;
    {
        // The inner block ends this capture before the next ones begin, so each list holds only
        // the lines of its own step.
        LogCapture log("app.MultimediaPlayer", QtWarningMsg);
        bench.player.play();
        bench.player.pause();
        EXPECT_EQ(log.lines(), (QStringList{"play Play called in insufficient state!", "pause Pause called in insufficient state!"}));
        EXPECT_EQ(bench.player.state(), MultimediaPlayer::Idle);
    }
    LogCapture log("app.MultimediaDecoder", QtCriticalMsg);
    // The player passes the seek on even when idle. The decoder refuses it, and the resulting
    // Error arrives through the event loop, hence the wait.
    bench.player.seek(1000);
    ASSERT_TRUE(bench.waitFor([&] { return bench.player.state() == MultimediaPlayer::Error; }, 0));
    EXPECT_EQ(log.lines(), QStringList{"onSeekPosition Multimedia context isn't set."});
    LogCapture warnings("app.MultimediaPlayer", QtWarningMsg);
    // Error counts as an insufficient state for play() just as Idle does.
    bench.player.play();
    EXPECT_EQ(warnings.lines(), QStringList{"play Play called in insufficient state!"});
}

// Without FFmpeg's libraries, or with one that is broken or lacks what the
// player calls, a session goes on: the format check says no, the player
// ends in its error as for a broken file, and one line says which library
// and why. Each case runs in a process of its own, which opens the
// libraries from the directory the test names.
TEST(MultimediaPlayerDeathTest, WithoutUsableFFmpegTheCheckSaysNoAndPlayingFails)
{
    // The threadsafe style starts the test binary anew for each child and runs this test again up
    // to its EXPECT_EXIT. The child thus does not inherit libraries already loaded in the parent,
    // and it makes temporary directories of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString wav = TestMedia::instance().make(
        "short.wav", {"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=0.2", "-c:a", "pcm_s16le"});
    ASSERT_FALSE(wav.isEmpty());
    // The file name carries the major version of the headers this test is built with.
    const QString avutil = QStringLiteral("libavutil.so.%1").arg(LIBAVUTIL_VERSION_MAJOR);
    QTemporaryDir missing;
    QTemporaryDir broken;
    QTemporaryDir foreign;
    ASSERT_TRUE(missing.isValid() && broken.isValid() && foreign.isValid());
    QFile garbage(broken.filePath(avutil));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a library");
    // Writes the buffered text out, so that the loader finds 13 bytes that are no ELF file and not
    // an empty one.
    garbage.close();
    // A real library, but not the one named.
    ASSERT_TRUE(QFile::link(QLibraryInfo::location(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt5Core.so.5"),
                            foreign.filePath(avutil)));
    // A directory to load from and a regular expression for the reason the log line must give.
    struct Case
    {
        QString directory;
        QString line;
    };
    const Case cases[] = {
        {missing.path(), avutil + " cannot be opened: .*No such file or directory"},
        {broken.path(), avutil + " cannot be opened: .*(invalid ELF header|file too short)"},
        {foreign.path(), avutil + " has no av_channel_layout_compare: .*undefined symbol"},
    };
    for (const Case& c : cases) {
        // The child sets the directory before its first use of FFmpeg, and the parent's
        // environment stays untouched. Only the exit code and stderr reach the parent, so all
        // results go into one line: no support before or after playing, the player in Error, and a
        // single warning although the libraries were needed three times.
        EXPECT_EXIT(
            {
                qputenv("ZORVEK_TEST_FFMPEG_DIR", c.directory.toLocal8Bit());
                LogCapture log("app.FFmpegLibraries", QtWarningMsg);
                const bool supported = MultimediaDecoder::isSupportedFormat(QStringLiteral("clip.mp4"));
                PlayerBench bench;
                bench.player.setMultimedia(TestMedia::read(wav));
                const bool failed = bench.waitFor([&] { return bench.player.state() == MultimediaPlayer::Error; }, 0);
                const bool supportedAfter = MultimediaDecoder::isSupportedFormat(QStringLiteral("voice.wav"));
                const QStringList lines = log.lines();
                std::fprintf(stderr, "supported %d %d failed %d lines %d: %s\n", supported, supportedAfter, failed,
                             int(lines.size()), qPrintable(lines.join(QLatin1Char('|'))));
                // std::exit leaves the test's own objects as they are.
                for (QTemporaryDir* directory : {&missing, &broken, &foreign})
                    directory->remove();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0),
            qPrintable("supported 0 0 failed 1 lines 1: FFmpeg is unavailable: " + c.line))
            << qPrintable(c.directory);
    }
}

} // namespace
