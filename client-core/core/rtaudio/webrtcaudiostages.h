#pragma once

#include <cstdint>

namespace CoreApi {

// The echo canceller, noise suppressor and gain control of the legacy WebRTC
// audio processing library, on 16 kHz blocks of 160 samples. The only place
// that knows the library: it ships no headers for these functions.
class WebRtcAudioStages
{
public:
    // Creates and configures the three instances; failures are reported as
    // soft assertions and leave the stage unusable (its calls do nothing).
    WebRtcAudioStages();
    ~WebRtcAudioStages();
    WebRtcAudioStages(const WebRtcAudioStages&) = delete;
    WebRtcAudioStages& operator=(const WebRtcAudioStages&) = delete;

    void configureEchoCanceller(int nlpMode, bool delayAgnostic, bool extendedFilter);
    void configureGainControl(int16_t targetLevelDbfs, int16_t compressionGainDb, bool limiterOn);

    // Blocks on the 16-bit scale, processed in place.
    void bufferFarEnd(const float* block);
    void processEcho(float* block, int soundCardDelayMs);
    // The canceller's delay estimate; false while it has none to report.
    bool delayMetrics(int* median, int* deviation, float* fractionPoorDelays);
    void analyzeNoise(const float* block);
    void suppressNoise(float* block);
    // The virtual microphone; false when the library refused the block.
    bool applyVirtualMicrophone(int16_t* block, int inputLevel, int* outputLevel);
    void controlGain(const int16_t* in, int16_t* out, int inputLevel, int* outputLevel);

private:
    void* echoCanceller_ = nullptr;
    void* noiseSuppressor_ = nullptr;
    void* gainControl_ = nullptr;
};

}  // namespace CoreApi
