#include "core/rtaudio/audioinputoutputwasapi.h"
#include "core/rtaudio/clockedaudiobackend.h"
#include "core/rtaudio/qtmultimediaaudiobackend.h"
#include "core/rtaudio/realtimethreadscheduling.h"

#include "fakeaudioobjects.h"
#include "support/logcapture.h"
#include "virtualclockaudiobackend.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using Endpoints = CoreApi::ClockedAudioBackend::Endpoints;

// Replaces the real priority change, with an answer chosen by the test. The counters are atomic
// because the device thread raises them while the test thread reads them.
class CountingScheduling : public CoreApi::RealtimeThreadScheduling
{
public:
    explicit CountingScheduling(bool accept)
        : accept_(accept)
    {
    }
    bool enter() override
    {
        ++enters;
        return accept_;
    }
    void leave() override { ++leaves; }

    std::atomic<int> enters{0};
    std::atomic<int> leaves{0};

private:
    const bool accept_;
};

// Polls in real time on the calling thread. The timeout only bounds a failing test: the condition
// is looked at before the clock, so one that already holds returns at once.
bool waitForDevice(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Gives both directions the same rate and channel count. The other fields keep their defaults, and
// tests that need another sample format or latency change them on the returned value.
Endpoints endpointsAt(int rate, int channels)
{
    Endpoints endpoints;
    endpoints.capture.sampleRate = rate;
    endpoints.capture.channels = channels;
    endpoints.render.sampleRate = rate;
    endpoints.render.channels = channels;
    return endpoints;
}

struct DeviceRig {
    std::shared_ptr<VirtualClockAudioBackend> backend;
    std::shared_ptr<CountingScheduling> scheduling;
    // Declared last because its constructor takes the two members above, and members are
    // initialised in order of declaration.
    std::shared_ptr<CoreApi::AudioInputOutputWasapi> device;

    explicit DeviceRig(const Endpoints& endpoints, bool acceptScheduling = true)
        : backend(std::make_shared<VirtualClockAudioBackend>(endpoints))
        , scheduling(std::make_shared<CountingScheduling>(acceptScheduling))
        , device(std::make_shared<CoreApi::AudioInputOutputWasapi>(backend, scheduling))
    {
    }
    // Stops the device thread even when a failed ASSERT leaves the test early, while the back end
    // and the scheduling are still held.
    ~DeviceRig() { device->setActive(false, false); }

    // Runs the virtual clock to `ms` and waits until the device thread has
    // done everything up to there.
    bool runTo(long long ms)
    {
        // The time is absolute and not a step: runTo(200) followed by runTo(400) lets another 200
        // ms pass.
        backend->runUntil(ms);
        return waitForDevice([&] { return backend->virtualMs() == ms && backend->isIdleAtLimit(); });
    }
};

// Signal-to-noise ratio of `signal` against a sine of the given frequency and
// amplitude whose phase is fitted to the signal (the resampler delays it).
double sineSnrDb(const std::vector<float>& signal, double frequency, double rate, double amplitude)
{
    double sinSum = 0;
    double cosSum = 0;
    for (size_t n = 0; n < signal.size(); ++n) {
        const double w = 2 * M_PI * frequency * double(n) / rate;
        sinSum += signal[n] * std::sin(w);
        cosSum += signal[n] * std::cos(w);
    }
    // A sine with phase p is cos(p) * sin(w) + sin(p) * cos(w), so the two sums are proportional
    // to cos(p) and sin(p), and atan2 recovers p with the right sign.
    const double phase = std::atan2(cosSum, sinSum);
    double power = 0;
    double noise = 0;
    for (size_t n = 0; n < signal.size(); ++n) {
        // The phase is fitted but the amplitude is not, so a wrong gain counts as noise: an error
        // of 1 % in level alone limits the result to 40 dB.
        const double reference = amplitude * std::sin(2 * M_PI * frequency * double(n) / rate + phase);
        power += reference * reference;
        noise += (signal[n] - reference) * (signal[n] - reference);
    }
    // The lower bound keeps an exact match from dividing by zero.
    return 10 * std::log10(power / std::max(noise, 1e-30));
}

TEST(AudioInputOutputWasapiTest, StereoCaptureAt48kHzReachesTheProcessorAsMono16kHzFrames)
{
    DeviceRig rig(endpointsAt(48000, 2));
    rig.backend->microphone = [](long long frame, int channel) {
        // With the right channel silent, averaging gives half of 0.8, the 0.4 expected below.
        // Taking the left channel alone would give twice that level and fail.
        return channel == 0 ? float(0.8 * std::sin(2 * M_PI * 440 * double(frame) / 48000)) : 0.0f;
    };
    auto processor = std::make_shared<RecordingInputProcessor>(false);
    ASSERT_TRUE(rig.device->setInputProcessor(processor, {}));
    rig.device->setActive(true, false);
    ASSERT_TRUE(rig.runTo(3000));

    const std::vector<int> sizes = processor->frameSizes();
    // 3000 ms in frames of 20 ms make 150, and 320 samples are 20 ms at 16 kHz. The tolerance of
    // one allows for a frame still incomplete at the end.
    EXPECT_NEAR(static_cast<int>(sizes.size()), 150, 1);
    for (int size : sizes)
        ASSERT_EQ(size, 320);
    std::vector<float> mono = processor->samples();
    ASSERT_GT(mono.size(), 16000u);
    // The first 20 ms hold the resampler's start.
    mono.erase(mono.begin(), mono.begin() + 320);
    const double snr = sineSnrDb(mono, 440, 16000, 0.4);
    RecordProperty("CaptureSnrDb", std::to_string(snr));
    EXPECT_GE(snr, 40.0);
}

TEST(AudioInputOutputWasapiTest, RendersA16kHzPlayerAt48kHzStereoWithEqualChannels)
{
    DeviceRig rig(endpointsAt(48000, 2));
    auto player = std::make_shared<ScriptedPlayer>(true);
    player->generator = [](long long n) { return int16_t(std::lround(16000 * std::sin(2 * M_PI * 1000 * n / 16000.0))); };
    ASSERT_TRUE(rig.device->setPlayer(player, {}));
    rig.device->setActive(true, true);
    ASSERT_TRUE(rig.runTo(2000));

    const auto rendered = rig.backend->rendered();
    std::vector<float> left;
    // Frames marked silent do not come from the player and would break the sine, so they are left
    // out before the fit. The samples are interleaved, hence frame * 2 for the left channel and
    // the next one for the right.
    for (size_t frame = 0; frame < rendered.silent.size(); ++frame) {
        if (rendered.silent[frame])
            continue;
        ASSERT_EQ(rendered.samples[frame * 2], rendered.samples[frame * 2 + 1]) << frame;
        left.push_back(rendered.samples[frame * 2]);
    }
    ASSERT_GT(left.size(), 48000u);
    // Drops the first 20 ms, 960 frames at 48 kHz, as the capture test does with its 320 samples.
    left.erase(left.begin(), left.begin() + 960);
    const double snr = sineSnrDb(left, 1000, 48000, 16000.0 / 32768);
    RecordProperty("RenderSnrDb", std::to_string(snr));
    EXPECT_GE(snr, 40.0);
    // 2000 ms with one pull per 20 ms make 100.
    EXPECT_NEAR(player->pulls(), 100, 2);
}

TEST(AudioInputOutputWasapiTest, At16kHzMonoTheEndpointGetsEachSampleOver32768)
{
    DeviceRig rig(endpointsAt(16000, 1));
    auto player = std::make_shared<ScriptedPlayer>(false);
    // 7919 is odd and so shares no factor with 65536: the sequence repeats no value within 65536
    // samples. A lost, doubled or shifted sample therefore shows up in the comparison. It starts
    // at -32768 for n = 0.
    player->generator = [](long long n) { return int16_t((n * 7919) % 65536 - 32768); };
    ASSERT_TRUE(rig.device->setPlayer(player, {}));
    rig.device->setActive(true, false);
    ASSERT_TRUE(rig.runTo(1000));

    const auto rendered = rig.backend->rendered();
    ASSERT_GE(rendered.samples.size(), 16000u);
    // Without silent buffers in between, sample n at the endpoint is sample n of the player. A
    // 16-bit value divided by 32768 is exact in a float, so the loop can compare for equality.
    EXPECT_EQ(rendered.silentReleases, 0);
    for (long long n = 0; n < 16000; ++n) {
        const float expected = float(int16_t((n * 7919) % 65536 - 32768)) / 32768.0f;
        ASSERT_EQ(rendered.samples[size_t(n)], expected) << n;
    }
}

TEST(AudioInputOutputWasapiTest, ARenderFormatOtherThanFloatEndsTheThreadAndKeepsTheDeviceActive)
{
    Endpoints endpoints = endpointsAt(48000, 2);
    endpoints.render.bitsPerSample = 16;
    endpoints.render.ieeeFloat = false;
    // Capturing starts before the device does, since the warning comes once the device is active.
    LogCapture log("default", QtWarningMsg);
    DeviceRig rig(endpoints);
    auto player = std::make_shared<ScriptedPlayer>(true);
    ASSERT_TRUE(rig.device->setPlayer(player, {}));
    const QString warning = QStringLiteral("WASAPI: Output Subformat is not IEEE Float: hr=0x00000000");

    rig.device->setActive(true, true);
    ASSERT_TRUE(waitForDevice([&] { return log.lines().contains(warning) && !rig.device->isThreadRunning(); }));
    EXPECT_TRUE(rig.device->isActive());
    EXPECT_EQ(player->pulls(), 0);
    EXPECT_EQ(rig.scheduling->leaves.load(), 1);  // the thread's clean-up ran

    // The device still counts as active although its thread has ended. It has to be deactivated
    // first, because activating an active device starts no new thread.
    rig.device->setActive(false, false);
    EXPECT_FALSE(rig.device->isActive());
    rig.device->setActive(true, true);
    ASSERT_TRUE(waitForDevice([&] { return log.lines().count(warning) == 2 && !rig.device->isThreadRunning(); }));
    EXPECT_EQ(rig.backend->renderOpens(), 2);
    EXPECT_EQ(player->pulls(), 0);
}

TEST(AudioInputOutputWasapiTest, WithoutAPlayerOnlySilenceIsSubmitted)
{
    DeviceRig rig(endpointsAt(48000, 2));
    rig.device->setActive(false, false);  // inactive: nothing happens
    EXPECT_FALSE(rig.device->isActive());
    rig.device->setActive(true, false);
    rig.device->setActive(true, false);  // already active: the same thread
    ASSERT_TRUE(rig.runTo(500));
    EXPECT_EQ(rig.backend->renderOpens(), 1);
    EXPECT_EQ(rig.scheduling->enters.load(), 1);
    const auto rendered = rig.backend->rendered();
    // Keeps the next comparison from passing with zero on both sides. Equal counts then mean that
    // no buffer was submitted with player data.
    EXPECT_GT(rendered.releases, 40);
    EXPECT_EQ(rendered.silentReleases, rendered.releases);
}

TEST(AudioInputOutputWasapiTest, TheMicrophoneIsOpenOnlyWhileAnInputProcessorIsInstalled)
{
    DeviceRig rig(endpointsAt(16000, 1));
    rig.device->setActive(true, false);
    ASSERT_TRUE(rig.runTo(200));
    EXPECT_EQ(rig.backend->captureOpens(), 0);

    auto processor = std::make_shared<RecordingInputProcessor>(false);
    ASSERT_TRUE(rig.device->setInputProcessor(processor, {}));
    ASSERT_TRUE(rig.runTo(400));
    EXPECT_TRUE(rig.backend->isCaptureOpen());
    // The processor was installed at 200 ms and the clock now stands at 400 ms: 200 ms make 10
    // frames.
    EXPECT_NEAR(processor->frameCount(), 10, 1);

    ASSERT_TRUE(rig.device->setInputProcessor(nullptr, {}));
    ASSERT_TRUE(rig.runTo(600));
    EXPECT_FALSE(rig.backend->isCaptureOpen());
    EXPECT_EQ(rig.backend->captureOpens(), 1);
}

TEST(AudioInputOutputWasapiTest, AStalledBackendStillLetsTheDeviceStopInTime)
{
    DeviceRig rig(endpointsAt(48000, 2));
    rig.device->setActive(true, false);  // the clock never moves
    // Makes sure that the thread has reached its wait in the back end, so that the stop below has
    // to end a real wait and not a thread that is just starting.
    ASSERT_TRUE(waitForDevice([&] { return rig.backend->isIdleAtLimit(); }));
    QElapsedTimer elapsed;
    elapsed.start();
    rig.device->setActive(false, false);
    EXPECT_LT(elapsed.elapsed(), 2000);
    EXPECT_FALSE(rig.device->isThreadRunning());
}

TEST(AudioInputOutputWasapiTest, IoDelayCountsBothStreamLatenciesAnd20Ms)
{
    Endpoints endpoints = endpointsAt(16000, 1);
    // Latencies are in units of 100 ns: 10 ms for capture and 20 ms for render. With the fixed 20
    // ms that makes 50 ms, and at 16 kHz with 16-bit mono samples, 32 bytes per ms, 1600 bytes.
    endpoints.captureLatency = 100000;
    endpoints.renderLatency = 200000;
    DeviceRig rig(endpoints);
    auto processor = std::make_shared<RecordingInputProcessor>(true);
    ASSERT_TRUE(rig.device->setInputProcessor(processor, {}));
    rig.device->setActive(true, true);
    ASSERT_TRUE(rig.runTo(100));
    EXPECT_EQ(rig.device->ioDelayBytes(), 1600);
}

TEST(AudioInputOutputWasapiTest, ARefusedRealtimePriorityIsLoggedAndTheDeviceRunsOn)
{
    LogCapture log("default", QtWarningMsg);
    DeviceRig rig(endpointsAt(16000, 1), false);
    auto processor = std::make_shared<RecordingInputProcessor>(true);
    ASSERT_TRUE(rig.device->setInputProcessor(processor, {}));
    rig.device->setActive(true, true);
    ASSERT_TRUE(rig.runTo(1000));
    // The whole list is compared, so a second warning would fail the test too.
    EXPECT_EQ(log.lines(), QStringList{"WASAPI: Failed to set Pro Audio thread priority"});
    EXPECT_NEAR(processor->frameCount(), 50, 1);
    EXPECT_EQ(rig.scheduling->leaves.load(), 0);  // nothing to revert
}

TEST(AudioInputOutputWasapiTest, RealtimeSchedulingIsEnteredAndLeft)
{
    int policyInside = -1;
    int policyAfter = -1;
    bool entered = false;
    // A thread of its own keeps the change of priority away from the thread that runs the tests.
    std::thread probe([&] {
        CoreApi::RealtimeThreadScheduling scheduling;
        entered = scheduling.enter();
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policyInside, &param);
        if (entered)
            scheduling.leave();
        pthread_getschedparam(pthread_self(), &policyAfter, &param);
    });
    // The thread writes plain variables; they may be read without atomics only because join()
    // comes first.
    probe.join();
    if (!entered)
        GTEST_SKIP() << "SCHED_FIFO is not permitted here";
    EXPECT_EQ(policyInside, SCHED_FIFO);
    EXPECT_EQ(policyAfter, SCHED_OTHER);
}

