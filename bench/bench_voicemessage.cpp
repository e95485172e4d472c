// Voice messages per 20 ms frame: recording (level, encoding, paging into
// the file) beside opus_encode alone with the recorder's settings, and
// playback (a device pull and the decoding ahead it sets off) beside
// opus_decode alone, in one run. Goal: both within 1.3x of Opus alone.
#include "core/rtaudio/audioinputopusrecorder.h"
#include "core/rtaudio/audioplayeroggopusfile.h"
#include "core/rtaudio/oggopusfile.h"

#include "ratioreporter.h"
#include "support/memorycontainerfile.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <opus/opus.h>

#include <cmath>
#include <vector>

namespace {

// Fifty frames of 20 ms are one second of sound, which the benchmarks repeat.
constexpr int kBenchFrames = 50;

// A frame is 320 samples, 20 ms at 16,000 Hz. One second holds exactly 440 periods of the tone, so
// going from frame 49 back to frame 0 makes no jump in the wave.
std::vector<int16_t> voiceSine(int frames)
{
    std::vector<int16_t> out(size_t(frames) * 320);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(10000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    return out;
}

// Takes what the recorder writes and keeps none of it.
class DiscardingFile : public MemoryContainerFile
{
public:
    // Reports success so that the recorder carries on, and counts the bytes. Memory use stays flat
    // however long the benchmark runs.
    CoreApi::FileOpStatus write(const QByteArray& data) override
    {
        written += data.size();
        return CoreApi::FileOpStatus::Ok;
    }
    qint64 written = 0;
};

// Applies the recorder's own settings, so the baseline does the same encoding work. The caller
// owns the encoder and has to destroy it.
OpusEncoder* recorderEncoder()
{
    OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, nullptr);
    AudioInputOpusRecorder::applyEncoderSettings(encoder);
    return encoder;
}

void BM_VoiceOpusEncodeAlone(benchmark::State& state)
{
    OpusEncoder* encoder = recorderEncoder();
    const std::vector<int16_t> pcm = voiceSine(kBenchFrames);
    unsigned char out[4000];
    int f = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(opus_encode(encoder, pcm.data() + f * 320, 320, out, sizeof out));
        f = (f + 1) % kBenchFrames;
    }
    opus_encoder_destroy(encoder);
}
BENCHMARK(BM_VoiceOpusEncodeAlone);

// One iteration feeds one frame, as in the baseline, so the ratio of the two times is the cost per
// frame.
void BM_RecordFrame(benchmark::State& state)
{
    const std::vector<int16_t> pcm = voiceSine(kBenchFrames);
    AudioInputOpusRecorder recorder;
    auto file = std::make_shared<DiscardingFile>();
    recorder.startRecording(file);
    int f = 0;
    int frames = 0;
    for (auto _ : state) {
        recorder.processFrame(pcm.data() + f * 320, 320);
        f = (f + 1) % kBenchFrames;
        // A new message every minute, as a user would record them.
        if (++frames == 3000) {
            // 3000 frames of 20 ms make the minute. Closing one message and opening the next is
            // left out of the time per frame.
            state.PauseTiming();
            recorder.stopRecording(true);
            recorder.startRecording(file);
            frames = 0;
            state.ResumeTiming();
        }
    }
    recorder.stopRecording(true);
}
BENCHMARK(BM_RecordFrame);

// One encoder runs through the frames in order, because Opus carries state from packet to packet.
// QByteArray copies the bytes, so the buffer can be reused.
QList<QByteArray> voicePackets(int frames)
{
    OpusEncoder* encoder = recorderEncoder();
    const std::vector<int16_t> pcm = voiceSine(frames);
    QList<QByteArray> packets;
    unsigned char out[4000];
    for (int f = 0; f < frames; ++f) {
        const int size = opus_encode(encoder, pcm.data() + f * 320, 320, out, sizeof out);
        packets.append(QByteArray(reinterpret_cast<const char*>(out), size));
    }
    opus_encoder_destroy(encoder);
    return packets;
}

void BM_VoiceOpusDecodeAlone(benchmark::State& state)
{
    const QList<QByteArray> packets = voicePackets(kBenchFrames);
    OpusDecoder* decoder = opus_decoder_create(16000, 1, nullptr);
    // Opus takes the gain in 1/256 dB, so -512 is -2 dB. BM_PlayFrame writes the same gain into
    // its file, which keeps the decoding work equal.
    opus_decoder_ctl(decoder, OPUS_SET_GAIN(-512));
    // 1920 samples are 120 ms at 16,000 Hz, the longest duration an Opus packet can have.
    int16_t pcm[1920];
    int f = 0;
    for (auto _ : state) {
        const QByteArray& p = packets[f];
        benchmark::DoNotOptimize(
            opus_decode(decoder, reinterpret_cast<const unsigned char*>(p.constData()), p.size(), pcm, 1920, 0));
        f = (f + 1) % kBenchFrames;
    }
    opus_decoder_destroy(decoder);
}
BENCHMARK(BM_VoiceOpusDecodeAlone);

// A 60 s message: each iteration is one device pull and the decoding ahead
// it queues to the player's thread.
void BM_PlayFrame(benchmark::State& state)
{
    auto file = std::make_shared<MemoryContainerFile>();
    {
        // The inner scope destroys the writer before the player opens the same file.
        OggOpusFile ogg(file);
        ogg.initOpusLogicalStream(16000, 1);
        // 60,000 ms, matching the 3000 packets of 20 ms written below.
        ogg.addComment("DURATION", "0000060000");
        ogg.open(OggOpusFile::WriteMode);
        ogg.setOutputGain(-512);
        const QList<QByteArray> packets = voicePackets(kBenchFrames);
        // The 50 encoded packets are written 60 times over, which saves encoding a full minute.
        for (int i = 0; i < 3000; ++i)
            ogg.writePacket(packets[i % kBenchFrames], 320);
    }
    AudioPlayerOggOpusFile player;
    player.startPlaying(file);
    // Ten pulls, 200 ms of sound, get playback past its start before the timing begins.
    for (int i = 0; i < 10; ++i) {
        player.pullFrame(320, nullptr);
        QCoreApplication::processEvents();
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(player.pullFrame(320, nullptr));
        // Runs the decoding queued by the pull, so its cost falls into the same iteration.
        QCoreApplication::processEvents();
        // An empty file name shows that the message has played to its end. It is started again and
        // warmed up with the timer paused, so the iterations measure running playback.
        if (player.fileName().isEmpty()) {
            state.PauseTiming();
            player.startPlaying(file);
            for (int i = 0; i < 10; ++i) {
                player.pullFrame(320, nullptr);
                QCoreApplication::processEvents();
            }
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_PlayFrame);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\ndefault.info=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Neither benchmark has arguments or a fixed iteration count, so the plain function names are
    // the ones reported.
    reporter.printRatio("BM_RecordFrame", "BM_VoiceOpusEncodeAlone");
    reporter.printRatio("BM_PlayFrame", "BM_VoiceOpusDecodeAlone");
    benchmark::Shutdown();
    return 0;
}
