#include "core/rtaudio/audioiobase.h"

#include "core/rtaudio/audioringbuffer.h"
#include "core/rtaudio/audiosamples.h"
#include "core/rtaudio/webrtcaudiostages.h"
#include "core/utils/dcheckmessage.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

namespace CoreApi {

namespace {

constexpr int kOptionDelayAgnostic = 1;
constexpr int kOptionExtendedFilter = 2;
// The microphone level the gain control is told the device runs at.
constexpr int kAgcInputLevel = 230;
constexpr int kFloatPathSoundCardDelayMs = 20;
constexpr int kPcmPathSoundCardDelayMs = 30;
constexpr int kBlockFloatBytes = AudioFormat::BlockSamples * static_cast<int>(sizeof(float));
constexpr int kBlockPcmBytes = AudioFormat::BlockSamples * static_cast<int>(sizeof(int16_t));

}  // namespace

AudioInputOutputBase::AudioInputOutputBase()
    : optionBits_(kOptionDelayAgnostic | kOptionExtendedFilter)
    , stages_(std::make_unique<WebRtcAudioStages>())
{
}

AudioInputOutputBase::~AudioInputOutputBase() = default;

void AudioInputOutputBase::setActive(bool active, bool forCall)
{
    active_.store(active);
    forCall_.store(forCall);
    if (active)
        farEnd_ = std::make_unique<AudioRingBuffer>(FarEndBufferBytes, 0);
}

bool AudioInputOutputBase::isActive()
{
    return active_.load();
}

void AudioInputOutputBase::setMicrophoneMute(int mute)
{
    microphoneMute_.store(mute);
    setInstalledProcessorMute(mute != 0);
}

void AudioInputOutputBase::setLoudSpeaker(bool)
{
    qDebug() << "!!!! method setLoudSpeaker must be overloaded for your platform";
}

void AudioInputOutputBase::setTmpMuteMode(bool mute)
{
    qDebug() << Q_FUNC_INFO << mute;
    setInstalledPlayerTmpMuteMode(mute);
    if (mute) {
        savedMute_ = microphoneMute_.load();
        setMicrophoneMute(1);
    } else {
        setMicrophoneMute(savedMute_);
    }
}

bool AudioInputOutputBase::hasPlatformFeature(int)
{
    return false;
}

void AudioInputOutputBase::updateAnyStageOn()
{
    anyStageOn_.store(echoCancellation_.load() || gainControl_.load() || noiseSuppression_.load(),
                      std::memory_order_release);
}

void AudioInputOutputBase::setEchoCancellation(bool enable, int nlpMode, bool delayAgnostic, bool extendedFilter)
{
    std::lock_guard<std::mutex> lock(processingMutex_);
    echoCancellation_.store(enable);
    if (enable) {
        nlpMode_ = nlpMode;
        optionBits_ = (delayAgnostic ? kOptionDelayAgnostic : 0) | (extendedFilter ? kOptionExtendedFilter : 0);
        stages_->configureEchoCanceller(nlpMode, delayAgnostic, extendedFilter);
    }
    updateAnyStageOn();
}

void AudioInputOutputBase::setGainControl(bool enable, int16_t targetLevelDbfs, int16_t compressionGainDb,
                                          bool limiterOff)
{
    std::lock_guard<std::mutex> lock(processingMutex_);
    if (enable == gainControl_.load())
        return;
    gainControl_.store(enable);
    if (enable)
        stages_->configureGainControl(targetLevelDbfs, compressionGainDb, !limiterOff);
    updateAnyStageOn();
}

void AudioInputOutputBase::setNoiseSuppression(bool enable)
{
    std::lock_guard<std::mutex> lock(processingMutex_);
    if (enable == noiseSuppression_.load())
        return;
    noiseSuppression_.store(enable);
    updateAnyStageOn();
}

int AudioInputOutputBase::ioDelayBytes()
{
    return 1280;
}

int AudioInputOutputBase::farEndFill() const
{
    return farEnd_ ? farEnd_->fill() : 0;
}

void AudioInputOutputBase::writeFarEnd16(const void* data, int bytes)
{
    if (farEnd_)
        farEnd_->write(data, bytes);
}

void AudioInputOutputBase::writeFarEndFloat(const void* data, int bytes)
{
    if (farEnd_)
        farEnd_->write(data, bytes);
}

bool AudioInputOutputBase::takeFarEndFloat(float* block)
{
    if (!farEnd_ || !farEnd_->readInto(block, kBlockFloatBytes))
        return false;
    for (int i = 0; i < AudioFormat::BlockSamples; ++i)
        block[i] = unitToPcmScale(block[i]);
    return true;
}

bool AudioInputOutputBase::takeFarEnd16(float* block)
{
    int16_t pcm[AudioFormat::BlockSamples];
    if (!farEnd_ || !farEnd_->readInto(pcm, kBlockPcmBytes))
        return false;
    for (int i = 0; i < AudioFormat::BlockSamples; ++i)
        block[i] = pcm[i];
    return true;
}

bool AudioInputOutputBase::runStages(const float* farEnd, float* nearEnd, bool sixteenBitPath, int16_t* pcm)
{
    const bool echo = echoCancellation_.load();
    if (echo && farEnd)
        stages_->bufferFarEnd(farEnd);
    if (echo) {
        stages_->processEcho(nearEnd, sixteenBitPath ? kPcmPathSoundCardDelayMs : kFloatPathSoundCardDelayMs);
        int median = -1;
        int deviation = 0;
        float poor = 0.0f;
        if (stages_->delayMetrics(&median, &deviation, &poor)) {
            if (!sixteenBitPath) {
                measuredDelay_.store(median);
            } else if (!delayReported_ && median != -1) {
                delayReported_ = true;
                measuredDelay_.store(median);
                qDebug() << "delay measured" << median << deviation << poor;
            }
        }
    }
    if (noiseSuppression_.load()) {
        // The noise estimate comes from the block it then cleans.
        stages_->analyzeNoise(nearEnd);
        stages_->suppressNoise(nearEnd);
    }
    if (!gainControl_.load())
        return false;
    int16_t samples[AudioFormat::BlockSamples];
    for (int i = 0; i < AudioFormat::BlockSamples; ++i)
        samples[i] = pcmScaleToInt16(nearEnd[i]);
    int micLevel = agcMicLevel_.load();
    DCHECK(stages_->applyVirtualMicrophone(samples, kAgcInputLevel, &micLevel)) << "Can not init webrtc virtual mic";
    agcMicLevel_.store(micLevel);
    stages_->controlGain(samples, pcm, kAgcInputLevel, &micLevel);
    agcMicLevel_.store(micLevel);
    return true;
}

void AudioInputOutputBase::processCaptureFloat(const float* in, float* out)
{
    float farEnd[AudioFormat::BlockSamples];
    if (!anyStageOn_.load(std::memory_order_acquire)) {
        // Drained all the same, so it never holds stale audio.
        if (farEnd_)
            farEnd_->readInto(farEnd, kBlockFloatBytes);
        if (out != in)
            std::memmove(out, in, static_cast<size_t>(kBlockFloatBytes));
        return;
    }
    std::lock_guard<std::mutex> lock(processingMutex_);
    const bool haveFarEnd = takeFarEndFloat(farEnd);
    float nearEnd[AudioFormat::BlockSamples];
    for (int i = 0; i < AudioFormat::BlockSamples; ++i)
        nearEnd[i] = unitToPcmScale(in[i]);
    int16_t pcm[AudioFormat::BlockSamples];
    if (runStages(haveFarEnd ? farEnd : nullptr, nearEnd, false, pcm)) {
        for (int i = 0; i < AudioFormat::BlockSamples; ++i)
            out[i] = pcmScaleToUnit(pcm[i]);
    } else {
        for (int i = 0; i < AudioFormat::BlockSamples; ++i)
            out[i] = pcmScaleToUnit(nearEnd[i]);
    }
}

void AudioInputOutputBase::processCapture16(const int16_t* in, int16_t* out)
{
    float farEnd[AudioFormat::BlockSamples];
    if (!anyStageOn_.load(std::memory_order_acquire)) {
        int16_t drained[AudioFormat::BlockSamples];
        if (farEnd_)
            farEnd_->readInto(drained, kBlockPcmBytes);
        if (out != in)
            std::memmove(out, in, static_cast<size_t>(kBlockPcmBytes));
        return;
    }
    std::lock_guard<std::mutex> lock(processingMutex_);
    const bool haveFarEnd = takeFarEnd16(farEnd);
    float nearEnd[AudioFormat::BlockSamples];
    for (int i = 0; i < AudioFormat::BlockSamples; ++i)
        nearEnd[i] = in[i];
    if (!runStages(haveFarEnd ? farEnd : nullptr, nearEnd, true, out)) {
        for (int i = 0; i < AudioFormat::BlockSamples; ++i)
            out[i] = pcmScaleToInt16(nearEnd[i]);
    }
}

}  // namespace CoreApi
