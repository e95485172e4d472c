/*
 * Records known samples into a container file held in memory, takes the Ogg pages apart again and
 * checks packets, tags and header gain. The player tests then take such a recording as their input
 * and compare what they pull, sample for sample, with libopus's own decode of the same packets.
 * Recorder and player both rely on the owner's event loop, one for writing and the other for
 * decoding ahead, so when a test serves events is part of what it checks. Lengths are counted in
 * 20 ms frames of 320 samples at 16000 Hz.
 */
#include "core/rtaudio/audioinputopusrecorder.h"
#include "core/rtaudio/audioplayeroggopusfile.h"

#include "oggtestpages.h"
#include "opusencodersettings.h"
#include "support/logcapture.h"
#include "support/memorycontainerfile.h"
#include "voicetestsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

using namespace oggtest;
using namespace voicetest;

namespace {

// Frames of one constant absolute value each (alternating sign), so that a
// frame's level is that value / 32767.
std::vector<int16_t> levelFrames(const std::vector<int>& amplitudes)
{
    std::vector<int16_t> pcm;
    for (const int amplitude : amplitudes) {
        // An amplitude has to lie within 0 to 32767 to survive the cast with either sign.
        for (int i = 0; i < kFrame; ++i)
            pcm.push_back(int16_t(i % 2 ? amplitude : -amplitude));
    }
    return pcm;
}

struct Recording
{
    QByteArray bytes;
    QList<QByteArray> packets;  // the audio packets, without the closing one
    QByteArray head;
    Tags tags;
};

// Runs one whole recording and splits the result. The last chunk may be shorter than frameSamples,
// and an empty pcm gives a recording without audio. The content is read after the stop because
// that is when the tags get their real values.
Recording record(const std::vector<int16_t>& pcm, int frameSamples = kFrame)
{
    auto file = std::make_shared<MemoryContainerFile>();
    AudioInputOpusRecorder recorder;
    EXPECT_TRUE(recorder.startRecording(file));
    for (size_t at = 0; at < pcm.size(); at += size_t(frameSamples))
        recorder.processFrame(pcm.data() + at, int(std::min(pcm.size() - at, size_t(frameSamples))));
    recorder.stopRecording(false);
    Recording out;
    out.bytes = file->content();
    const std::vector<Page> pages = readPages(out.bytes);
    out.packets = packetsOf(pages, 1);
    // The first two packets of an Ogg Opus stream are the head and the tags. With fewer than two,
    // head and tags stay empty and the caller's own checks fail.
    if (out.packets.size() >= 2) {
        out.head = out.packets.takeFirst();
        out.tags = parseTags(out.packets.takeFirst());
    }
    // The recorder ends the stream with an empty packet. It is dropped here so that the packet
    // count equals the number of audio frames.
    if (!out.packets.isEmpty() && out.packets.last().isEmpty())
        out.packets.removeLast();
    return out;
}

// Gives the value of the first comment with this key. Matching the '=' as well keeps a longer key
// with the same beginning from being taken. A missing tag and an empty value both give an empty
// array.
QByteArray tag(const Recording& recording, const QByteArray& key)
{
    for (const QByteArray& comment : recording.tags.comments) {
        if (comment.startsWith(key + '='))
            return comment.mid(key.size() + 1);
    }
    return QByteArray();
}

// The output gain is a signed field at offset 16 of the Opus head, in 1/256 dB, so the cast back
// to int16_t matters: the stored bits 62464 mean -3072, which is -12 dB.
int16_t headGain(const Recording& recording)
{
    return int16_t(le(recording.head, 16, 2));
}

// The device: 320 samples per 20 ms tick; between ticks the owner's thread
// runs what was queued to it (the decoding ahead).
struct FakeDevice
{
    explicit FakeDevice(AudioPlayerOggOpusFile& p)
        : player(p)
    {
    }
    std::vector<int16_t> pull(int frames)
    {
        std::vector<int16_t> out;
        for (int f = 0; f < frames; ++f) {
            bool finished = false;
            const int16_t* pcm = player.pullFrame(kFrame, &finished);
            // The samples are copied before events are served, so nothing the player does while
            // decoding ahead can change what is returned. The finished flag is not passed on;
            // callers watch the signal instead.
            out.insert(out.end(), pcm, pcm + kFrame);
            QCoreApplication::processEvents();
        }
        return out;
    }
    AudioPlayerOggOpusFile& player;
};

// The player may give silence until its first packet is decoded. Whole frames are removed, never
// part of one, so a decoded frame that merely begins with zeros stays intact and the comparison
// stays aligned. Input that is all silent whole frames comes back empty.
std::vector<int16_t> withoutLeadingSilentFrames(std::vector<int16_t> pcm)
{
    size_t at = 0;
    while (at + kFrame <= pcm.size()
           && std::all_of(pcm.begin() + long(at), pcm.begin() + long(at + kFrame), [](int16_t s) { return s == 0; }))
        at += kFrame;
    pcm.erase(pcm.begin(), pcm.begin() + long(at));
    return pcm;
}

} // namespace

