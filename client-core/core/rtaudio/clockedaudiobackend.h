#pragma once

#include "core/rtaudio/audioendpointbackend.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace CoreApi {

// Endpoints paced by a clock of 10 ms periods: each period queues one packet
// of capture and plays one period's worth of what was submitted. Subclasses
// give the clock and, if they like, what the microphone hears and what
// becomes of the played audio.
class ClockedAudioBackend : public AudioEndpointBackend
{
public:
    struct Endpoints {
        AudioEndpointFormat capture;
        AudioEndpointFormat render;
        int renderBufferMs = 20;
        // In 100 ns units.
        int64_t captureLatency = 0;
        int64_t renderLatency = 0;
    };

    explicit ClockedAudioBackend(const Endpoints& endpoints);
    ~ClockedAudioBackend() override;

    int openCapture(const QString& id, std::unique_ptr<AudioCaptureEndpoint>* endpoint) override;
    int openRender(const QString& id, std::unique_ptr<AudioRenderEndpoint>* endpoint) override;
    void waitForEndpoints(int timeoutMs) override;
    void wake() override;

    int captureOpens() const;
    int renderOpens() const;
    bool isCaptureOpen() const;
    long long periods() const;

protected:
    // Blocks until a period ends, the time-out passes or wake() is called;
    // the periods that ended. Called without the state lock held.
    virtual int waitForPeriods(int timeoutMs) = 0;
    // Interleaved capture frames, numbered from the stream's start.
    virtual void captureSamples(float* interleaved, int frames, int channels, long long firstFrame);
    // What the device submitted (silent: released as silence).
    virtual void renderedSamples(const float* interleaved, int frames, int channels, bool silent);

    // For waitForPeriods: wake() sets the flag and notifies.
    mutable std::mutex wakeMutex_;
    std::condition_variable wakeCondition_;
    bool woken_ = false;

private:
    class Capture;
    class Render;
    friend class Capture;
    friend class Render;

    void advance(int periods);

    const Endpoints endpoints_;
    mutable std::mutex mutex_;
    int captureOpens_ = 0;
    int renderOpens_ = 0;
    bool captureRunning_ = false;
    bool renderRunning_ = false;
    long long periods_ = 0;
    long long capturedFrames_ = 0;
    std::deque<std::vector<float>> packets_;
    std::vector<float> heldPacket_;
    int padding_ = 0;
    std::vector<float> renderStaging_;
};

// No audio hardware: a 16 kHz mono microphone that hears silence and a
// loudspeaker that plays into nothing, both on a monotonic clock (the real
// one unless a test gives its own).
class SilentAudioBackend : public ClockedAudioBackend
{
public:
    // Nanoseconds of a monotonic clock.
    using Clock = std::function<long long()>;

    explicit SilentAudioBackend(Clock clock = {});

protected:
    int waitForPeriods(int timeoutMs) override;

private:
    const Clock clock_;
    // The clock counts periods from the backend's creation.
    long long startNs_ = 0;
    long long periodsDone_ = 0;
};

}  // namespace CoreApi
