#pragma once

#include "core/rtaudio/audioinputprocessorinterface.h"
#include "core/rtaudio/byteringbuffer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

struct OpusEncoder;
class OggOpusFile;
class QTimer;

namespace CoreApi {
class FileGeneratedInterface;
}

// Records a voice message: the device's frames encoded into an Ogg Opus
// file, and at the end a loudness gain, a 60-value level meter and the
// duration written into its headers. Frames arrive on the device thread,
// start and stop on the owner's thread. The file is written only on the
// owner's thread: a write waits for the container's thread, which may itself
// be waiting for the device thread to end.
class AudioInputOpusRecorder : public QObject, public AudioInputProcessorInterface
{
    Q_OBJECT
public:
    explicit AudioInputOpusRecorder(QObject* parent = nullptr);
    ~AudioInputOpusRecorder() override;

    // Writes only into the file it is handed.
    bool startRecording(std::shared_ptr<CoreApi::FileGeneratedInterface> file);
    // With forCancel the final tags are left out (the owner removes the file).
    void stopRecording(bool forCancel);
    bool isRecording();
    QString fileName();

    void processFrame(const int16_t* samples, int count) override;
    void processFrameFloat(const float* samples, int count) override;
    void setMute(bool mute) override;
    void reset() override {}
    int currentBitrate() override { return 0; }
    void setLossPercent(int) override {}

    // The gain in dB that brings the loudest frame to -12 dBFS, within
    // +-20 dB; 0 for silence.
    static double gainDbFor(const std::vector<float>& levels);
    // The same as the Q7.8 dB output gain that brings the loudest frame to -12 dBFS.
    static qint16 outputGainFor(const std::vector<float>& levels);
    static QByteArray meterFor(const std::vector<float>& levels);
    // The recorder's encoder settings, in the order they are made.
    static void applyEncoderSettings(OpusEncoder* encoder);

signals:
    void finished(bool succeed, bool forCancel);

private:
    static constexpr int kBitsPerSample = 16;
    static constexpr int kSampleRate = 16000;
    static constexpr int kChannelCount = 1;
    static constexpr int kFrameSamples = 320;

    void encodeStagedFrames(bool* encoderFailed);
    void destroyEncoder();
    void writePending();
    static void writePackets(OggOpusFile& file, std::vector<unsigned char>& bytes, std::vector<int>& sizes);

    ByteRingBuffer staging_{kBitsPerSample * 80};
    QByteArray meter_;
    std::vector<float> levels_;
    std::mutex frameMutex_;
    OpusEncoder* encoder_ = nullptr;
    std::mutex encoderMutex_;
    std::vector<int16_t> silenceFrame_;
    std::vector<unsigned char> output_;
    QString fileName_;
    std::shared_ptr<OggOpusFile> file_;
    bool failed_ = false;
    // Encoded on the device thread, waiting for the owner's thread to write
    // them; the owner swaps them with the second pair and writes that.
    std::vector<unsigned char> pendingBytes_;
    std::vector<int> pendingSizes_;
    std::vector<unsigned char> writingBytes_;
    std::vector<int> writingSizes_;
    QTimer* writeTimer_ = nullptr;
    static constexpr int kWriteIntervalMs = 100;
};