TEST(AudioInputOpusRecorderTest, MeterAndDurationByLength)
{
    {
        LogCapture log("default", QtDebugMsg);
        // 50 frames are too few for the 60 meter bytes, so the meter stays zero and a line is
        // logged, while the duration is still written: 50 * 20 ms = 1000.
        const Recording second = record(sine(50 * kFrame));
        EXPECT_EQ(second.packets.size(), 50);
        EXPECT_EQ(tag(second, "METER"), QByteArray(60, '\0'));
        EXPECT_EQ(tag(second, "DURATION"), QByteArray("0000001000"));
        EXPECT_TRUE(log.lines().contains(QStringLiteral("OPUSREC\tNot enough data to fill levels buffer: size=50")));
    }

    // 60 frames: one level per byte, the loudest at 127.
    std::vector<int> amplitudes;
    for (int i = 0; i < 60; ++i)
        amplitudes.push_back(200 + 150 * i);
    const double loudest = amplitudes.back() / 32767.0;
    Recording sixty = record(levelFrames(amplitudes));
    QByteArray meter = tag(sixty, "METER");
    ASSERT_EQ(meter.size(), 60);
    for (int i = 0; i < 60; ++i) {
        // Levels are scaled to the loudest one, here 200 + 150 * 59 = 9050. Frame 29 has 4550, so
        // its byte is 4550 / 9050 * 127 = 63.8, truncated to 63. The tolerance of 1 covers the
        // recorder's float rounding.
        const int expected = int(amplitudes[size_t(i)] / 32767.0 / loudest * 127.0);
        EXPECT_NEAR(quint8(meter[i]), expected, 1) << i;
    }
    EXPECT_GE(quint8(meter[59]), 126);
    EXPECT_EQ(tag(sixty, "DURATION"), QByteArray("0000001200"));

    // 100 frames: two levels a byte, 50 bytes, 10 zeros.
    amplitudes.clear();
    for (int i = 0; i < 100; ++i)
        amplitudes.push_back(1000 + 100 * i);
    const double loudest100 = amplitudes.back() / 32767.0;
    meter = tag(record(levelFrames(amplitudes)), "METER");
    ASSERT_EQ(meter.size(), 60);
    for (int b = 0; b < 50; ++b) {
        // The average of each pair is still divided by the loudest single level, not by the
        // loudest average. Byte 0 is 1050 / 10900 * 127 = 12, and byte 49 is 10850 / 10900 * 127 =
        // 126, so the meter need not reach 127.
        const double average = (amplitudes[size_t(2 * b)] + amplitudes[size_t(2 * b + 1)]) / 2.0 / 32767.0;
        EXPECT_NEAR(quint8(meter[b]), int(average / loudest100 * 127.0), 1) << b;
    }
    EXPECT_EQ(meter.mid(50), QByteArray(10, '\0'));
}

