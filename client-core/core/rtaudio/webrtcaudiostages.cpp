/*
 * Wraps three stages of the WebRTC audio library, echo cancelling, noise suppression and gain
 * control, each behind its own handle. The constructor creates and configures them independently,
 * and a stage that fails leaves a null handle that its methods test, so the others keep working.
 * Blocks hold 160 samples in a single band. Far-end audio goes to bufferFarEnd before processEcho
 * handles the matching microphone block, and analyzeNoise comes before suppressNoise.
 */
#include "core/rtaudio/webrtcaudiostages.h"

#include "core/utils/dcheckmessage.h"

#include <algorithm>
#include <cstddef>

// The legacy functions of the library as it exports them (version 0.3 ABI).
extern "C" {
// Passed by value into the library, so field order and types must match its own definition
// exactly; the same holds for WebRtcAgcConfig.
struct WebRtcAecConfig {
    int16_t nlpMode;
    int16_t skewMode;
    int16_t metricsMode;
    int delayLogging;
};
struct WebRtcAgcConfig {
    int16_t targetLevelDbfs;
    int16_t compressionGaindB;
    uint8_t limiterEnable;
};
struct AecCore;
struct NsHandleT;

void* WebRtcAec_Create();
void WebRtcAec_Free(void* aecInst);
int32_t WebRtcAec_Init(void* aecInst, int32_t sampFreq, int32_t scSampFreq);
int32_t WebRtcAec_BufferFarend(void* aecInst, const float* farend, size_t nrOfSamples);
int32_t WebRtcAec_Process(void* aecInst, const float* const* nearend, size_t numBands, float* const* out,
                          size_t nrOfSamples, int16_t msInSndCardBuf, int32_t skew);
int WebRtcAec_set_config(void* handle, WebRtcAecConfig config);
int WebRtcAec_GetDelayMetrics(void* handle, int* median, int* std, float* fractionPoorDelays);
AecCore* WebRtcAec_aec_core(void* handle);
void WebRtcAec_enable_delay_agnostic(AecCore* self, int enable);
void WebRtcAec_enable_extended_filter(AecCore* self, int enable);

NsHandleT* WebRtcNs_Create();
void WebRtcNs_Free(NsHandleT* nsInst);
int WebRtcNs_Init(NsHandleT* nsInst, uint32_t fs);
void WebRtcNs_Analyze(NsHandleT* nsInst, const float* spframe);
void WebRtcNs_Process(NsHandleT* nsInst, const float* const* spframe, size_t numBands, float* const* outframe);

void* WebRtcAgc_Create();
void WebRtcAgc_Free(void* agcInst);
int WebRtcAgc_Init(void* agcInst, int32_t minLevel, int32_t maxLevel, int16_t agcMode, uint32_t fs);
int WebRtcAgc_set_config(void* agcInst, WebRtcAgcConfig config);
int WebRtcAgc_VirtualMic(void* agcInst, int16_t* const* inMic, size_t numBands, size_t samples, int32_t micLevelIn,
                         int32_t* micLevelOut);
int WebRtcAgc_Process(void* agcInst, const int16_t* const* inNear, size_t numBands, size_t samples,
                      int16_t* const* out, int32_t inMicLevel, int32_t* outMicLevel, int16_t echo,
                      uint8_t* saturationWarning);
}

