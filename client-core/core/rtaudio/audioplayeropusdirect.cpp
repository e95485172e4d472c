/*
 * Plays a single remote voice. storePacket decrypts a packet on the network thread and queues the
 * plain bytes in the jitter buffer; on the device thread nextPacket takes one out and decodePacket
 * turns it into samples. The loss window has no lock of its own, and lossCount reads only the
 * atomic total that nextPacket leaves behind.
 */
#include "core/rtaudio/audioplayeropusdirect.h"

#include "core/rtaudio/audiosamples.h"

#include <opus/opus.h>

AudioPlayerOpusDirect::AudioPlayerOpusDirect(AudioPacketCipherFactory cipherFactory, JitterBuffer::Clock clock)
    : cipher_(cipherFactory())
    , jitter_(SlotBytes, std::move(clock))
{
    int error = 0;
    decoder_ = opus_decoder_create(AudioFormat::SampleRate, 1, &error);
}

AudioPlayerOpusDirect::~AudioPlayerOpusDirect()
{
    if (decoder_)
        opus_decoder_destroy(decoder_);
}

void AudioPlayerOpusDirect::reset()
{
    resetBase();
    jitter_.reset();
    // A set bit stands for a pull without loss, so a full window matches the count of 0 below.
    lossRecord_.set();
    lossPosition_ = 0;
    lossCount_.store(0);
}

void AudioPlayerOpusDirect::setHighLatencyMode(bool enabled)
{
    jitter_.setHighLatency(enabled);
}

int AudioPlayerOpusDirect::bufferLevel()
{
    return jitter_.bufferLevel();
}

int AudioPlayerOpusDirect::targetLevel()
{
    return jitter_.targetLevel();
}

int AudioPlayerOpusDirect::lossCount()
{
    return lossCount_.load();
}

void AudioPlayerOpusDirect::storePacket(const char* data, int size, int sequence)
{
    // fromRawData does not copy, so the bytes need to live only until decrypt returns. An empty
    // result is never queued.
    const QByteArray plain = cipher_->decrypt(QByteArray::fromRawData(data, size), static_cast<quint32>(sequence));
    if (!plain.isEmpty())
        jitter_.push(plain.constData(), plain.size(), sequence);
}

bool AudioPlayerOpusDirect::nextPacket(QByteArray* packet)
{
    const JitterBuffer::PullResult result = jitter_.pull(packet);
    // The window covers the last 512 pulls: with 500 bits set, the count becomes 12.
    lossRecord_[static_cast<size_t>(lossPosition_)] = result == JitterBuffer::Packet || result == JitterBuffer::Hold;
    lossPosition_ = (lossPosition_ + 1) % LossRecordBits;
    lossCount_.store(static_cast<int>(LossRecordBits - lossRecord_.count()));
    return result == JitterBuffer::Packet;
}

bool AudioPlayerOpusDirect::decodePacket(const char* data, int size, int16_t* out, int maxSamples)
{
    if (!decoder_)
        return false;
    // Concealment makes as many samples as asked for: one frame.
    const int frameSize = data ? maxSamples : AudioFormat::FrameSamples;
    // Opus takes a null pointer with size 0 as a lost packet.
    return opus_decode(decoder_, reinterpret_cast<const unsigned char*>(data), data ? size : 0, out, frameSize, 0) >= 0;
}
