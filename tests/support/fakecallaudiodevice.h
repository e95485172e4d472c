/*
 * Stands in for the sound hardware: the audio processing calls do nothing, and the control calls
 * leave their last value in public atomics. A call's processor and player go through the base
 * class, so its install rules apply unless refuse is set. The atomics let a test read the values
 * while another thread drives the device.
 */
#pragma once

// An audio device that keeps what a call does with it: the installed
// objects (through the real install rules), activity, mute and loudspeaker;
// it can be told to refuse a call's objects. Header-only.

#include "core/rtaudio/audioinputoutputinterface.h"

#include <atomic>

class FakeCallAudioDevice : public AudioInputOutputInterface
{
public:
    bool setInputProcessorAndPlayer(const std::shared_ptr<AudioInputProcessorInterface>& processor,
                                    const ProcessorReplaced& onProcessorReplaced,
                                    const std::shared_ptr<AudioPlayerInterface>& player,
                                    const PlayerReplaced& onPlayerReplaced) override
    {
        // Refused attempts count as well. A refusal returns before the base class is reached, so
        // the objects installed earlier stay in place.
        ++attachRequests;
        if (refuse)
            return false;
        return AudioInputOutputInterface::setInputProcessorAndPlayer(processor, onProcessorReplaced, player,
                                                                      onPlayerReplaced);
    }
    void setActive(bool on, bool call) override
    {
        active = on;
        forCall = call;
        // Counted last, so a test that waits for the count to rise then finds active and forCall
        // already set by that call. Switching off counts too.
        ++activations;
    }
    bool isActive() override { return active; }
    // Any value but 0 mutes, including negative ones.
    void setMicrophoneMute(int on) override { mute = on != 0; }
    void setLoudSpeaker(bool on) override { loudspeaker = on; }
    void setTmpMuteMode(bool) override {}
    bool hasPlatformFeature(int) override { return false; }
    void setEchoCancellation(bool, int, bool, bool) override {}
    void setGainControl(bool, int16_t, int16_t, bool) override {}
    void setNoiseSuppression(bool) override {}
    int ioDelayBytes() override { return 0; }
    void writeFarEnd16(const void*, int) override {}
    void writeFarEndFloat(const void*, int) override {}
    void processCapture16(const int16_t*, int16_t*) override {}
    void processCaptureFloat(const float*, float*) override {}

    std::atomic<bool> refuse{false};
    std::atomic<int> attachRequests{0};
    std::atomic<int> activations{0};
    std::atomic<bool> active{false};
    std::atomic<bool> forCall{false};
    std::atomic<bool> mute{false};
    std::atomic<bool> loudspeaker{false};
};
