// One turn of the audio device thread's loop with 48 kHz stereo endpoints
// both ways: a 10 ms capture packet mixed to mono and resampled to 16 kHz
// (every second turn a 20 ms frame for the input processor), and 10 ms of
// render room filled (every second turn a frame pulled, resampled to 48 kHz
// and spread over both channels). Measured inside the device thread, beside
// the same SpeexDSP resampling alone. The same turn again with the voice
// message recorder as the input processor, encoding every frame into an Ogg
// Opus file (a file that keeps nothing, so that only the recorder's path is
// seen). Counting allocators (operator new and malloc, calloc, realloc) check
// that a turn allocates nothing after warm-up; the worst turn is printed.

#include "ratioreporter.h"

#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/rtaudio/audioendpointbackend.h"
#include "core/rtaudio/audioinputopusrecorder.h"
#include "core/rtaudio/audioinputoutputwasapi.h"
#include "core/rtaudio/audioinputprocessorinterface.h"
#include "core/rtaudio/audioplayerinterface.h"
#include "core/rtaudio/realtimethreadscheduling.h"

#include <QCoreApplication>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace {
// Times a device loop from inside the thread that runs it. The backend gives the device fake
// endpoints and holds the device's thread in waitForEndpoints until runTurn, on the benchmark's
// thread, asks for a turn; the time up to that thread's next wait is the figure runTurn returns.
// This flag is per thread and up for the same span, so what other threads allocate meanwhile is
// not counted. runDeviceTurns warms up, clears the counter, measures and then stores its figures
// in globals, which main prints after the runs.
thread_local bool g_countAllocations = false;
// Atomic because the device's thread adds to it while the benchmark's thread clears and reads it.
// Relaxed adds are enough: the backend's mutex, passed on at the end of each turn, orders them
// before the read.
std::atomic<long long> g_turnAllocations{0};
}  // namespace

// Qt's containers and C libraries allocate through malloc: it counts too,
// and operator new is counted there.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);