TEST(AudioInputOpusRecorderTest, LoudnessGain)
{
    struct Case {
        std::vector<float> levels;
        int gain;
        int tolerance;  // a float level may truncate one below
    };
    // The loudest level decides: the gain brings it to -12 dB, is held within 20 dB either way and
    // is counted in 1/256 dB. A level of 0.1 is -20 dB, so it needs +8 dB, or 8 * 256 = 2048.
    // Without levels, or with zeros alone, there is no logarithm to take and the gain is 0.
    const Case cases[] = {
        {{}, 0, 0},
        {{0.0f, 0.0f}, 0, 0},
        {{0.5f, 1.0f, 0.25f}, -3072, 0},  // -12 dB
        {{0.001f, 0.0005f}, 5120, 0},     // 48 dB, capped at 20
        {{0.1f}, 2048, 1},                // 8 dB
        {{0.0316227766f}, 4608, 1},       // 18 dB
        {{4.0f}, -5120, 0},               // -24 dB, capped at -20
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AudioInputOpusRecorder::outputGainFor(c.levels), c.gain, c.tolerance) << c.gain;

    // Through the file: silence gets 0; full scale gets -12 dB, and its
    // meter byte 127 up to float rounding.
    EXPECT_EQ(headGain(record(std::vector<int16_t>(60 * kFrame, 0))), 0);
    std::vector<int> amplitudes(60, 16000);
    // One full-scale frame among quieter ones is enough to set the gain of the whole file. With 60
    // frames the meter has one byte per frame, so frame 30 is found at byte 30.
    amplitudes[30] = 32767;
    const Recording loud = record(levelFrames(amplitudes));
    EXPECT_EQ(headGain(loud), -3072);
    const quint8 loudestByte = quint8(tag(loud, "METER")[30]);
    EXPECT_TRUE(loudestByte == 126 || loudestByte == 127) << int(loudestByte);
    EXPECT_EQ(loud.head.left(8), QByteArray("OpusHead"));
    EXPECT_EQ(le(loud.head, 12, 4), 16000u);
}

TEST(AudioInputOpusRecorderTest, FloatFramesAreClampedAndTruncated)
{
    auto file = std::make_shared<MemoryContainerFile>();
    AudioInputOpusRecorder recorder;
    ASSERT_TRUE(recorder.startRecording(file));
    std::vector<float> frame(kFrame);
    // 60 frames are needed for the meter to be filled at all. Frame 10 is the one out of range, at
    // 3.0, and once clamped it is also the loudest, so the other bytes are scaled against exactly
    // 1.0.
    for (int f = 0; f < 60; ++f) {
        for (int i = 0; i < kFrame; ++i)
            frame[size_t(i)] = (i % 2 ? 1.0f : -1.0f) * (f == 10 ? 3.0f : 0.5f);
        recorder.processFrameFloat(frame.data(), kFrame);
    }
    recorder.stopRecording(false);
    Recording out;
    const std::vector<Page> pages = readPages(file->content());
    out.packets = packetsOf(pages, 1);
    // This list still holds the head and the tags, which the next lines index, so the test has to
    // stop here if they are missing.
    ASSERT_GE(out.packets.size(), 2);
    out.head = out.packets[0];
    out.tags = parseTags(out.packets[1]);
    // Out of range clamps to full scale: level 1.0, gain -12 dB; 0.5 gives
    // 16383 (truncated), a level of 16383 / 32767.
    EXPECT_EQ(headGain(out), -3072);
    const QByteArray meter = tag(out, "METER");
    EXPECT_EQ(quint8(meter[0]), int(16383.0 / 32767.0 * 127.0));
}

