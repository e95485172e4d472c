/*
 * Test doubles for the two ends of an audio device: a processor that records the captured float
 * frames and mute calls, and a player that makes its frames from a generator function. Recorded
 * lists are guarded by a mutex and read back as copies, so a test can look at them while another
 * thread drives the object. The generator and the player's stream position have no lock, so set
 * the generator before pulling starts and pull from one thread at a time.
 */
#pragma once

#include "core/rtaudio/audioinputprocessorinterface.h"
#include "core/rtaudio/audioplayerinterface.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

// An input processor that keeps what the device hands it.
class RecordingInputProcessor : public AudioInputProcessorInterface
{
public:
    explicit RecordingInputProcessor(bool priority)
        : AudioInputProcessorInterface(priority)
    {
    }

    void processFrame(const int16_t*, int) override {}
    // Samples are joined into one stream, and frameSizes_ keeps where each frame ended. The 16-bit
    // variant above records nothing.
    void processFrameFloat(const float* samples, int count) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frameSizes_.push_back(count);
        samples_.insert(samples_.end(), samples, samples + count);
    }
    // The base class is told first, so its own mute handling still takes place; repeated calls
    // with the same value are recorded too.
    void setMute(bool mute) override
    {
        AudioInputProcessorInterface::setMute(mute);
        std::lock_guard<std::mutex> lock(mutex_);
        muteCalls_.push_back(mute);
    }
    void reset() override {}
    int currentBitrate() override { return 0; }
    void setLossPercent(int) override {}

    std::vector<bool> muteCalls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return muteCalls_;
    }
    std::vector<int> frameSizes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return frameSizes_;
    }
    std::vector<float> samples()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return samples_;
    }
    int frameCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(frameSizes_.size());
    }

private:
    std::mutex mutex_;
    std::vector<bool> muteCalls_;
    std::vector<int> frameSizes_;
    std::vector<float> samples_;
};

// A player that hands out frames of a generator and records what it is told.
class ScriptedPlayer : public AudioPlayerInterface
{
public:
    explicit ScriptedPlayer(bool priority)
        : AudioPlayerInterface(priority)
    {
    }

    // Sample n of the whole stream (0-based); silence by default.
    std::function<int16_t(long long)> generator = [](long long) { return int16_t(0); };

    // Fills the frame from the running position: after a first pull of 320, the second asks the
    // generator for samples 320 to 639. The returned pointer is valid until the next pull, which
    // reuses the buffer. The stream never finishes, and `finished` may be null.
    const int16_t* pullFrame(int samples, bool* finished) override
    {
        frame_.resize(static_cast<size_t>(samples));
        for (int i = 0; i < samples; ++i)
            frame_[static_cast<size_t>(i)] = generator(position_ + i);
        position_ += samples;
        if (finished)
            *finished = false;
        // Counted after the frame is filled, so a count of n means n complete frames were
        // generated.
        pulls_.fetch_add(1);
        return frame_.data();
    }
    void pushPacket(const char*, int, int) override {}
    void reset() override {}
    void setHighLatencyMode(bool) override {}
    int bufferLevel() override { return 0; }
    int targetLevel() override { return 0; }
    int currentBitrate() override { return 0; }
    int lossCount() override { return 0; }
    // Only recorded; the generated samples are not silenced.
    void setTmpMuteMode(bool mute) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tmpMuteCalls_.push_back(mute);
    }

    int pulls() const { return pulls_.load(); }
    std::vector<bool> tmpMuteCalls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return tmpMuteCalls_;
    }

private:
    std::vector<int16_t> frame_;
    long long position_ = 0;
    std::atomic<int> pulls_{0};
    std::mutex mutex_;
    std::vector<bool> tmpMuteCalls_;
};
