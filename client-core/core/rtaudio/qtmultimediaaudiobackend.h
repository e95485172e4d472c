#pragma once

#include "core/rtaudio/audioendpointbackend.h"

#include <atomic>
#include <memory>

namespace CoreApi {

// The system's default microphone and loudspeaker through Qt Multimedia, as
// 32-bit float streams. Its Qt objects are made and used on the device thread.
class QtMultimediaAudioBackend : public AudioEndpointBackend
{
public:
    // Null when the system offers no default input or output device.
    static std::shared_ptr<QtMultimediaAudioBackend> createIfAvailable();
    // Whether the system has a default microphone and speaker.
    static AudioDevicePresence defaultDevicePresence();

    int openCapture(const QString& id, std::unique_ptr<AudioCaptureEndpoint>* endpoint) override;
    int openRender(const QString& id, std::unique_ptr<AudioRenderEndpoint>* endpoint) override;
    void waitForEndpoints(int timeoutMs) override;
    void wake() override;

private:
    class Capture;
    class Render;

    QtMultimediaAudioBackend() = default;

    std::atomic<bool> woken_{false};
    // Only the device thread touches these.
    Capture* capture_ = nullptr;
    Render* render_ = nullptr;
};

}  // namespace CoreApi