// Float frames of any length reach the file whole: the same file as the
// samples multiplied by 32767 and truncated, given as 16-bit frames.
TEST(AudioInputOpusRecorderTest, FloatFramesOfAnyLengthRecordEverySample)
{
    std::vector<float> source;
    // The sine peaks at 12000, so dividing by 30000 gives floats up to 0.4. Multiplied by 32767
    // they are seldom whole numbers, which makes a recorder that rounds instead of truncating show
    // up.
    for (const int16_t sample : sine(kRate))
        source.push_back(float(sample) / 30000.0f);
    std::vector<int16_t> truncated;
    for (const float sample : source)
        truncated.push_back(int16_t(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
    const Recording expected = record(truncated);
    ASSERT_EQ(expected.packets.size(), 50);
    // The lengths cover one exact frame, pieces far smaller than a frame, pieces that straddle
    // frame borders, four frames and one sample over, and the whole second in one call.
    for (const int frameSamples : {kFrame, 7, 1000, 4 * kFrame + 1, kRate}) {
        SCOPED_TRACE(frameSamples);
        auto file = std::make_shared<MemoryContainerFile>();
        AudioInputOpusRecorder recorder;
        ASSERT_TRUE(recorder.startRecording(file));
        for (size_t at = 0; at < source.size(); at += size_t(frameSamples))
            recorder.processFrameFloat(source.data() + at, int(std::min(source.size() - at, size_t(frameSamples))));
        recorder.stopRecording(false);
        // Whole files are compared, so this holds just as long as equal samples give equal bytes.
        // A random stream number or a time stamp in the recorder would break it.
        EXPECT_EQ(file->content(), expected.bytes);
    }
}

TEST(AudioInputOpusRecorderTest, SineIsReadableByOpusTools)
{
    // Frames of 160 samples: the staging buffer makes 20 ms packets of them.
    const std::vector<int16_t> source = sine(3 * kRate);
    // 48000 samples in pieces of 160 are 300 calls, and two calls fill one packet, hence 150
    // packets and 3000 ms.
    const Recording recording = record(source, 160);
    ASSERT_EQ(recording.packets.size(), 150);
    EXPECT_EQ(tag(recording, "DURATION"), QByteArray("0000003000"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sine.opus"));
    ASSERT_TRUE(writeFile(path, recording.bytes));
    const ToolRun info = run(tool("opusinfo"), {path});
    EXPECT_FALSE(info.output.contains(QStringLiteral("ERROR"))) << info.output.toStdString();
    EXPECT_TRUE(info.output.contains(QStringLiteral("Playback length: 0m:03.000s"))) << info.output.toStdString();
    const ToolRun decoded = run(tool("opusdec"), {QStringLiteral("--rate"), QStringLiteral("16000"), path,
                                                  dir.filePath(QStringLiteral("sine.raw"))});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.output.toStdString();
    QFile raw(dir.filePath(QStringLiteral("sine.raw")));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // 48000 samples of two bytes each: the decoded file may be neither longer nor shorter than
    // what was recorded.
    EXPECT_EQ(raw.size(), 3 * kRate * 2);
}

TEST(AudioInputOpusRecorderTest, EncoderSettingsComplexityFirst)
{
    auto file = std::make_shared<MemoryContainerFile>();
    AudioInputOpusRecorder recorder;
    // The list is shared by the whole process, so settings left by earlier tests are thrown away
    // before the start that is to be measured.
    takeOpusEncoderSettings();
    ASSERT_TRUE(recorder.startRecording(file));
    // The pairs are compared in order. Moving, repeating or adding a setting in startRecording
    // fails here even if the encoder would end up configured the same.
    const std::vector<std::pair<int, int>> expected = {
        {4010, 3}, {4002, 40000}, {4008, -1000}, {4036, 16}, {4006, 1}, {4024, 3001}, {4040, 5004}};
    EXPECT_EQ(takeOpusEncoderSettings(), expected);
    recorder.stopRecording(true);
}

TEST(AudioInputOpusRecorderTest, StartTwiceAndEncoderFreeStop)
{
    LogCapture log("default", QtWarningMsg);
    auto first = std::make_shared<MemoryContainerFile>(QByteArray(), QStringLiteral("first.ogg"));
    auto second = std::make_shared<MemoryContainerFile>(QByteArray(), QStringLiteral("second.ogg"));
    AudioInputOpusRecorder recorder;
    QSignalSpy finished(&recorder, &AudioInputOpusRecorder::finished);
    ASSERT_TRUE(recorder.startRecording(first));
    // A second start is refused before its file is opened, and the first recording goes on
    // undisturbed, as its name and packet count below show.
    EXPECT_FALSE(recorder.startRecording(second));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("OPUSREC\tRecorder has already been started")});
    EXPECT_FALSE(second->isOpen());
    const std::vector<int16_t> pcm = sine(10 * kFrame);
    for (int f = 0; f < 10; ++f)
        recorder.processFrame(pcm.data() + f * kFrame, kFrame);
    EXPECT_EQ(recorder.fileName(), QStringLiteral("first.ogg"));
    recorder.stopRecording(false);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0), (QVariantList{true, false}));
    // Head and tags, ten audio packets and the empty closing one.
    EXPECT_EQ(packetsOf(readPages(first->content()), 1).size(), 2 + 10 + 1);
    recorder.stopRecording(false);  // nothing open: nothing happens
    EXPECT_EQ(finished.count(), 1);

    // A cancelled recording keeps its zero tags; frames after the stop go
    // nowhere.
    auto third = std::make_shared<MemoryContainerFile>();
    ASSERT_TRUE(recorder.startRecording(third));
    recorder.processFrame(pcm.data(), kFrame);
    recorder.stopRecording(true);
    recorder.processFrame(pcm.data(), kFrame);
    // The second argument of finished tells a cancelled recording from a completed one; the first
    // is true in both cases.
    EXPECT_EQ(finished.at(1), (QVariantList{true, true}));
    Recording cancelled;
    cancelled.packets = packetsOf(readPages(third->content()), 1);
    // Head, tags, one audio packet and the closing one. The frame given after the stop would have
    // made a fifth.
    ASSERT_EQ(cancelled.packets.size(), 4);
    cancelled.tags = parseTags(cancelled.packets[1]);
    EXPECT_EQ(tag(cancelled, "DURATION"), QByteArray("0000000000"));

    auto unopenable = std::make_shared<MemoryContainerFile>();
    // A file that fails to open must leave the recorder idle, not half started.
    unopenable->openStatus = CoreApi::FileOpStatus::Failed;
    EXPECT_FALSE(recorder.startRecording(unopenable));
    EXPECT_FALSE(recorder.isRecording());
}

