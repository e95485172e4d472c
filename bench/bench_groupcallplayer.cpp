// The group call player per 20 ms frame: one bundle of 8 or 16 members split,
// decoded by each member's decoder and mixed, beside as many opus_decode
// calls alone. Goal: within 1.15x of Opus alone, and under 2 ms for 16
// members.

#include "ratioreporter.h"

#include "core/rtaudio/audioplayeropusgroup.h"

#include <opus/opus.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// 50 frames of 20 ms make one second of audio, which the benchmarks replay in a circle.
constexpr int kGroupBenchFrames = 50;

// 20 ms packets of each member at the group's 20000 bit/s, each member its
// own tone.
std::vector<std::vector<QByteArray>> memberPackets(int members)
{
    // Indexed by member, then by frame: out[m][f].
    std::vector<std::vector<QByteArray>> out(static_cast<size_t>(members));
    for (int m = 0; m < members; ++m) {
        OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, nullptr);
        opus_encoder_ctl(encoder, OPUS_SET_BITRATE(20000));
        opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(3));
        // 20 ms at 16000 samples a second is 320 samples.
        std::vector<int16_t> pcm(320);
        unsigned char packet[256];
        for (int f = 0; f < kGroupBenchFrames; ++f) {
            // Member m's tone is 200 + 90 * m Hz: 200 Hz for member 0, 1550 Hz for member 15. The
            // sample index runs on across frames (f * 320 + i), so the tone has no jump at a
            // packet's border.
            for (int i = 0; i < 320; ++i)
                pcm[size_t(i)] = int16_t(6000 * std::sin(2 * M_PI * (200 + 90 * m) * double(f * 320 + i) / 16000));
            // Returns the packet's bytes. 20000 bit/s over 20 ms comes to about 50 bytes, well
            // within the buffer.
            const int size = opus_encode(encoder, pcm.data(), 320, packet, sizeof packet);
            out[size_t(m)].emplace_back(reinterpret_cast<const char*>(packet), size);
        }
        opus_encoder_destroy(encoder);
    }
    return out;
}

// Turns the packets round from per member to per frame: bundle f joins every member's packet f.
// Each record is a member byte, a length byte, a four-byte frame number and the Opus data.
std::vector<QByteArray> bundles(const std::vector<std::vector<QByteArray>>& packets)
{
    std::vector<QByteArray> out;
    for (int f = 0; f < kGroupBenchFrames; ++f) {
        QByteArray bundle;
        for (size_t m = 0; m < packets.size(); ++m) {
            const QByteArray& packet = packets[m][size_t(f)];
            bundle.append(char(int8_t(m)));
            // The length counts the frame number and the Opus data but not the two bytes before
            // them: a 50-byte packet gives 54, and its record takes 56 bytes. One byte holds at
            // most 255, so a packet may have up to 251 bytes.
            bundle.append(char(quint8(4 + packet.size())));
            const quint32 number = quint32(f);
            // Most significant byte first: frame 49 is written as 0, 0, 0, 49.
            for (int shift = 24; shift >= 0; shift -= 8)
                bundle.append(char(quint8(number >> shift)));
            bundle.append(packet);
        }
        out.push_back(bundle);
    }
    return out;
}

void BM_OpusDecodeAlone(benchmark::State& state)
{
    const int members = int(state.range(0));
    const auto packets = memberPackets(members);
    std::vector<OpusDecoder*> decoders;
    // An Opus decoder carries state from one packet to the next, so each member's stream needs its
    // own.
    for (int m = 0; m < members; ++m)
        decoders.push_back(opus_decoder_create(16000, 1, nullptr));
    // Room for 60 ms at 16 kHz; these packets fill 320 samples of it.
    int16_t pcm[960];
    int f = 0;
    for (auto _ : state) {
        for (int m = 0; m < members; ++m) {
            const QByteArray& p = packets[size_t(m)][size_t(f)];
            benchmark::DoNotOptimize(opus_decode(decoders[size_t(m)], reinterpret_cast<const unsigned char*>(p.constData()),
                                                 p.size(), pcm, 960, 0));
        }
        // After frame 49 the stream starts again at frame 0, so the loop can run any number of
        // iterations.
        f = (f + 1) % kGroupBenchFrames;
    }
    for (OpusDecoder* decoder : decoders)
        opus_decoder_destroy(decoder);
}
BENCHMARK(BM_OpusDecodeAlone)->Arg(8)->Arg(16);

void BM_GroupDecodeAndMix(benchmark::State& state)
{
    // Encoding and bundling are done before the loop, so only decodePacket and the step to the
    // next frame are timed.
    const std::vector<QByteArray> frames = bundles(memberPackets(int(state.range(0))));
    AudioPlayerOpusGroup player;
    int16_t out[AudioPlayerOpusBase::DecodeBufferSamples];
    int f = 0;
    for (auto _ : state) {
        const QByteArray& bundle = frames[size_t(f)];
        benchmark::DoNotOptimize(player.decodePacket(bundle.constData(), bundle.size(), out,
                                                     AudioPlayerOpusBase::DecodeBufferSamples));
        f = (f + 1) % kGroupBenchFrames;
    }
}
// The argument becomes part of the benchmark's name, as in "/8" and "/16", and main looks the
// results up by those names. Changed arguments need the same change there.
BENCHMARK(BM_GroupDecodeAndMix)->Arg(8)->Arg(16);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_GroupDecodeAndMix/8", "BM_OpusDecodeAlone/8");
    reporter.printRatio("BM_GroupDecodeAndMix/16", "BM_OpusDecodeAlone/16");
    const auto sixteen = reporter.times().find("BM_GroupDecodeAndMix/16");
    // A benchmark filter on the command line can leave this result out, and then no line is
    // printed. The division by 1e6 turns nanoseconds into milliseconds.
    if (sixteen != reporter.times().end())
        std::printf("BM_GroupDecodeAndMix/16 per frame: %.3f ms (goal under 2 ms)\n", sixteen->second / 1e6);
    return 0;
}
