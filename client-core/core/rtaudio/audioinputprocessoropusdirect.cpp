/*
 * Turns 20 ms frames of 16 kHz mono into numbered Opus packets, encrypts them once a cipher exists
 * and passes them to the sender. Float frames are converted and then take the 16-bit path.
 * Encoder, cipher and sender each have their own mutex, and processFrame holds them one after
 * another, never two at once, so a setter on another thread waits for one stage only.
 */
#include "core/rtaudio/audioinputprocessoropusdirect.h"

#include "core/rtaudio/audiosamples.h"
#include "core/rtaudio/directconnectionsenderinterface.h"

#include <opus/opus.h>

#include <QRandomGenerator64>

#include <algorithm>
#include <utility>

namespace {
constexpr int kEncoderInitialBitrate = 40000;
constexpr int kEncoderLsbDepth = 16;
}  // namespace

// Passes true to the base, which makes this a priority object. If Opus gives no encoder the object
// still works, but processFrame drops each frame.
AudioInputProcessorOpusDirect::AudioInputProcessorOpusDirect(AudioPacketCipherFactory cipherFactory)
    : AudioInputProcessorInterface(true)
    , cipherFactory_(std::move(cipherFactory))
{
    int error = 0;
    encoder_ = opus_encoder_create(AudioFormat::SampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (!encoder_)
        return;
    opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(kEncoderInitialBitrate));
    opus_encoder_ctl(encoder_, OPUS_SET_BANDWIDTH(OPUS_AUTO));
    opus_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(complexity_));
    opus_encoder_ctl(encoder_, OPUS_SET_LSB_DEPTH(kEncoderLsbDepth));
    opus_encoder_ctl(encoder_, OPUS_SET_VBR(variableBitrate_));
    opus_encoder_ctl(encoder_, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(encoder_, OPUS_SET_EXPERT_FRAME_DURATION(OPUS_FRAMESIZE_20_MS));
}

AudioInputProcessorOpusDirect::~AudioInputProcessorOpusDirect()
{
    if (encoder_)
        opus_encoder_destroy(encoder_);
}

void AudioInputProcessorOpusDirect::processFrameFloat(const float* samples, int count)
{
    // Clamped first: beyond [-1, 1] the truncated product would not fit.
    int16_t pcm[AudioFormat::FrameSamples];
    // Reads a full 320 samples whatever count says. 1.0 becomes 32767 and 0.5 becomes 16383, the
    // fraction being cut off.
    for (int i = 0; i < AudioFormat::FrameSamples; ++i)
        pcm[i] = static_cast<int16_t>(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f);
    processFrame(pcm, count);
}

void AudioInputProcessorOpusDirect::processFrame(const int16_t* samples, int)
{
    static const int16_t silence[AudioFormat::FrameSamples] = {};
    unsigned char encoded[MaxPacketBytes];
    int size = -1;
    {
        std::lock_guard<std::mutex> lock(encoderMutex_);
        if (encoder_) {
            // Muting encodes silence instead of skipping the frame, so packets and their numbers
            // keep flowing.
            size = opus_encode(encoder_, isMuted() ? silence : samples, AudioFormat::FrameSamples, encoded,
                               MaxPacketBytes);
            // 50 packets a second times 8 bits: 100 bytes mean 40000 bit/s.
            if (size >= 0)
                currentBitrate_ = size * 400;
        }
    }
    if (size < 0)
        return;
    const quint32 number = packetNumber_.load();
    {
        QByteArray packet(reinterpret_cast<const char*>(encoded), size);
        {
            std::lock_guard<std::mutex> lock(cipherMutex_);
            if (cipher_)
                packet = cipher_->encrypt(packet, number);
        }
        // A cipher without its key yet gives nothing to send.
        std::lock_guard<std::mutex> lock(senderMutex_);
        if (sender_ && !packet.isEmpty()) {
            const int loss = lossPercent_.load();
            bool send = loss == 0;
            if (!send) {
                // Scales 32 random bits to 0..99, in 64 bits because the product needs them. With
                // a loss of 10, results 0 to 9 drop the packet; with 100 nothing is sent.
                const quint64 r = QRandomGenerator64::global()->generate() & 0xFFFFFFFFu;
                send = static_cast<int>((r * 100) >> 32) >= loss;
            }
            if (send)
                sender_->sendAudioPacket(packet, static_cast<int>(number));
        }
    }
    // Advances for unsent packets too, so a dropped one shows as a gap and its number is not used
    // again for the next frame.
    packetNumber_.store(number + 1);
}

void AudioInputProcessorOpusDirect::setSender(std::shared_ptr<DirectConnectionSenderInterface> sender)
{
    // Declared outside the lock so that the old sender, if this was its last owner, is destroyed
    // after the mutex is released.
    std::shared_ptr<DirectConnectionSenderInterface> previous;
    {
        std::lock_guard<std::mutex> lock(senderMutex_);
        previous = std::exchange(sender_, std::move(sender));
    }
}

// Encoder, bitrate setting, cipher and sender stay as they are.
void AudioInputProcessorOpusDirect::reset()
{
    // Back to 0 a group member would send the numbers every other member
    // began at, under the one group key.
    packetNumber_.store(firstNumber_.load());
    {
        std::lock_guard<std::mutex> lock(encoderMutex_);
        currentBitrate_ = 0;
    }
    setMute(false);
}

int AudioInputProcessorOpusDirect::currentBitrate()
{
    std::lock_guard<std::mutex> lock(encoderMutex_);
    return currentBitrate_;
}

// Simulates loss by dropping finished packets in processFrame; the encoder is not told.
void AudioInputProcessorOpusDirect::setLossPercent(int percent)
{
    lossPercent_.store(percent);
}

void AudioInputProcessorOpusDirect::setBitrate(int bitsPerSecond)
{
    std::lock_guard<std::mutex> lock(encoderMutex_);
    if (encoder_)
        opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(bitsPerSecond));
    bitrate_ = bitsPerSecond;
    // The last measurement belongs to the old setting, so 0 stands until the next packet.
    currentBitrate_ = 0;
}

AudioPacketCipher& AudioInputProcessorOpusDirect::packetCipher()
{
    std::lock_guard<std::mutex> lock(cipherMutex_);
    if (!cipher_)
        cipher_ = cipherFactory_();
    Q_ASSERT(cipher_);
    return *cipher_;
}

bool AudioInputProcessorOpusDirect::initPacketEncryption(const QByteArray& key, const QByteArray& iv)
{
    std::lock_guard<std::mutex> lock(cipherMutex_);
    // Repeats the creation step because calling packetCipher here would lock the same
    // non-recursive mutex twice.
    if (!cipher_)
        cipher_ = cipherFactory_();
    Q_ASSERT(cipher_);
    return cipher_->initEncrypt(key, iv);
}

// The request must be an Opus getter that fills an opus_int32. A result of 0 can also mean failure
// or no encoder.
int AudioInputProcessorOpusDirect::encoderSetting(int request)
{
    std::lock_guard<std::mutex> lock(encoderMutex_);
    opus_int32 value = 0;
    if (!encoder_ || opus_encoder_ctl(encoder_, request, &value) != OPUS_OK)
        return 0;
    return value;
}