// A file whose writes say on which thread they ran.
class ThreadNotingFile : public MemoryContainerFile
{
public:
    CoreApi::FileOpStatus write(const QByteArray& data) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Noted under the lock that writeThreads takes too, so the list can be read while another
        // thread writes. The lock is held across the write itself.
        threads.push_back(std::this_thread::get_id());
        return MemoryContainerFile::write(data);
    }
    std::vector<std::thread::id> writeThreads()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }

private:
    std::mutex mutex;
    std::vector<std::thread::id> threads;
};

// A container file's write waits for the container's thread, which is the
// owner's; the owner stops the device by waiting for its thread. The device
// thread therefore never writes, and the stop loses nothing it encoded.
TEST(AudioInputOpusRecorderTest, TheDeviceThreadNeverWritesTheFile)
{
    const std::vector<int16_t> pcm = sine(5 * kRate);
    const Recording expected = record(pcm);
    for (const bool writtenBetween : {false, true}) {
        SCOPED_TRACE(writtenBetween);
        auto file = std::make_shared<ThreadNotingFile>();
        AudioInputOpusRecorder recorder;
        ASSERT_TRUE(recorder.startRecording(file));
        // Starting already writes from this thread. The count taken here is the baseline that
        // tells those writes from later ones.
        const size_t headerWrites = file->writeThreads().size();
        std::thread device([&] {
            for (size_t at = 0; at < pcm.size(); at += kFrame)
                recorder.processFrame(pcm.data() + at, kFrame);
        });
        // This thread serves no events until the device thread has ended. A write seen by then
        // could only have come from the device thread, so the count must not have moved.
        device.join();
        EXPECT_EQ(file->writeThreads().size(), headerWrites);
        // In one round the event loop runs first and writes queued audio before the stop; in the
        // other the stop has to write all of it. Both must give the same bytes as a recording made
        // on a single thread.
        if (writtenBetween) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return file->writeThreads().size() > headerWrites; }, 5000));
        }
        recorder.stopRecording(false);
        for (const std::thread::id id : file->writeThreads())
            EXPECT_EQ(id, std::this_thread::get_id());
        EXPECT_EQ(file->content(), expected.bytes);
    }
}

