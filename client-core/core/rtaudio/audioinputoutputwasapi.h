#pragma once

#include "core/rtaudio/audioendpointbackend.h"
#include "core/rtaudio/audioiobase.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QString>

class ByteRingBuffer;
struct SpeexResamplerState_;

namespace CoreApi {

class AudioCaptureEndpoint;
class AudioEndpointBackend;
class AudioRenderEndpoint;
class RealtimeThreadScheduling;

// The audio device: a real-time thread that runs the default capture and
// render endpoints of a backend, converts between their formats and the
// engine's 16 kHz mono, hands 20 ms capture frames to the installed input
// processor and fills the render buffer from frames pulled from the
// installed player. The microphone is open only while an input processor is
// installed.
class AudioInputOutputWasapi : public AudioInputOutputBase
{
public:
    AudioInputOutputWasapi(std::shared_ptr<AudioEndpointBackend> backend,
                           std::shared_ptr<RealtimeThreadScheduling> scheduling);
    ~AudioInputOutputWasapi() override;

    // The device the core creates: the system's audio when it has
    // endpoints, a silent stand-in otherwise.
    static std::shared_ptr<AudioInputOutputInterface> create();
    // Test programs give the devices that create() makes from then on their
    // own endpoints (a tone for the microphone, a meter for the speaker).
    // Not reachable from any outside input.
    static void setBackendForTesting(std::shared_ptr<AudioEndpointBackend> backend);
    // The default devices the devices create() makes would find (a test's
    // backend answers for its own); any thread.
    static AudioDevicePresence devicePresence();

    void setActive(bool active, bool forCall) override;
    int ioDelayBytes() override;

    // Whether the device thread is running its loop (it may have ended on a
    // failure while the device stays active).
    bool isThreadRunning() const { return threadRunning_.load(); }

private:
    struct Capture;
    struct Render;

    void run();
    bool openCapture(Capture& capture);
    void closeCapture(Capture& capture);
    bool openRender(Render& render);
    // False when an endpoint call failed: the loop ends.
    bool drainCapture(Capture& capture);
    void appendCapture(const float* samples, int count);
    void takeCaptureFrames();
    bool fillRender(Render& render);
    void pullIntoRenderRing(Render& render, AudioPlayerInterface& player);

    const std::shared_ptr<AudioEndpointBackend> backend_;
    const std::shared_ptr<RealtimeThreadScheduling> scheduling_;
    std::mutex activeMutex_;
    std::atomic<bool> running_{false};
    std::atomic<bool> threadRunning_{false};
    std::thread thread_;
    const QString inputEndpointId_;
    const QString outputEndpointId_;
    std::atomic<int64_t> captureLatency_{0};
    std::atomic<int64_t> renderLatency_{0};
    std::unique_ptr<ByteRingBuffer> renderRing_;
    std::unique_ptr<ByteRingBuffer> captureRing_;
    std::unique_ptr<ByteRingBuffer> processedRing_;
};

}  // namespace CoreApi
