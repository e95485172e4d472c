// One 10 ms capture block through the device base's processing stage. With
// every stage off it is a pass-through, measured beside a plain copy of the
// block's 640 bytes; with echo cancellation, noise suppression and gain
// control on it is measured beside the same WebRTC calls made directly on
// the library, without the base's far-end ring, scaling and conversions.

#include "ratioreporter.h"

#include "core/rtaudio/audioiobase.h"
#include "core/rtaudio/audiosamples.h"
#include "core/rtaudio/webrtcaudiostages.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Feeds the same one-second scene, block by block, to the device base and to its yardsticks. The
// scene is built once and then just read, so the benchmarks see equal input. Each walks it in
// steps of 160 samples and starts over at the end, while the stages keep their state from block to
// block. Both benchmarks with stages on pass the far end in before the near block that may hold
// its echo.
struct ProcessingScene {
    std::vector<float> near;
    std::vector<float> far;
    ProcessingScene()
    {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> noise(-0.4f, 0.4f);
        near.resize(16000);
        far.resize(16000);
        for (size_t i = 0; i < near.size(); ++i) {
            far[i] = noise(random);
            // A tone of about 1 kHz plus the far end at half strength, 320 samples or 20 ms late,
            // as an echo. The sum stays within 0.3 + 0.5 * 0.4 = 0.5, so scaled to 16 bits it
            // reaches at most 16384.
            near[i] = 0.3f * std::sin(float(i) * 0.39f) + (i >= 320 ? 0.5f * far[i - 320] : 0.0f);
        }
    }
};

const ProcessingScene& processingScene()
{
    static const ProcessingScene scene;
    return scene;
}

void BM_PlainBlockCopy(benchmark::State& state)
{
    const ProcessingScene& scene = processingScene();
    std::vector<float> out(160);
    size_t block = 0;
    for (auto _ : state) {
        std::memcpy(out.data(), scene.near.data() + block, 640);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        // 16000 is a multiple of 160, so the offset runs from 0 to 15840 and wraps before a block
        // could reach past the end.
        block = (block + 160) % scene.near.size();
    }
}
BENCHMARK(BM_PlainBlockCopy);

void BM_BlockStagesOff(benchmark::State& state)
{
    const ProcessingScene& scene = processingScene();
    CoreApi::AudioInputOutputBase device;
    device.setActive(true, true);
    std::vector<float> out(160);
    size_t block = 0;
    for (auto _ : state) {
        device.processCaptureFloat(scene.near.data() + block, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        block = (block + 160) % scene.near.size();
    }
}
BENCHMARK(BM_BlockStagesOff);

void BM_WebRtcCallsAlone(benchmark::State& state)
{
    const ProcessingScene& scene = processingScene();
    CoreApi::WebRtcAudioStages stages;
    std::vector<float> far(160);
    std::vector<float> near(160);
    std::vector<int16_t> pcm(160);
    std::vector<int16_t> out(160);
    size_t block = 0;
    // Lives outside the loop because each block's level goes into the next: both gain calls take
    // it by pointer.
    int level = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < 160; ++i) {
            far[i] = scene.far[block + i] * 32768.0f;
            near[i] = scene.near[block + i] * 32768.0f;
        }
        stages.bufferFarEnd(far.data());
        stages.processEcho(near.data(), 20);
        int median, deviation;
        float poor;
        stages.delayMetrics(&median, &deviation, &poor);
        // The noise is analyzed on the block that is then suppressed, after the echo step has
        // worked on it.
        stages.analyzeNoise(near.data());
        stages.suppressNoise(near.data());
        for (size_t i = 0; i < 160; ++i)
            pcm[i] = static_cast<int16_t>(near[i]);
        stages.applyVirtualMicrophone(pcm.data(), 230, &level);
        stages.controlGain(pcm.data(), out.data(), 230, &level);
        benchmark::DoNotOptimize(out.data());
        block = (block + 160) % scene.near.size();
    }
}
BENCHMARK(BM_WebRtcCallsAlone);

void BM_BlockStagesOn(benchmark::State& state)
{
    const ProcessingScene& scene = processingScene();
    CoreApi::AudioInputOutputBase device;
    device.setActive(true, true);
    device.setEchoCancellation(true, 1, true, true);
    // All stages are set up before the loop, so their preparation is not timed.
    device.setGainControl(true, 3, 9, false);
    device.setNoiseSuppression(true);
    std::vector<float> out(160);
    size_t block = 0;
    for (auto _ : state) {
        // 640 is the size of the 160 floats in bytes, not a number of samples.
        device.writeFarEndFloat(scene.far.data() + block, 640);
        device.processCaptureFloat(scene.near.data() + block, out.data());
        benchmark::DoNotOptimize(out.data());
        block = (block + 160) % scene.near.size();
    }
}
BENCHMARK(BM_BlockStagesOn);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_BlockStagesOff", "BM_PlainBlockCopy");
    reporter.printRatio("BM_BlockStagesOn", "BM_WebRtcCallsAlone");
    const auto on = reporter.times().find("BM_BlockStagesOn");
    // A command line filter can leave this benchmark out; then there is no time to print.
    if (on != reporter.times().end())
        std::printf("stages on: %.3f ms per 10 ms block (goal: under 0.5 ms)\n", on->second / 1e6);
    benchmark::Shutdown();
    return 0;
}
