#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace CoreApi {

// The shared-mode format of an endpoint: samples are interleaved.
struct AudioEndpointFormat {
    int sampleRate = 16000;
    int channels = 1;
    int bitsPerSample = 32;
    bool ieeeFloat = true;
};

// The calls of the device thread on a microphone stream. Every int result is
// the backend's error code, 0 on success; a period is about 10 ms.
class AudioCaptureEndpoint
{
public:
    virtual ~AudioCaptureEndpoint() = default;
    virtual int mixFormat(AudioEndpointFormat* format) = 0;
    virtual int initialize(const AudioEndpointFormat& format) = 0;
    // In 100 ns units.
    virtual int64_t streamLatency() = 0;
    virtual int start() = 0;
    virtual void stop() = 0;
    // Frames in the next captured packet, 0 when none waits.
    virtual int nextPacketFrames(int* frames) = 0;
    // The next packet: float samples, `frames` frames of all channels.
    virtual int getBuffer(const float** data, int* frames) = 0;
    virtual int releaseBuffer(int frames) = 0;
};

// The calls of the device thread on a loudspeaker stream.
class AudioRenderEndpoint
{
public:
    virtual ~AudioRenderEndpoint() = default;
    virtual int mixFormat(AudioEndpointFormat* format) = 0;
    virtual int initialize(const AudioEndpointFormat& format) = 0;
    virtual int64_t streamLatency() = 0;
    virtual int bufferFrames(int* frames) = 0;
    virtual int start() = 0;
    virtual void stop() = 0;
    // Frames submitted and not yet played.
    virtual int currentPadding(int* frames) = 0;
    // Room for `frames` frames of all channels, to fill and release.
    virtual int getBuffer(int frames, float** data) = 0;
    // Submits the frames; silent: play silence instead of the buffer.
    virtual int releaseBuffer(int frames, bool silent) = 0;
};

// Which default devices a machine has: without a microphone a call or a
// recording would go on over silence, without a speaker nothing is heard.
struct AudioDevicePresence {
    bool input = true;
    bool output = true;
};

// Where the device thread's endpoints come from: the system's audio, a silent
// stand-in without hardware, or a test's scripted one.
class AudioEndpointBackend
{
public:
    virtual ~AudioEndpointBackend() = default;
    // The devices behind the endpoints (a test's stand in for real ones).
    virtual AudioDevicePresence presence() const { return {}; }
    // An empty identifier opens the default endpoint.
    virtual int openCapture(const QString& id, std::unique_ptr<AudioCaptureEndpoint>* endpoint) = 0;
    virtual int openRender(const QString& id, std::unique_ptr<AudioRenderEndpoint>* endpoint) = 0;
    // Blocks until an open endpoint has a packet or room, at most timeoutMs.
    virtual void waitForEndpoints(int timeoutMs) = 0;
    // Ends a wait at once (or the next one, if none is under way); any thread.
    virtual void wake() = 0;
};

}  // namespace CoreApi
