#pragma once

#include "core/rtaudio/audioinputprocessorinterface.h"
#include "core/rtaudio/audiopacketcipher.h"

#include <atomic>
#include <memory>
#include <mutex>

struct OpusEncoder;
class DirectConnectionSenderInterface;

// The input processor of a call: encodes each 20 ms frame with Opus,
// encrypts it with its packet number and hands it to the call's sender.
class AudioInputProcessorOpusDirect : public AudioInputProcessorInterface
{
public:
    static constexpr int MaxPacketBytes = 256;

    explicit AudioInputProcessorOpusDirect(AudioPacketCipherFactory cipherFactory);
    ~AudioInputProcessorOpusDirect() override;

    void processFrame(const int16_t* samples, int count) override;
    void processFrameFloat(const float* samples, int count) override;
    void reset() override;
    int currentBitrate() override;
    void setLossPercent(int percent) override;

    void setBitrate(int bitsPerSecond);
    // The owned cipher, made on the first call.
    AudioPacketCipher& packetCipher();
    // Keys the owned cipher under the lock the audio thread encrypts under.
    bool initPacketEncryption(const QByteArray& key, const QByteArray& iv);
    // Set by the call context when it creates the processor, dropped when it
    // stops, on its own thread while the audio thread sends: once dropped, no
    // packet reaches the old sender.
    void setSender(std::shared_ptr<DirectConnectionSenderInterface> sender);

    // The encoder's own answer to an OPUS_GET_* request.
    int encoderSetting(int request);
    int packetNumber() const { return packetNumber_.load(); }
    // The number of the next frame; the counter goes on from there, and a
    // reset returns to it. Before the first frame only.
    void startNumbersAt(quint32 first)
    {
        firstNumber_.store(first);
        packetNumber_.store(first);
    }

private:
    const AudioPacketCipherFactory cipherFactory_;
    std::unique_ptr<AudioPacketCipher> cipher_;
    std::mutex cipherMutex_;
    int currentBitrate_ = 0;
    OpusEncoder* encoder_ = nullptr;
    int bitrate_ = -1000;
    const int complexity_ = 3;
    const int variableBitrate_ = 1;
    std::mutex encoderMutex_;
    std::shared_ptr<DirectConnectionSenderInterface> sender_;
    std::mutex senderMutex_;
    std::atomic<int> lossPercent_{0};
    std::atomic<quint32> firstNumber_{0};
    std::atomic<quint32> packetNumber_{0};
};