TEST(AudioInputOpusRecorderTest, MutedFramesAreSilentButMeasured)
{
    auto file = std::make_shared<MemoryContainerFile>();
    AudioInputOpusRecorder recorder;
    ASSERT_TRUE(recorder.startRecording(file));
    recorder.setMute(true);
    const std::vector<int16_t> pcm = sine(60 * kFrame, 440, 30000);
    for (int f = 0; f < 60; ++f)
        recorder.processFrame(pcm.data() + f * kFrame, kFrame);
    recorder.stopRecording(false);
    QList<QByteArray> packets = packetsOf(readPages(file->content()), 1);
    ASSERT_EQ(packets.size(), 63);
    // Skips head and tags and leaves out the closing packet, so 60 packets are decoded. Silence
    // does not decode to exact zeros after lossy coding, hence the small limit below.
    const std::vector<int16_t> decoded = decode(packets.mid(2, 60));
    int loudest = 0;
    for (const int16_t s : decoded)
        loudest = std::max(loudest, std::abs(int(s)));
    EXPECT_LT(loudest, 50);
    // The levels are those of the microphone: the gain is not the silent 0.
    EXPECT_LT(int16_t(le(packets[0], 16, 2)), 0);
}

class AudioPlayerOggOpusFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        source = sine(3 * kRate);
        recording = record(source);
        ASSERT_EQ(recording.packets.size(), 150);
        file = std::make_shared<MemoryContainerFile>(recording.bytes);
        // Decoded with the gain from the file's own head, because the player applies it too.
        // Without it the samples could not be compared for equality.
        reference = decode(recording.packets, headGain(recording));
    }

    std::vector<int16_t> source;
    Recording recording;
    std::shared_ptr<MemoryContainerFile> file;
    std::vector<int16_t> reference;
};

TEST_F(AudioPlayerOggOpusFileTest, PlaysEveryDecodedSampleThenFinishes)
{
    ASSERT_NE(headGain(recording), 0);  // the gain is part of what is checked
    AudioPlayerOggOpusFile player;
    QSignalSpy finished(&player, &AudioPlayerOggOpusFile::finished);
    QSignalSpy progress(&player, &AudioPlayerOggOpusFile::progressChanged);
    ASSERT_TRUE(player.startPlaying(file));
    EXPECT_EQ(player.fileName(), QStringLiteral("voice.ogg"));

    FakeDevice device(player);
    std::vector<int16_t> pulled;
    int ticks = 0;
    // The 150 packets need 150 ticks plus a few silent ones. The limit of 400 turns a player that
    // never finishes into a failure instead of a hang.
    while (finished.isEmpty() && ticks < 400) {
        const std::vector<int16_t> frame = device.pull(1);
        pulled.insert(pulled.end(), frame.begin(), frame.end());
        ++ticks;
    }
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0), (QVariantList{true, false}));
    const std::vector<int16_t> played = withoutLeadingSilentFrames(pulled);
    // Must come before std::equal, which reads as many samples from played as the reference has.
    ASSERT_GE(played.size(), reference.size());
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), played.begin()));
    // After the last frame only the silence of the end.
    EXPECT_LE(played.size() - reference.size(), size_t(2 * kFrame));
    EXPECT_TRUE(std::all_of(played.begin() + long(reference.size()), played.end(), [](int16_t s) { return s == 0; }));
    // Silent frames before and after the audio do not count as played: the total is exactly 3 *
    // 16000.
    EXPECT_EQ(player.playedSamples(), 3 * kRate);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_FLOAT_EQ(progress.last().at(0).toFloat(), 1.0f);
    EXPECT_FALSE(file->isOpen());
    EXPECT_TRUE(player.fileName().isEmpty());

    // Starts as false, so a pull after the end has to set it itself.
    bool end = false;
    player.pullFrame(kFrame, &end);
    EXPECT_TRUE(end);
}

