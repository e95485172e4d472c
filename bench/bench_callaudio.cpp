// The call audio path per 20 ms frame: encoding with encryption beside
// opus_encode alone, a pull with its decode beside opus_decode alone, and
// one push into the jitter buffer with its scan of the 1000 slots for the
// largest arrival gap, beside a plain 256-byte copy. Goal: encoding and
// decoding within 1.2x of Opus alone.

#include "ratioreporter.h"

#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/rtaudio/audioplayeropusdirect.h"
#include "core/rtaudio/directconnectionsenderinterface.h"
#include "support/ofbaudiopacketcipher.h"

#include <opus/opus.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Measures each step of the call path beside its bare counterpart, on the same kind of synthetic
// sound. Frames of 320 samples go through the encoding processor to a sender that drops them, or
// are encoded beforehand into packets that the decoding benchmarks consume. The sending and
// receiving ciphers share this key and IV, without which the player could not recover the packets.
// The player and the jitter buffer read a counter instead of a real clock, so arrival times are
// the same in each run.
const QByteArray kBenchKey(32, '\x11');
const QByteArray kBenchIv(16, '\x22');

std::vector<int16_t> benchSine(int frames)
{
    std::vector<int16_t> out(size_t(frames) * 320);
    // 1 kHz at 16 kHz has 16 samples a period, so each frame of 320 holds 20 whole periods and
    // going back from the last frame to the first leaves no jump in the wave.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(10000 * std::sin(2 * M_PI * 1000 * double(i) / 16000));
    return out;
}

class DiscardingSender : public DirectConnectionSenderInterface
{
public:
    void sendAudioPacket(QByteArray packet, int) override { benchmark::DoNotOptimize(packet.constData()); }
};

std::vector<QByteArray> benchPackets(int frames)
{
    OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, nullptr);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(40000));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(3));
    const std::vector<int16_t> pcm = benchSine(frames);
    std::vector<QByteArray> packets;
    unsigned char out[256];
    for (int f = 0; f < frames; ++f) {
        // One encoder codes all frames in order, since Opus carries state from frame to frame. At
        // 40000 bits a second a 20 ms frame takes about 100 bytes, well below the 256 allowed.
        const int size = opus_encode(encoder, pcm.data() + f * 320, 320, out, 256);
        packets.emplace_back(reinterpret_cast<const char*>(out), size);
    }
    opus_encoder_destroy(encoder);
    return packets;
}

void BM_OpusEncodeAlone(benchmark::State& state)
{
    OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, nullptr);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(40000));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(3));
    opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    const std::vector<int16_t> pcm = benchSine(50);
    unsigned char out[256];
    int f = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(opus_encode(encoder, pcm.data() + f * 320, 320, out, 256));
        f = (f + 1) % 50;
    }
    opus_encoder_destroy(encoder);
}
BENCHMARK(BM_OpusEncodeAlone);

void BM_EncodeAndEncrypt(benchmark::State& state)
{
    AudioInputProcessorOpusDirect encoder([] { return std::make_unique<OfbTestCipher>(); });
    encoder.setSender(std::make_shared<DiscardingSender>());
    // Keyed before the first frame and outside the loop, so that key setup is not part of the time
    // per frame.
    encoder.packetCipher().initEncrypt(kBenchKey, kBenchIv);
    const std::vector<int16_t> pcm = benchSine(50);
    int f = 0;
    for (auto _ : state) {
        encoder.processFrame(pcm.data() + f * 320, 320);
        f = (f + 1) % 50;
    }
}
BENCHMARK(BM_EncodeAndEncrypt);

void BM_OpusDecodeAlone(benchmark::State& state)
{
    const std::vector<QByteArray> packets = benchPackets(50);
    OpusDecoder* decoder = opus_decoder_create(16000, 1, nullptr);
    // Room for 60 ms at 16 kHz, though each packet here decodes to 320 samples.
    int16_t pcm[960];
    size_t f = 0;
    for (auto _ : state) {
        const QByteArray& p = packets[f];
        benchmark::DoNotOptimize(
            opus_decode(decoder, reinterpret_cast<const unsigned char*>(p.constData()), p.size(), pcm, 960, 0));
        f = (f + 1) % packets.size();
    }
    opus_decoder_destroy(decoder);
}
BENCHMARK(BM_OpusDecodeAlone);

// The player holds 40 packets ahead; each iteration pushes one (unmeasured)
// and pulls one.
void BM_PullAndDecode(benchmark::State& state)
{
    const std::vector<QByteArray> packets = benchPackets(50);
    // The player's clock reads this by reference, so it is declared first and outlives the player.
    long long now = 0;
    AudioPlayerOpusDirect player([] { return std::make_unique<OfbTestCipher>(); }, [&now] { return now; });
    player.receiveCipher().initDecrypt(kBenchKey, kBenchIv);
    OfbTestCipher cipher;
    cipher.initEncrypt(kBenchKey, kBenchIv);
    int number = 0;
    auto push = [&] {
        // The clock moves 20 ms per packet, one frame's length, so the packets seem to arrive
        // evenly.
        now += 20;
        const QByteArray encrypted = cipher.encrypt(packets[size_t(number % 50)], quint32(number));
        // The cipher gets the full packet number but the player just its low 15 bits: packet 32768
        // is encrypted as 32768 and pushed as 0.
        player.pushPacket(encrypted.constData(), encrypted.size(), number & 0x7FFF);
        ++number;
    };
    for (int i = 0; i < 40; ++i)
        push();
    for (auto _ : state) {
        // Keeps the encryption and the push out of the time, so that the pull alone stands beside
        // opus_decode.
        state.PauseTiming();
        push();
        state.ResumeTiming();
        benchmark::DoNotOptimize(player.pullFrame(320, nullptr));
    }
}
BENCHMARK(BM_PullAndDecode);

void BM_PlainPacketCopy(benchmark::State& state)
{
    char from[256];
    char to[256];
    std::memset(from, 7, sizeof from);
    for (auto _ : state) {
        std::memcpy(to, from, sizeof to);
        benchmark::DoNotOptimize(to);
        // Makes the compiler assume that memory was read and changed, so it can't drop the
        // repeated copy.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainPacketCopy);

void BM_JitterPush(benchmark::State& state)
{
    long long now = 0;
    JitterBuffer buffer(256, [&now] { return now; });
    char packet[120] = {};
    int sequence = 0;
    for (auto _ : state) {
        now += 20;
        // Nothing is pulled here, so the numbers just run on and the buffer has to cope with
        // packets nobody takes. The steady 20 ms steps keep the arrival gaps equal.
        buffer.push(packet, sizeof packet, sequence++);
    }
}
BENCHMARK(BM_JitterPush);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered functions exactly, and the ratios need the times that
    // the run above has collected.
    reporter.printRatio("BM_EncodeAndEncrypt", "BM_OpusEncodeAlone");
    reporter.printRatio("BM_PullAndDecode", "BM_OpusDecodeAlone");
    reporter.printRatio("BM_JitterPush", "BM_PlainPacketCopy");
    benchmark::Shutdown();
    return 0;
}
