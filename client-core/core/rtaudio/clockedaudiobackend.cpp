/*
 * Stands in for an audio device, driven by a clock instead of hardware. waitForEndpoints learns
 * from waitForPeriods how many 10 ms periods have ended, and advance then queues one capture
 * packet and plays off one period of render frames for each. The Capture and Render endpoints
 * share the backend's state under mutex_, while sleeping and waking use wakeMutex_. Derived
 * classes can supply and receive samples through captureSamples and renderedSamples, which by
 * default give silence and discard. Endpoints keep a reference to the backend, so it has to
 * outlive them.
 */
#include "core/rtaudio/clockedaudiobackend.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace CoreApi {

namespace {

constexpr int kClockedPeriodMs = 10;
// Packets the microphone keeps while nobody drains it: one second.
constexpr size_t kClockedMaxPackets = 100;
// Endpoint calls return 0 for success, so these codes must stay nonzero.
constexpr int kClockedNotReady = 1;
constexpr int kClockedTooLarge = 2;

int framesPerPeriod(const AudioEndpointFormat& format)
{
    // At 48000 Hz this gives 480 frames, at 44100 Hz 441. Integer division drops a fraction: 11025
    // Hz gives 110.
    return format.sampleRate * kClockedPeriodMs / 1000;
}

}  // namespace

// The reading end of the backend's packet queue. Its destructor stops capturing, which locks the
// backend's mutex.
class ClockedAudioBackend::Capture : public AudioCaptureEndpoint
{
public:
    explicit Capture(ClockedAudioBackend& backend)
        : backend_(backend)
    {
    }
    ~Capture() override { stop(); }

    int mixFormat(AudioEndpointFormat* format) override
    {
        *format = backend_.endpoints_.capture;
        return 0;
    }
    int initialize(const AudioEndpointFormat&) override { return 0; }
    int64_t streamLatency() override { return backend_.endpoints_.captureLatency; }
    int start() override
    {
        std::lock_guard<std::mutex> lock(backend_.mutex_);
        backend_.captureRunning_ = true;
        // Packets from an earlier run are discarded, so a restart begins with new audio.
        backend_.packets_.clear();
        return 0;
    }
    void stop() override
    {
        std::lock_guard<std::mutex> lock(backend_.mutex_);
        backend_.captureRunning_ = false;
        backend_.packets_.clear();
    }
    int nextPacketFrames(int* frames) override
    {
        std::lock_guard<std::mutex> lock(backend_.mutex_);
        // Packet sizes count floats, so 960 floats in stereo are 480 frames. The minimum of 1
        // avoids dividing by zero.
        const int channels = std::max(1, backend_.endpoints_.capture.channels);
        *frames = backend_.packets_.empty() ? 0 : static_cast<int>(backend_.packets_.front().size()) / channels;
        return 0;
    }
    int getBuffer(const float** data, int* frames) override
    {
        std::lock_guard<std::mutex> lock(backend_.mutex_);
        if (backend_.packets_.empty())
            return kClockedNotReady;
        // The packet is moved out of the queue so that the returned pointer stays valid after the
        // lock is gone, even if advance drops old packets. It holds until the next successful
        // getBuffer.
        backend_.heldPacket_.swap(backend_.packets_.front());
        backend_.packets_.pop_front();
        *data = backend_.heldPacket_.data();
        *frames = static_cast<int>(backend_.heldPacket_.size()) / std::max(1, backend_.endpoints_.capture.channels);
        return 0;
    }
    // getBuffer has already taken the packet off the queue, so nothing is left to do.
    int releaseBuffer(int) override { return 0; }

private:
    ClockedAudioBackend& backend_;
};

// The writing end. padding_ counts the frames handed over but not yet played: releaseBuffer raises
// it and advance lowers it.
class ClockedAudioBackend::Render : public AudioRenderEndpoint
{
public:
    explicit Render(ClockedAudioBackend& backend)
        : backend_(backend)
    {
    }
    ~Render() override { stop(); }

    int mixFormat(AudioEndpointFormat* format) override
    {
        *format = backend_.endpoints_.render;
        return 0;
    }
    int initialize(const AudioEndpointFormat&) override { return 0; }
    int64_t streamLatency() override { return backend_.endpoints_.renderLatency; }
    int bufferFrames(int* frames) override
    {
        *frames = capacity();
        return 0;
    }
    int start() override
    {
        std::lock_guard<std::mutex> lock(backend_.mutex_);
        backend_.renderRunning_ = true;
        backend_.padding_ = 0;
        return 0;
    }
    void stop() override
    {
        std::lock_guard<std::mutex> lock(backend_.mutex_);
        backend_.renderRunning_ = false;
    }
    int currentPadding(int* frames) override
    {
        std::lock_guard<std::mutex> lock(backend_.mutex_);
        *frames = backend_.padding_;
        return 0;
    }
    int getBuffer(int frames, float** data) override
    {
        std::lock_guard<std::mutex> lock(backend_.mutex_);
        // With 48000 Hz and a 20 ms buffer the capacity is 960 frames; at a padding of 480, a
        // request for 481 is refused.
        if (frames < 0 || frames > capacity() - backend_.padding_)
            return kClockedTooLarge;
        const size_t samples = static_cast<size_t>(frames) * static_cast<size_t>(channels());
        // The staging buffer only grows, and its old samples are not cleared, so the caller has to
        // fill what it asked for or release it as silent.
        if (backend_.renderStaging_.size() < samples)
            backend_.renderStaging_.resize(samples);
        *data = backend_.renderStaging_.data();
        return 0;
    }
    int releaseBuffer(int frames, bool silent) override
    {
        {
            std::lock_guard<std::mutex> lock(backend_.mutex_);
            if (frames < 0 || frames > capacity() - backend_.padding_)
                return kClockedTooLarge;
            backend_.padding_ += frames;
        }
        // Called without mutex_, so an override may use methods that lock it, such as periods.
        backend_.renderedSamples(backend_.renderStaging_.data(), frames, channels(), silent);
        return 0;
    }

private:
    int capacity() const
    {
        return backend_.endpoints_.render.sampleRate * backend_.endpoints_.renderBufferMs / 1000;
    }
    int channels() const { return std::max(1, backend_.endpoints_.render.channels); }