// The end of one file is announced from the device thread; a file started
// before that announcement arrives keeps playing.
TEST_F(AudioPlayerOggOpusFileTest, TheEndOfAnEarlierFileDoesNotStopTheNextOne)
{
    AudioPlayerOggOpusFile player;
    QSignalSpy finished(&player, &AudioPlayerOggOpusFile::finished);
    ASSERT_TRUE(player.startPlaying(file));
    FakeDevice device(player);
    // The rest of the file is pulled without the helper, because its event processing would
    // deliver the announcement that has to stay pending here.
    device.pull(1);
    // Pulled to the end without serving the player's events meanwhile.
    for (int tick = 0; tick < 400 && player.progress() < 1.0f; ++tick) {
        // Called directly in place of the queued decoding, which cannot run while no events are
        // served.
        player.fetchNewData();
        bool end = false;
        player.pullFrame(kFrame, &end);
    }
    ASSERT_FLOAT_EQ(player.progress(), 1.0f);
    // Progress reaches 1 with the last sample. A few more pulls let the player run into the end
    // and queue its announcement, and finished must still be silent after them.
    for (int tick = 0; tick < 3; ++tick) {
        player.fetchNewData();
        bool end = false;
        player.pullFrame(kFrame, &end);
    }
    ASSERT_TRUE(finished.isEmpty());

    player.stopPlaying(true);
    ASSERT_TRUE(player.startPlaying(std::make_shared<MemoryContainerFile>(recording.bytes, QStringLiteral("next.ogg"))));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
    // The single signal is the one from stopPlaying, marked as cancelled. The queued end of the
    // old file would have come as true, false, and must have been dropped without touching the new
    // file.
    EXPECT_EQ(finished.at(0), (QVariantList{true, true}));
    EXPECT_EQ(player.fileName(), QStringLiteral("next.ogg"));
    device.pull(10);
    EXPECT_GT(player.playedSamples(), 0);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(AudioPlayerOggOpusFileTest, PauseResumeAndSeek)
{
    AudioPlayerOggOpusFile player;
    QSignalSpy paused(&player, &AudioPlayerOggOpusFile::paused);
    QSignalSpy finished(&player, &AudioPlayerOggOpusFile::finished);
    ASSERT_TRUE(player.startPlaying(file));
    FakeDevice device(player);
    device.pull(5);

    player.resume();  // playing: nothing
    EXPECT_TRUE(paused.isEmpty());
    player.pause();
    // A repeated pause emits nothing, like the resume while playing above.
    player.pause();
    ASSERT_EQ(paused.count(), 1);
    EXPECT_EQ(paused.at(0), QVariantList{true});
    const int before = player.playedSamples();
    const std::vector<int16_t> whilePaused = device.pull(3);
    EXPECT_TRUE(std::all_of(whilePaused.begin(), whilePaused.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(player.playedSamples(), before);
    player.resume();
    ASSERT_EQ(paused.count(), 2);
    EXPECT_EQ(paused.at(1), QVariantList{false});

    // The file lasts 3000 ms. A seek beyond that is refused and leaves the position alone, so
    // playing goes on at exactly the sample where it was paused.
    EXPECT_FALSE(player.seek(3001));
    const std::vector<int16_t> goesOn = withoutLeadingSilentFrames(device.pull(2));
    EXPECT_TRUE(std::equal(goesOn.begin(), goesOn.end(), reference.begin() + before));

    ASSERT_TRUE(player.seek(1000));
    // 1000 ms * 16 samples are 16000, the start of packet 50. The position changes at once, before
    // anything has been decoded from there.
    EXPECT_EQ(player.playedSamples(), 16000);
    const std::vector<int16_t> afterSeek = withoutLeadingSilentFrames(device.pull(20));
    // A fresh decoder from the packet at 1000 ms on, with the file's gain.
    const std::vector<int16_t> expected = decode(recording.packets.mid(50), headGain(recording));
    // Requires at least ten of the twenty frames to be audio, since an almost empty result would
    // pass the comparison too easily.
    ASSERT_GE(afterSeek.size(), size_t(10 * kFrame));
    EXPECT_TRUE(std::equal(afterSeek.begin(), afterSeek.end(), expected.begin()));
    EXPECT_TRUE(finished.isEmpty());

    player.stopPlaying(true);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0), (QVariantList{true, true}));
    // Once stopped, pause emits nothing and even a seek to 0 is refused.
    player.pause();
    EXPECT_EQ(paused.count(), 2);
    EXPECT_FALSE(player.seek(0));
}

TEST_F(AudioPlayerOggOpusFileTest, FilesThatDoNotOpen)
{
    LogCapture log("default", QtWarningMsg);
    AudioPlayerOggOpusFile player;
    auto noise = std::make_shared<MemoryContainerFile>(QByteArray(3000, 'n'));
    EXPECT_FALSE(player.startPlaying(noise));
    EXPECT_FALSE(noise->isOpen());
    auto missing = std::make_shared<MemoryContainerFile>();
    missing->openStatus = CoreApi::FileOpStatus::NotFound;
    EXPECT_FALSE(player.startPlaying(missing));
    EXPECT_FALSE(player.startPlaying(nullptr));
    // Just the file with unreadable content is logged. The one that cannot be opened and the null
    // one are refused silently.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("OPUSPLAY\tFailed to create OGG container")});
    bool end = false;
    player.pullFrame(kFrame, &end);
    EXPECT_TRUE(end);
}

// Another person's file whose duration tag lies: 3 s of audio said to last
// 0.2 s, or the longest the tag reader takes (2^31 - 1 ms, some 37 million
// seconds of samples past what an int holds). The progress the message
// shows stays a share from 0 to 1, played samples over the tag's total,
// and reaches 1 at the end.
TEST_F(AudioPlayerOggOpusFileTest, ADurationTagThatLiesStillGivesAShareOfItsLength)
{
    struct Case
    {
        QByteArray duration;
        double total;  // samples at 16000 Hz
    };
    // The total is milliseconds times 16: 200 ms are 3200 samples, while the longest tag gives
    // 34359738352, which needs more than 32 bits.
    const Case cases[] = {{"0000000200", 3200.0}, {"2147483647", 2147483647.0 * 16}};
    for (const Case& c : cases) {
        QByteArray bytes = recording.bytes;
        const int at = bytes.indexOf("DURATION=0000003000");
        ASSERT_GT(at, 0);
        // The value starts after the 9 characters of "DURATION=" and is replaced by one of the
        // same 10 digits, so packet and page lengths stay valid. The page's checksum does not, and
        // is recomputed next.
        bytes.replace(at + 9, 10, c.duration);
        fixCrc(bytes, readPages(bytes)[1]);
        auto lying = std::make_shared<MemoryContainerFile>(bytes);
        AudioPlayerOggOpusFile player;
        QSignalSpy finished(&player, &AudioPlayerOggOpusFile::finished);
        QSignalSpy progress(&player, &AudioPlayerOggOpusFile::progressChanged);
        ASSERT_TRUE(player.startPlaying(lying)) << c.duration.constData();
        FakeDevice device(player);
        for (int ticks = 0; finished.isEmpty() && ticks < 400; ++ticks)
            device.pull(1);
        ASSERT_EQ(finished.count(), 1) << c.duration.constData();
        ASSERT_FALSE(progress.isEmpty());
        for (const QList<QVariant>& shown : progress) {
            EXPECT_GT(shown.at(0).toFloat(), 0.0f) << c.duration.constData();
            EXPECT_LE(shown.at(0).toFloat(), 1.0f) << c.duration.constData();
        }
        // For the short tag 48000 / 3200 = 15 is held at 1. For the long one the share is about
        // 0.0000014, which is why the tolerance is relative: a fixed one would accept almost
        // anything.
        const double expected = std::min(1.0, double(player.playedSamples()) / c.total);
        EXPECT_NEAR(progress.last().at(0).toFloat(), expected, expected * 1e-5) << c.duration.constData();
    }
}

// The device thread pulls without pause while the owner seeks back and
// forth: no pull may meet a ring being reset (the sanitizer builds see it).
TEST_F(AudioPlayerOggOpusFileTest, SeeksWhileTheDevicePulls)
{
    AudioPlayerOggOpusFile player;
    ASSERT_TRUE(player.startPlaying(file));
    std::atomic<bool> stop{false};
    std::thread device([&] {
        while (!stop) {
            bool end = false;
            player.pullFrame(kFrame, &end);
        }
    });
    for (int i = 0; i < 200; ++i) {
        // The step of 137 ms wraps at 2900, so positions mostly move forward and jump back about
        // every 21 seeks, for instance from 2877 to 114. All lie before the end of the 3000 ms
        // file.
        player.seek((i * 137) % 2900);
        QCoreApplication::processEvents();
    }
    // The thread uses the player and the flag by reference, so it has to be joined before either
    // goes out of scope.
    stop = true;
    device.join();
}
