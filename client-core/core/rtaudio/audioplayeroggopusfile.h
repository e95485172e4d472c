#pragma once

#include "core/rtaudio/audioplayerinterface.h"
#include "core/rtaudio/audioringbuffer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct OpusDecoder;
class OggOpusFile;

namespace CoreApi {
class FileGeneratedInterface;
}

// Plays a voice message: packets are decoded on the owner's thread, ahead of
// the device, into a ring from which the device thread pulls 20 ms frames.
// Playback begins at the first sample of the file or of a seek position and
// ends once the last decoded sample has been pulled.
class AudioPlayerOggOpusFile : public QObject, public AudioPlayerInterface
{
    Q_OBJECT
public:
    explicit AudioPlayerOggOpusFile(QObject* parent = nullptr);
    ~AudioPlayerOggOpusFile() override;

    bool startPlaying(std::shared_ptr<CoreApi::FileGeneratedInterface> file);
    Q_INVOKABLE void stopPlaying(bool interrupted);
    // For a call's replace callback: a voice player it took the device from
    // is stopped as interrupted, on its own thread, so that its owner stops
    // showing it as playing. Any other player is left alone.
    static void stopDisplaced(const std::shared_ptr<AudioPlayerInterface>& replaced);
    void pause();
    void resume();
    bool seek(int milliseconds);
    QString fileName();
    float progress() const { return progress_.load(); }
    int playedSamples() const { return played_.load(); }
    // The open file's recorded rate and channel count.
    int fileSampleRate() const { return sampleRate_; }
    int fileChannelCount() const { return channelCount_; }

    const int16_t* pullFrame(int samples, bool* finished) override;
    void pushPacket(const char*, int, int) override {}
    void reset() override {}
    void setHighLatencyMode(bool) override {}
    int bufferLevel() override { return 0; }
    int targetLevel() override { return 0; }
    int currentBitrate() override { return 0; }
    int lossCount() override { return 0; }
    void setTmpMuteMode(bool) override {}

signals:
    void finished(bool succeed, bool interrupted);
    void paused(bool succeed);
    void progressChanged(float progress);

public slots:
    void fetchNewData();

private:
    static constexpr int kBitsPerSample = 16;
    // The device's format: files are decoded to it whatever rate and
    // channel count they were recorded with.
    static constexpr int kDeviceRate = 16000;
    static constexpr int kDeviceChannels = 1;
    static constexpr int kAheadBytes = 3840;

    // Empties the ring while no pull is inside it.
    void resetRing();
    float shareOf(qint64 played) const;
    void requestFetch();
    void destroyDecoder();

    std::mutex playerMutex_;
    std::shared_ptr<OggOpusFile> file_;
    int sampleRate_ = kDeviceRate;
    int channelCount_ = kDeviceChannels;
    AudioRingBuffer ring_{(kBitsPerSample / 8) * 3840, AudioRingBuffer::NoPrebufferStep};
    std::vector<int16_t> decodeBuffer_;
    // A packet read whose audio did not fit into the ring yet.
    QByteArray pending_;
    std::mutex decoderMutex_;
    OpusDecoder* decoder_ = nullptr;
    std::atomic<bool> playing_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> fetching_{false};
    std::atomic<bool> endOfData_{false};
    std::atomic<bool> endPosted_{false};
    // Counts starts and seeks: an end posted for an earlier one is dropped.
    std::atomic<unsigned> generation_{0};
    std::atomic<bool> ringResetting_{false};
    std::atomic<int> pulling_{0};
    // Room kept free for the read the device may be copying.
    std::atomic<int> pullBytes_{640};
    std::vector<int16_t> silentFrame_;
    std::vector<int16_t> dataFrame_;
    // A lying duration tag can say more samples than an int holds.
    std::atomic<qint64> totalSamples_{0};
    std::atomic<int> played_{0};
    std::atomic<float> progress_{0.0f};
};
