#pragma once

#include "core/rtaudio/audiopacketcipher.h"
#include "core/rtaudio/audioplayeropusbase.h"
#include "core/rtaudio/jitterbuffer.h"

#include <bitset>
#include <memory>

struct OpusDecoder;

// The player of a one-to-one call: decrypts each packet with its sequence,
// keeps it in the jitter buffer and decodes what the buffer hands out.
class AudioPlayerOpusDirect : public AudioPlayerOpusBase
{
public:
    // As large as the encoder's packets.
    static constexpr int SlotBytes = 256;

    AudioPlayerOpusDirect(AudioPacketCipherFactory cipherFactory, JitterBuffer::Clock clock = {});
    ~AudioPlayerOpusDirect() override;

    void reset() override;
    void setHighLatencyMode(bool enabled) override;
    int bufferLevel() override;
    int targetLevel() override;
    int lossCount() override;

    void storePacket(const char* data, int size, int sequence) override;
    bool nextPacket(QByteArray* packet) override;
    bool decodePacket(const char* data, int size, int16_t* out, int maxSamples) override;

    // Initialised by the call context for the receiving direction.
    AudioPacketCipher& receiveCipher() { return *cipher_; }
    JitterBuffer& jitterBuffer() { return jitter_; }

private:
    static constexpr int LossRecordBits = 512;

    const std::unique_ptr<AudioPacketCipher> cipher_;
    OpusDecoder* decoder_ = nullptr;
    JitterBuffer jitter_;
    std::bitset<LossRecordBits> lossRecord_;
    int lossPosition_ = 0;
    std::atomic<int> lossCount_{0};
};
