#pragma once

#include "core/rtaudio/clockedaudiobackend.h"

// The machine's audio devices as a test says: a silent device behind them,
// present or not for the checks that look before they start.
class TestAudioDevicePresence : public CoreApi::SilentAudioBackend
{
public:
    TestAudioDevicePresence(bool input, bool output)
    {
        presence_.input = input;
        presence_.output = output;
    }
    CoreApi::AudioDevicePresence presence() const override { return presence_; }

private:
    CoreApi::AudioDevicePresence presence_;
};
