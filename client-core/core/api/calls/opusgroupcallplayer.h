#pragma once

#include "core/api/calls/groupcallplayer.h"
#include "core/rtaudio/jitterbuffer.h"

#include <atomic>
#include <memory>

class AudioPlayerOpusGroup;

// A group call's player over the audio engine's group player. The engine
// owns the cipher once set; the pointer kept here stays valid until the
// next setReceiveCipher, which only the group call's thread calls.
class OpusGroupCallPlayer : public GroupCallPlayer
{
public:
    explicit OpusGroupCallPlayer(JitterBuffer::Clock clock = {});
    ~OpusGroupCallPlayer() override;

    std::shared_ptr<AudioPlayerInterface> audioPlayer() override;
    void pauseAll() override;
    void resumeAll() override;
    AudioPacketCipher* receiveCipher() override;
    void setReceiveCipher(std::unique_ptr<AudioPacketCipher> cipher) override;

    // The factory the group call API takes.
    static GroupCallPlayerFactory factory();

private:
    std::shared_ptr<AudioPlayerOpusGroup> player_;
    std::atomic<AudioPacketCipher*> cipher_{nullptr};
};