namespace {
void countAllocation()
{
    if (g_countAllocations)
        g_turnAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// Defined in the executable, this takes the place of glibc's malloc for the shared libraries too.
// It must forward to __libc_malloc, since calling malloc here would recurse. free is not replaced,
// as the blocks still come from glibc's own heap.
extern "C" void* malloc(size_t size)
{
    countAllocation();
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, size_t size)
{
    countAllocation();
    return __libc_realloc(p, size);
}

void* operator new(size_t size)
{
    // malloc(0) may return null, which would look like a failure here, while operator new has to
    // give a valid pointer even for size 0; so at least one byte is requested.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr int kBenchRate = 48000;
constexpr int kBenchChannels = 2;
constexpr int kBenchPeriodFrames = kBenchRate / 100;
// 960 frames, two periods of 480: a whole period can still be queued while the device fills the
// other.
constexpr int kBenchBufferFrames = 2 * kBenchPeriodFrames;

using Clock = std::chrono::steady_clock;

// Endpoints that never allocate: one period per turn, released by the
// benchmark thread; the time between a wait's return and the next wait is
// the device's turn.
class TurnBackend : public CoreApi::AudioEndpointBackend
{
public:
    // Holds a plain reference, so the backend must outlive its endpoints. runDeviceTurns sees to
    // that by creating the backend before the device.
    class Capture : public CoreApi::AudioCaptureEndpoint
    {
    public:
        explicit Capture(TurnBackend& b)
            : b_(b)
        {
        }
        int mixFormat(CoreApi::AudioEndpointFormat* f) override
        {
            *f = CoreApi::AudioEndpointFormat{kBenchRate, kBenchChannels, 32, true};
            return 0;
        }
        int initialize(const CoreApi::AudioEndpointFormat&) override { return 0; }
        int64_t streamLatency() override { return 100000; }
        int start() override { return 0; }
        void stop() override {}
        int nextPacketFrames(int* frames) override
        {
            *frames = b_.packetReady_ ? kBenchPeriodFrames : 0;
            return 0;
        }
        int getBuffer(const float** data, int* frames) override
        {
            *data = b_.packet_.data();
            *frames = kBenchPeriodFrames;
            // Taking the packet clears the flag, so a loop that drains packets until
            // nextPacketFrames gives 0 ends after one packet per turn.
            b_.packetReady_ = false;
            return 0;
        }
        int releaseBuffer(int) override { return 0; }

    private:
        TurnBackend& b_;
    };

    class Render : public CoreApi::AudioRenderEndpoint
    {
    public:
        explicit Render(TurnBackend& b)
            : b_(b)
        {
        }
        int mixFormat(CoreApi::AudioEndpointFormat* f) override
        {
            *f = CoreApi::AudioEndpointFormat{kBenchRate, kBenchChannels, 32, true};
            return 0;
        }
        int initialize(const CoreApi::AudioEndpointFormat&) override { return 0; }
        int64_t streamLatency() override { return 100000; }
        int bufferFrames(int* frames) override
        {
            *frames = kBenchBufferFrames;
            return 0;
        }
        int start() override { return 0; }
        void stop() override {}
        int currentPadding(int* frames) override
        {
            *frames = b_.padding_;
            return 0;
        }
        // Hands out the same staging area each time, without regard to the frame count. It holds
        // the full 960 stereo frames, the most room that an empty buffer can offer.
        int getBuffer(int, float** data) override
        {
            *data = b_.staging_.data();
            return 0;
        }
        int releaseBuffer(int frames, bool) override
        {
            // The samples are dropped and just the fill level is kept. If the device fills all the
            // room it finds, padding goes to 960, the next turn's period takes it down to 480, and
            // 480 frames are free again.
            b_.padding_ += frames;
            return 0;
        }

    private:
        TurnBackend& b_;
    };

    TurnBackend()
        : packet_(kBenchPeriodFrames * kBenchChannels)
        , staging_(kBenchBufferFrames * kBenchChannels)
    {
        // 0.0576 radians a sample at 48 kHz is a tone of about 440 Hz, the same in both channels.
        // The packet is built once and handed out again every turn, so no turn pays for making it.
        for (int i = 0; i < kBenchPeriodFrames; ++i)
            packet_[i * 2] = packet_[i * 2 + 1] = 0.5f * std::sin(float(i) * 0.0576f);
    }

    int openCapture(const QString&, std::unique_ptr<CoreApi::AudioCaptureEndpoint>* e) override
    {
        *e = std::make_unique<Capture>(*this);
        return 0;
    }
    int openRender(const QString&, std::unique_ptr<CoreApi::AudioRenderEndpoint>* e) override
    {
        *e = std::make_unique<Render>(*this);
        return 0;
    }

    // Closes the turn that just ended, if there was one, and blocks until the next is wanted. The
    // first call finds inTurn_ false and so reports nothing. The endpoints touch packetReady_ and
    // padding_ without the lock, which relies on their being called on the thread that waits here.
    void waitForEndpoints(int) override
    {
        // Taken before the lock, so that waiting for the mutex and waking the other thread don't
        // count towards the turn.
        const auto entered = Clock::now();
        g_countAllocations = false;
        std::unique_lock<std::mutex> lock(mutex_);
        if (inTurn_) {
            lastTurnNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(entered - turnStart_).count();
            inTurn_ = false;
            ++turnsDone_;
            condition_.notify_all();
        }
        condition_.wait(lock, [this] { return turnsWanted_ > turnsDone_ || woken_; });
        // Leaves inTurn_ false and the allocation flag down, so whatever the thread does after
        // being woken is neither timed nor counted.
        if (woken_)
            return;
        // One period passed: a packet arrived and a period was played.
        packetReady_ = true;
        // Clamped because the first turn plays a period from a buffer that is still empty: 0 - 480
        // would give a negative padding, and so more room than the buffer has.
        padding_ = std::max(0, padding_ - kBenchPeriodFrames);
        inTurn_ = true;
        lock.unlock();
        g_countAllocations = true;
        // The clock is read last, after the unlock, so that the turn starts with as little of the
        // backend's own work in it as possible.
        turnStart_ = Clock::now();
    }
    void wake() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Never cleared: from here on each wait returns at once and no further turn is opened.
        woken_ = true;
        condition_.notify_all();
    }

    // Runs one turn of the device thread; its duration in nanoseconds.
    long long runTurn()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++turnsWanted_;
        condition_.notify_all();
        // A turn counts as done when the device's thread comes back to waitForEndpoints, so this
        // blocks for good if no thread runs the loop or wake was called before. The test for
        // equality suits a single caller, which asks for one turn at a time.
        condition_.wait(lock, [this] { return turnsDone_ == turnsWanted_; });
        return lastTurnNs_;
    }

private:
    std::vector<float> packet_;
    std::vector<float> staging_;
    bool packetReady_ = false;
    int padding_ = 0;
    std::mutex mutex_;
    std::condition_variable condition_;
    long long turnsWanted_ = 0;
    long long turnsDone_ = 0;
    bool inTurn_ = false;
    bool woken_ = false;
    Clock::time_point turnStart_;
    long long lastTurnNs_ = 0;
};

// Reads every sample and does little else, so that the time of a turn is nearly all the device's
// own. The sum is kept from the optimizer, which could otherwise drop the loop.
class SummingProcessor : public AudioInputProcessorInterface
{
public:
    SummingProcessor()
        : AudioInputProcessorInterface(true)
    {
    }
    void processFrame(const int16_t*, int) override {}
    void processFrameFloat(const float* samples, int count) override
    {
        for (int i = 0; i < count; ++i)
            sum_ += samples[i];
        benchmark::DoNotOptimize(sum_);
    }
    void reset() override {}
    int currentBitrate() override { return 0; }
    void setLossPercent(int) override {}

private:
    float sum_ = 0;
};

class SinePlayer : public AudioPlayerInterface
{
public:
    SinePlayer()
        : AudioPlayerInterface(true)
    {
        // 1 kHz at 16 kHz repeats every 16 samples, so the 320 samples hold 20 whole periods and
        // the frame can be returned again and again without a jump in the wave.
        for (int i = 0; i < 320; ++i)
            frame_[i] = int16_t(12000 * std::sin(2 * M_PI * 1000 * i / 16000.0));
    }
    const int16_t* pullFrame(int, bool* finished) override
    {
        *finished = false;
        return frame_;
    }
    void pushPacket(const char*, int, int) override {}
    void reset() override {}
    void setHighLatencyMode(bool) override {}
    int bufferLevel() override { return 0; }
    int targetLevel() override { return 0; }
    int currentBitrate() override { return 0; }
    int lossCount() override { return 0; }
    void setTmpMuteMode(bool) override {}

private:
    int16_t frame_[320];
};

// A voice message file that keeps nothing but its length: what the
// recorder's path allocates, not what a container does with the bytes.
class DiscardingVoiceFile : public CoreApi::FileGeneratedInterface
{
public:
    CoreApi::FileOpStatus open(CoreApi::FileOpenMode mode) override
    {
        mode_ = mode;
        open_ = true;
        return CoreApi::FileOpStatus::Ok;
    }
    CoreApi::FileOpStatus openWithUniqueName() override { return open(CoreApi::FileOpenMode::Write); }
    CoreApi::FileOpStatus close() override
    {
        open_ = false;
        return CoreApi::FileOpStatus::Ok;
    }
    CoreApi::FileOpStatus seek(qint64 position) override
    {
        position_ = position;
        return CoreApi::FileOpStatus::Ok;
    }
    CoreApi::FileInt64Result pos() override { return {0, position_}; }
    bool atEnd() override { return position_ >= size_; }
    CoreApi::FileInt64Result size() override { return {0, size_}; }
    CoreApi::FileByteArrayResult read(int) override { return {0, QByteArray()}; }
    CoreApi::FileOpStatus write(const QByteArray& data) override
    {
        position_ += data.size();
        // Writing over earlier bytes after a seek must not add to the length: with 1000 bytes
        // written, a seek to 0 and a write of 100 leave position 100 and size 1000.
        size_ = std::max(size_, position_);
        return CoreApi::FileOpStatus::Ok;
    }
    QString filePath() override { return QStringLiteral("bench-voice.ogg"); }
    QString fileType() override { return QString(); }
    void setFileType(const QString&) override {}
    void setSourceId(qint64) override {}
    bool isOpen() override { return open_; }
    CoreApi::FileOpenMode openMode() override { return mode_; }

private:
    CoreApi::FileOpenMode mode_ = CoreApi::FileOpenMode::Write;
    bool open_ = false;
    qint64 position_ = 0;
    qint64 size_ = 0;
};

class NoScheduling : public CoreApi::RealtimeThreadScheduling
{
public:
    // Reports success without changing the thread's priority, so the benchmark needs no special
    // rights.
    bool enter() override { return true; }
    void leave() override {}
};

struct DeviceTurnFigures
{
    // The benchmark library may call a benchmark several times while it looks for an iteration
    // count. The worst turn is the maximum over all those calls, while the allocation count is
    // that of the last; -1 means that no run has stored one.
    long long worstTurnNs = 0;
    long long allocationsAfterWarmUp = -1;
};
DeviceTurnFigures g_plainTurns;
DeviceTurnFigures g_recordingTurns;

void runDeviceTurns(benchmark::State& state, const std::shared_ptr<AudioInputProcessorInterface>& processor,
                    DeviceTurnFigures* figures)
{
    auto backend = std::make_shared<TurnBackend>();
    CoreApi::AudioInputOutputWasapi device(backend, std::make_shared<NoScheduling>());
    // A voice message's recorder is no call object: it is installed alone.
    const auto player = std::make_shared<SinePlayer>();
    if (processor->isPriority())
        device.setInputProcessorAndPlayer(processor, {}, player, {});
    else if (!device.setInputProcessor(processor, {}) || !device.setPlayer(player, {}))
        state.SkipWithError("the input processor was not installed");
    device.setActive(true, true);
    // 200 turns are two seconds of sound, in which buffers can grow to their lasting size. The
    // counter is cleared afterwards, while the device's thread sits in its wait with counting off.
    for (int i = 0; i < 200; ++i)
        backend->runTurn();
    g_turnAllocations.store(0);
    for (auto _ : state) {
        // Two turns: one with a capture frame and a pull, one without.
        const long long first = backend->runTurn();
        const long long second = backend->runTurn();
        figures->worstTurnNs = std::max({figures->worstTurnNs, first, second});
        const long long ns = first + second;
        // The two turns' nanoseconds become the mean of one turn in seconds: 30000 + 10000 ns
        // gives 40000 / 2e9, or 20 us. Measuring in pairs gives each iteration the same work,
        // although the turns differ.
        state.SetIterationTime(double(ns) / 2e9);
        // The owner's thread goes on between turns, as in the program: the
        // recorder's file is written there.
        QCoreApplication::processEvents();
    }
    figures->allocationsAfterWarmUp = g_turnAllocations.load();
    device.setActive(false, false);
}

void BM_DeviceLoopTurn48kStereo(benchmark::State& state)
{
    runDeviceTurns(state, std::make_shared<SummingProcessor>(), &g_plainTurns);
}
// Manual time is needed because the work runs on another thread; it also adds "/manual_time" to
// the benchmark's name, which main has to use for the ratios.
BENCHMARK(BM_DeviceLoopTurn48kStereo)->UseManualTime();

void BM_DeviceLoopTurnRecording48kStereo(benchmark::State& state)
{
    const auto recorder = std::make_shared<AudioInputOpusRecorder>();
    // Recording starts before the device runs, so that the warm-up turns go through the encoder as
    // well.
    if (!recorder->startRecording(std::make_shared<DiscardingVoiceFile>())) {
        state.SkipWithError("the recorder did not start");
        return;
    }
    runDeviceTurns(state, recorder, &g_recordingTurns);
    // Called when runDeviceTurns has returned and its device is gone, so no more frames can arrive
    // while the recording is closed.
    recorder->stopRecording(true);
}
BENCHMARK(BM_DeviceLoopTurnRecording48kStereo)->UseManualTime();

void BM_SpeexResamplingAlone(benchmark::State& state)
{
    int error = 0;
    SpeexResamplerState* down = speex_resampler_init(1, kBenchRate, 16000, 3, &error);
    SpeexResamplerState* up = speex_resampler_init(1, 16000, kBenchRate, 3, &error);
    // 960 samples, enough for both directions: 480 go down to 160, and the first 320 go up to 960,
    // which fits the 1024 of the output.
    std::vector<float> in(kBenchPeriodFrames * 2);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * std::sin(float(i) * 0.0576f);
    std::vector<float> out(1024);
    bool pull = false;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Speex overwrites both lengths with what it consumed and produced, so they are set anew
        // before each call.
        spx_uint32_t inLength = kBenchPeriodFrames;
        spx_uint32_t outLength = 1024;
        speex_resampler_process_float(down, 0, in.data(), &inLength, out.data(), &outLength);
        // Upsampling on every second pass gives an iteration the average work of one device turn,
        // which is what the device benchmarks report too.
        if (pull) {
            inLength = 320;
            outLength = 1024;
            speex_resampler_process_float(up, 0, in.data(), &inLength, out.data(), &outLength);
        }
        pull = !pull;
        benchmark::DoNotOptimize(out.data());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    speex_resampler_destroy(down);
    speex_resampler_destroy(up);
}
BENCHMARK(BM_SpeexResamplingAlone)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    // Has to exist before the benchmarks run, since runDeviceTurns processes events between turns.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_DeviceLoopTurn48kStereo/manual_time", "BM_SpeexResamplingAlone/manual_time");
    reporter.printRatio("BM_DeviceLoopTurnRecording48kStereo/manual_time", "BM_SpeexResamplingAlone/manual_time");
    // A benchmark left out by a command line filter keeps its starting figures, and then prints
    // 0.0 us and -1 allocations.
    std::printf("worst turn: %.1f us\n", double(g_plainTurns.worstTurnNs) / 1000.0);
    std::printf("allocations in device turns after warm-up: %lld\n", g_plainTurns.allocationsAfterWarmUp);
    std::printf("worst turn while recording: %.1f us\n", double(g_recordingTurns.worstTurnNs) / 1000.0);
    std::printf("allocations in device turns while recording, after warm-up: %lld\n",
                g_recordingTurns.allocationsAfterWarmUp);
    benchmark::Shutdown();
    return 0;
}
