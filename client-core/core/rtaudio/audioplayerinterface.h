#pragma once

#include <cstdint>

// What the audio device pulls loudspeaker audio from: a call player (a
// priority object) or the voice-message player. pullFrame is called on the
// device thread.
class AudioPlayerInterface
{
public:
    explicit AudioPlayerInterface(bool priority)
        : priority_(priority)
    {
    }
    virtual ~AudioPlayerInterface() = default;

    // That many 16-bit samples, valid until the next call; the device asks
    // for 320.
    virtual const int16_t* pullFrame(int samples, bool* finished) = 0;
    // A received call packet with its 15-bit packet number.
    virtual void pushPacket(const char* data, int size, int number) = 0;
    virtual void reset() = 0;
    virtual void setHighLatencyMode(bool enabled) = 0;
    virtual int bufferLevel() = 0;
    virtual int targetLevel() = 0;
    virtual int currentBitrate() = 0;
    virtual int lossCount() = 0;
    virtual void setTmpMuteMode(bool mute) = 0;
    virtual bool isPriority() const { return priority_; }

private:
    const bool priority_;
};
