#pragma once

#include <atomic>
#include <cstdint>

// What the audio device hands captured audio to: the call encoder (a priority
// object) or the voice recorder. Called on the device thread.
class AudioInputProcessorInterface
{
public:
    explicit AudioInputProcessorInterface(bool priority)
        : priority_(priority)
    {
    }
    virtual ~AudioInputProcessorInterface() = default;

    virtual void processFrame(const int16_t* samples, int count) = 0;
    // The device calls this with 320 samples (20 ms at 16 kHz) in [-1, 1].
    virtual void processFrameFloat(const float* samples, int count) = 0;
    virtual void setMute(bool mute) { muted_.store(mute, std::memory_order_relaxed); }
    virtual void reset() = 0;
    virtual int currentBitrate() = 0;
    virtual void setLossPercent(int percent) = 0;
    virtual bool isPriority() const { return priority_; }

    bool isMuted() const { return muted_.load(std::memory_order_relaxed); }

private:
    // Set from the caller's thread, read on the device thread.
    std::atomic<bool> muted_{false};
    const bool priority_;
};