// No audio hardware: the silent stand-in keeps its clock's pace, one capture
// frame and one pull per 20 ms. The clock is the test's: a second of it goes
// by in steps of 10 ms, each taken when the device thread has taken the last.
TEST(AudioInputOutputWasapiTest, TheSilentBackendDeliversFiftyFramesAndPullsPerSecond)
{
    // The back end's clock reads this variable by reference, so it is declared before the back end
    // and outlives it.
    std::atomic<long long> nowNs{0};
    auto backend = std::make_shared<CoreApi::SilentAudioBackend>([&nowNs] { return nowNs.load(); });
    auto device = std::make_shared<CoreApi::AudioInputOutputWasapi>(backend, std::make_shared<CountingScheduling>(true));
    auto processor = std::make_shared<RecordingInputProcessor>(true);
    auto player = std::make_shared<ScriptedPlayer>(true);
    ASSERT_TRUE(device->setInputProcessorAndPlayer(processor, {}, player, {}));
    device->setActive(true, true);
    // The clock starts to move only when the device is set up. Pulls made at time zero are
    // remembered and subtracted, so the count covers just the one second that follows.
    ASSERT_TRUE(waitForDevice([&] { return backend->isCaptureOpen() && player->pulls() >= 1; }));
    const int pullsBefore = player->pulls();
    for (int period = 1; period <= 100; ++period) {
        // Steps of 10 ms in nanoseconds: period 100 stands at 1 000 000 000 ns, one second. The
        // wait after each step keeps the clock from running ahead of the device thread.
        nowNs = period * 10000000LL;
        backend->wake();
        ASSERT_TRUE(waitForDevice([&] { return backend->periods() >= period; })) << period;
    }
    ASSERT_TRUE(waitForDevice([&] { return processor->frameCount() >= 50 && player->pulls() - pullsBefore >= 49; }));
    // The clock stands still: nothing more arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The counts are taken before the device is stopped, so that the stop cannot change them.
    const int frames = processor->frameCount();
    const int pulls = player->pulls() - pullsBefore;
    device->setActive(false, false);
    EXPECT_EQ(frames, 50);
    EXPECT_NEAR(pulls, 50, 1);
    EXPECT_EQ(backend->periods(), 100);
}

}  // namespace

namespace {

TEST(AudioInputOutputWasapiTest, TheCoresDeviceRunsOnTheSilentBackendWithoutAudioHardware)
{
    if (CoreApi::QtMultimediaAudioBackend::createIfAvailable())
        GTEST_SKIP() << "this machine has audio devices";
    const std::shared_ptr<AudioInputOutputInterface> device = CoreApi::AudioInputOutputWasapi::create();
    auto processor = std::make_shared<RecordingInputProcessor>(true);
    auto player = std::make_shared<ScriptedPlayer>(true);
    ASSERT_TRUE(device->setInputProcessorAndPlayer(processor, {}, player, {}));
    device->setActive(true, true);
    // The device runs in real time here, so the test sets a lower bound and not an exact count.
    EXPECT_TRUE(waitForDevice([&] { return processor->frameCount() >= 5 && player->pulls() >= 5; }));
    device->setActive(false, false);
    EXPECT_FALSE(device->isActive());
}

}  // namespace