    ClockedAudioBackend& backend_;
};

ClockedAudioBackend::ClockedAudioBackend(const Endpoints& endpoints)
    : endpoints_(endpoints)
{
}

ClockedAudioBackend::~ClockedAudioBackend() = default;

int ClockedAudioBackend::openCapture(const QString&, std::unique_ptr<AudioCaptureEndpoint>* endpoint)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++captureOpens_;
    }
    *endpoint = std::make_unique<Capture>(*this);
    return 0;
}

int ClockedAudioBackend::openRender(const QString&, std::unique_ptr<AudioRenderEndpoint>* endpoint)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++renderOpens_;
    }
    *endpoint = std::make_unique<Render>(*this);
    return 0;
}

void ClockedAudioBackend::waitForEndpoints(int timeoutMs)
{
    // mutex_ is not held while waiting, so the endpoints stay usable during the sleep.
    const int ended = waitForPeriods(timeoutMs);
    if (ended > 0)
        advance(ended);
}

void ClockedAudioBackend::wake()
{
    std::lock_guard<std::mutex> lock(wakeMutex_);
    // The flag stays set until a sleep consumes it, so a wake that comes before the wait is not
    // lost.
    woken_ = true;
    wakeCondition_.notify_all();
}

void ClockedAudioBackend::advance(int periods)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int captureFrames = framesPerPeriod(endpoints_.capture);
    const int captureChannels = std::max(1, endpoints_.capture.channels);
    for (int i = 0; i < periods; ++i) {
        ++periods_;
        if (captureRunning_) {
            std::vector<float> packet(static_cast<size_t>(captureFrames) * static_cast<size_t>(captureChannels));
            // This runs with mutex_ held, and the mutex is not recursive: an override must not
            // call periods, captureOpens or other methods that lock it. The last argument is the
            // number of the packet's first frame, counted over running periods and not restarted
            // by start.
            captureSamples(packet.data(), captureFrames, captureChannels, capturedFrames_);
            capturedFrames_ += captureFrames;
            packets_.push_back(std::move(packet));
            // Dropping from the front keeps the newest packets for a reader that comes late.
            if (packets_.size() > kClockedMaxPackets)
                packets_.pop_front();
        }
        // The floor of 0 covers an underrun: 300 frames left minus 480 played gives 0.
        if (renderRunning_)
            padding_ = std::max(0, padding_ - framesPerPeriod(endpoints_.render));
    }
}

void ClockedAudioBackend::captureSamples(float* interleaved, int frames, int channels, long long)
{
    std::fill(interleaved, interleaved + static_cast<size_t>(frames) * static_cast<size_t>(channels), 0.0f);
}

void ClockedAudioBackend::renderedSamples(const float*, int, int, bool) {}

int ClockedAudioBackend::captureOpens() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return captureOpens_;
}

int ClockedAudioBackend::renderOpens() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return renderOpens_;
}

bool ClockedAudioBackend::isCaptureOpen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // True between start and stop of a capture endpoint; openCapture alone does not change it.
    return captureRunning_;
}

long long ClockedAudioBackend::periods() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return periods_;
}

// An empty clock is replaced by the steady clock in nanoseconds. startNs_ calls clock_, so clock_
// must be initialised before it, which depends on their order in the class.
SilentAudioBackend::SilentAudioBackend(Clock clock)
    : ClockedAudioBackend(Endpoints{})
    , clock_(clock ? std::move(clock) : Clock([] {
        using namespace std::chrono;
        return static_cast<long long>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
    }))
    , startNs_(clock_())
{
}

int SilentAudioBackend::waitForPeriods(int timeoutMs)
{
    constexpr long long period = kClockedPeriodMs * 1000000LL;
    long long now = clock_();
    // Counting from the start instead of the last wake-up keeps late wake-ups from adding up. With
    // 35 ms elapsed and 1 period done, 3 - 1 = 2 are due.
    long long due = (now - startNs_) / period - periodsDone_;
    if (due <= 0) {
        // Sleeps on the steady clock for what is left of the period on ours.
        const long long left = std::min(startNs_ + (periodsDone_ + 1) * period - now, timeoutMs * 1000000LL);
        std::unique_lock<std::mutex> lock(wakeMutex_);
        // The sleep ends at the next period, at the timeout or on a wake, whichever comes first. A
        // negative remainder becomes 0.
        wakeCondition_.wait_for(lock, std::chrono::nanoseconds(std::max(left, 0LL)), [this] { return woken_; });
        woken_ = false;
        lock.unlock();
        now = clock_();
        due = (now - startNs_) / period - periodsDone_;
    }
    // After an early wake or a short timeout no period has ended, and waitForEndpoints then skips
    // advance.
    if (due <= 0)
        return 0;
    // After a long pause (the device stopped) the clock starts over.
    if (due > 50) {
        // With 1000 periods elapsed and 200 done, the count jumps to 999 and a single period is
        // reported, so the backlog is not played out in one burst.
        periodsDone_ = (now - startNs_) / period - 1;
        due = 1;
    }
    periodsDone_ += due;
    return static_cast<int>(due);
}

}  // namespace CoreApi
