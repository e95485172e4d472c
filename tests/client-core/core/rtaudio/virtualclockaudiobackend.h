#pragma once

#include "core/rtaudio/clockedaudiobackend.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

// Endpoints on a virtual clock: each wait of the device thread is one 10 ms
// period, until the clock reaches the limit the test set (or the backend is
// stalled); there a wait blocks until its time-out or a wake.
class VirtualClockAudioBackend : public CoreApi::ClockedAudioBackend
{
public:
    explicit VirtualClockAudioBackend(const Endpoints& endpoints)
        : ClockedAudioBackend(endpoints)
    {
    }

    // Sample of channel `channel` at capture frame `frame`.
    std::function<float(long long frame, int channel)> microphone = [](long long, int) { return 0.0f; };

    void runUntil(long long virtualMs)
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        limitMs_ = virtualMs;
        wakeCondition_.notify_all();
    }
    long long virtualMs() const
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        return virtualMs_;
    }
    // The device thread waits at the limit: everything before it is done.
    bool isIdleAtLimit() const
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        return idleAtLimit_;
    }

    struct Rendered {
        std::vector<float> samples;  // interleaved, silent releases included as zeros
        std::vector<bool> silent;    // one flag per frame
        int releases = 0;
        int silentReleases = 0;
    };
    Rendered rendered() const
    {
        std::lock_guard<std::mutex> lock(renderMutex_);
        return rendered_;
    }

protected:
    int waitForPeriods(int timeoutMs) override
    {
        std::unique_lock<std::mutex> lock(wakeMutex_);
        if (virtualMs_ < limitMs_) {
            virtualMs_ += 10;
            return 1;
        }
        idleAtLimit_ = true;
        wakeCondition_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return woken_ || virtualMs_ < limitMs_; });
        idleAtLimit_ = false;
        woken_ = false;
        return 0;
    }

    void captureSamples(float* interleaved, int frames, int channels, long long firstFrame) override
    {
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[i * channels + c] = microphone(firstFrame + i, c);
    }

    void renderedSamples(const float* interleaved, int frames, int channels, bool silent) override
    {
        std::lock_guard<std::mutex> lock(renderMutex_);
        ++rendered_.releases;
        if (silent)
            ++rendered_.silentReleases;
        for (int i = 0; i < frames; ++i) {
            rendered_.silent.push_back(silent);
            for (int c = 0; c < channels; ++c)
                rendered_.samples.push_back(silent ? 0.0f : interleaved[i * channels + c]);
        }
    }

private:
    long long virtualMs_ = 0;
    long long limitMs_ = 0;
    bool idleAtLimit_ = false;
    mutable std::mutex renderMutex_;
    Rendered rendered_;
};