namespace CoreApi {

namespace {

constexpr int kStageRate = 16000;
// Ten milliseconds at kStageRate: 160 / 16000 s. Every block pointer given to this class must
// cover that many samples.
constexpr size_t kStageBlock = 160;
constexpr int16_t kAecNlpModerate = 1;
constexpr int16_t kAgcModeAdaptiveDigital = 2;

NsHandleT* asNoiseSuppressor(void* handle) { return static_cast<NsHandleT*>(handle); }

}  // namespace

WebRtcAudioStages::WebRtcAudioStages()
{
    echoCanceller_ = WebRtcAec_Create();
    if (!echoCanceller_ || WebRtcAec_Init(echoCanceller_, kStageRate, kStageRate) != 0) {
        DCHECK(false) << "Can not initialize webrtc";
        if (echoCanceller_)
            WebRtcAec_Free(echoCanceller_);
        echoCanceller_ = nullptr;
    }
    // Runs even after a failed creation; the method returns at once on the null handle.
    configureEchoCanceller(kAecNlpModerate, true, true);

    NsHandleT* suppressor = WebRtcNs_Create();
    // A failure here raises no assertion, unlike the other two stages; the handle just stays null.
    if (suppressor && WebRtcNs_Init(suppressor, kStageRate) != 0) {
        WebRtcNs_Free(suppressor);
        suppressor = nullptr;
    }
    noiseSuppressor_ = suppressor;

    gainControl_ = WebRtcAgc_Create();
    if (!gainControl_ || WebRtcAgc_Init(gainControl_, 0, 255, kAgcModeAdaptiveDigital, kStageRate) != 0) {
        DCHECK(false) << "Can not initialize webrtc";
        if (gainControl_)
            WebRtcAgc_Free(gainControl_);
        gainControl_ = nullptr;
    } else {
        // Target level 3, compression gain 9 dB, limiter on, until configureGainControl replaces
        // them.
        const WebRtcAgcConfig config{3, 9, 1};
        DCHECK(WebRtcAgc_set_config(gainControl_, config) == 0) << "Can not set webrtc config";
    }
}

WebRtcAudioStages::~WebRtcAudioStages()
{
    if (echoCanceller_)
        WebRtcAec_Free(echoCanceller_);
    if (noiseSuppressor_)
        WebRtcNs_Free(asNoiseSuppressor(noiseSuppressor_));
    if (gainControl_)
        WebRtcAgc_Free(gainControl_);
}

void WebRtcAudioStages::configureEchoCanceller(int nlpMode, bool delayAgnostic, bool extendedFilter)
{
    if (!echoCanceller_)
        return;
    // Skew and metrics stay off; delay logging is on because WebRtcAec_GetDelayMetrics fails
    // without it.
    const WebRtcAecConfig config{static_cast<int16_t>(nlpMode), 0, 0, 1};
    WebRtcAec_set_config(echoCanceller_, config);
    // The delay-agnostic and extended-filter switches sit on the core, not in the config struct.
    AecCore* core = WebRtcAec_aec_core(echoCanceller_);
    if (!core)
        return;
    WebRtcAec_enable_delay_agnostic(core, delayAgnostic ? 1 : 0);
    WebRtcAec_enable_extended_filter(core, extendedFilter ? 1 : 0);
}

void WebRtcAudioStages::configureGainControl(int16_t targetLevelDbfs, int16_t compressionGainDb, bool limiterOn)
{
    if (!gainControl_)
        return;
    const WebRtcAgcConfig config{targetLevelDbfs, compressionGainDb, static_cast<uint8_t>(limiterOn ? 1 : 0)};
    WebRtcAgc_set_config(gainControl_, config);
}

void WebRtcAudioStages::bufferFarEnd(const float* block)
{
    if (echoCanceller_)
        WebRtcAec_BufferFarend(echoCanceller_, block, kStageBlock);
}

void WebRtcAudioStages::processEcho(float* block, int soundCardDelayMs)
{
    if (!echoCanceller_)
        return;
    // The library takes an array of band pointers. With one band, the address of a single pointer
    // serves, and in and out aim at the same block, so the result replaces the input.
    const float* in = block;
    float* out = block;
    // The delay is narrowed to 16 bits, so it must stay within 32767 ms.
    WebRtcAec_Process(echoCanceller_, &in, 1, &out, kStageBlock, static_cast<int16_t>(soundCardDelayMs), 0);
}

bool WebRtcAudioStages::delayMetrics(int* median, int* deviation, float* fractionPoorDelays)
{
    // With no canceller the outputs are left unwritten, so read them only after true.
    return echoCanceller_ && WebRtcAec_GetDelayMetrics(echoCanceller_, median, deviation, fractionPoorDelays) == 0;
}

void WebRtcAudioStages::analyzeNoise(const float* block)
{
    if (noiseSuppressor_)
        WebRtcNs_Analyze(asNoiseSuppressor(noiseSuppressor_), block);
}

void WebRtcAudioStages::suppressNoise(float* block)
{
    if (!noiseSuppressor_)
        return;
    const float* in = block;
    float* out = block;
    WebRtcNs_Process(asNoiseSuppressor(noiseSuppressor_), &in, 1, &out);
}

// Without a gain control outputLevel is untouched; otherwise it is written even when the library
// refuses the block, holding inputLevel unless the library changed it.
bool WebRtcAudioStages::applyVirtualMicrophone(int16_t* block, int inputLevel, int* outputLevel)
{
    if (!gainControl_)
        return false;
    int32_t level = inputLevel;
    const bool ok = WebRtcAgc_VirtualMic(gainControl_, &block, 1, kStageBlock, inputLevel, &level) == 0;
    *outputLevel = level;
    return ok;
}

// When the stage is missing or fails, the input is copied through so out still holds a full block.
// outputLevel is not written then, so the caller should set it beforehand.
void WebRtcAudioStages::controlGain(const int16_t* in, int16_t* out, int inputLevel, int* outputLevel)
{
    int32_t level = inputLevel;
    uint8_t saturation = 0;
    if (!gainControl_ || WebRtcAgc_Process(gainControl_, &in, 1, kStageBlock, &out, inputLevel, &level, 0, &saturation) != 0) {
        std::copy(in, in + kStageBlock, out);
        return;
    }
    *outputLevel = level;
}

}  // namespace CoreApi
