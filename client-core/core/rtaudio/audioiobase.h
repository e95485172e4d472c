#pragma once

#include "core/rtaudio/audioinputoutputinterface.h"

#include <atomic>
#include <memory>
#include <mutex>

class AudioRingBuffer;

namespace CoreApi {

class WebRtcAudioStages;

// The platform-independent part of the audio device: the mute logic, the
// far-end signal and a capture stage of echo cancellation, noise suppression
// and gain control on 10 ms blocks. All stages start off; with none on, a
// block passes through without a lock.
class AudioInputOutputBase : public AudioInputOutputInterface
{
public:
    static constexpr int FarEndBufferBytes = 25600;

    AudioInputOutputBase();
    ~AudioInputOutputBase() override;

    void setActive(bool active, bool forCall) override;
    bool isActive() override;
    void setMicrophoneMute(int mute) override;
    void setLoudSpeaker(bool enabled) override;
    void setTmpMuteMode(bool mute) override;
    bool hasPlatformFeature(int feature) override;
    void setEchoCancellation(bool enable, int nlpMode, bool delayAgnostic, bool extendedFilter) override;
    void setGainControl(bool enable, int16_t targetLevelDbfs, int16_t compressionGainDb, bool limiterOff) override;
    void setNoiseSuppression(bool enable) override;
    int ioDelayBytes() override;
    void writeFarEnd16(const void* data, int bytes) override;
    void writeFarEndFloat(const void* data, int bytes) override;
    void processCapture16(const int16_t* in, int16_t* out) override;
    void processCaptureFloat(const float* in, float* out) override;

    int microphoneMute() const { return microphoneMute_.load(); }
    // -1 until the echo canceller has reported a delay.
    int measuredEchoDelay() const { return measuredDelay_.load(); }
    bool isEchoCancellationOn() const { return echoCancellation_.load(std::memory_order_acquire); }
    bool isAnyProcessingOn() const { return anyStageOn_.load(std::memory_order_acquire); }
    int agcMicrophoneLevel() const { return agcMicLevel_.load(); }
    // Bytes waiting in the far-end buffer (0 before the first activation).
    int farEndFill() const;

protected:
    // Active in the base's own sense; the device thread keeps its own state.
    void setActiveFlag(bool active) { active_.store(active); }

private:
    void updateAnyStageOn();
    // Takes one block of far-end audio, on the 16-bit scale; false when the
    // buffer holds less.
    bool takeFarEndFloat(float* block);
    bool takeFarEnd16(float* block);
    // Runs the stages that are on over one block under the processing lock:
    // `farEnd` (null when none arrived) and `nearEnd` on the 16-bit scale.
    // True when gain control ran and left its result in `pcm`; otherwise the
    // result is `nearEnd` itself.
    bool runStages(const float* farEnd, float* nearEnd, bool sixteenBitPath, int16_t* pcm);

    std::atomic<int> measuredDelay_{-1};
    std::atomic<bool> active_{false};
    std::atomic<bool> forCall_{false};
    std::unique_ptr<AudioRingBuffer> farEnd_;
    std::atomic<bool> echoCancellation_{false};
    std::atomic<bool> gainControl_{false};
    std::atomic<bool> noiseSuppression_{false};
    std::atomic<bool> anyStageOn_{false};
    std::atomic<int> microphoneMute_{0};
    int nlpMode_ = 1;
    int optionBits_ = 0;
    int savedMute_ = 0;
    std::mutex processingMutex_;
    std::unique_ptr<WebRtcAudioStages> stages_;
    std::atomic<int> agcMicLevel_{0};
    bool delayReported_ = false;
};

}  // namespace CoreApi
