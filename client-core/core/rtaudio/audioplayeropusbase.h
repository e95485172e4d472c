#pragma once

#include "core/rtaudio/audioplayerinterface.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <cstdint>

// The common part of the call players: turns the 15-bit packet numbers of the
// wire into a growing sequence (the sender's packet number, also the one the
// packet is decrypted with), and pulled packets into 320 decoded samples,
// concealing short gaps and playing silence in long ones.
class AudioPlayerOpusBase : public QObject, public AudioPlayerInterface
{
public:
    static constexpr int DecodeBufferSamples = 960;

    AudioPlayerOpusBase();
    ~AudioPlayerOpusBase() override;

    // Device thread.
    const int16_t* pullFrame(int samples, bool* finished) override;
    // Network thread: sizes of 0 or less and numbers outside 0..32767 are
    // dropped.
    void pushPacket(const char* data, int size, int number) override;
    void setTmpMuteMode(bool mute) override;
    int currentBitrate() override { return currentBitrate_.load(); }

    virtual void storePacket(const char* data, int size, int sequence) = 0;
    // True with a packet to decode.
    virtual bool nextPacket(QByteArray* packet) = 0;
    // A null packet asks for loss concealment.
    virtual bool decodePacket(const char* data, int size, int16_t* out, int maxSamples) = 0;

protected:
    // The sequence reconstruction and counters back to their start.
    void resetBase();

private:
    // Network thread.
    int cycles_ = 0;
    bool wrapArmed_ = false;
    int highZoneCount_ = 0;
    uint16_t lastNumber_ = 0;
    int lastSequence_ = 0;
    std::atomic<bool> tmpMute_{false};
    std::atomic<int> currentBitrate_{0};
    // Device thread (reset from the call's thread).
    std::atomic<int> consecutiveMisses_{0};
    int16_t decodeBuffer_[DecodeBufferSamples] = {};
};
