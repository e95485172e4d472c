#pragma once

#include "core/rtaudio/audiopacketcipher.h"

#include <functional>
#include <memory>

class AudioPlayerInterface;

// What a group call needs of its player: the device-facing player, every
// member stream paused or resumed at once, and the receive cipher the player
// owns once it is set. The group player of the audio engine stands behind it.
class GroupCallPlayer
{
public:
    virtual ~GroupCallPlayer() = default;
    virtual std::shared_ptr<AudioPlayerInterface> audioPlayer() = 0;
    virtual void pauseAll() = 0;
    virtual void resumeAll() = 0;
    // None until one is set.
    virtual AudioPacketCipher* receiveCipher() = 0;
    virtual void setReceiveCipher(std::unique_ptr<AudioPacketCipher> cipher) = 0;
};

// Makes the player of one group call; empty makes none (received audio is
// then dropped).
using GroupCallPlayerFactory = std::function<std::shared_ptr<GroupCallPlayer>()>;
