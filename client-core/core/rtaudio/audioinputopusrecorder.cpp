/*
 * Encodes microphone frames into 20 ms Opus packets and gathers their loudness for the file's
 * tags. The device thread stages samples, encodes them and queues the packets; a timer on the
 * owner's thread swaps the queue out and writes it. Stopping writes what still waits, fills in the
 * tags, closes the file and emits finished. frameMutex_ guards the recording state and
 * encoderMutex_ the encoder and mute flag; where both are needed, frameMutex_ is taken first.
 */
#include "core/rtaudio/audioinputopusrecorder.h"

#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/rtaudio/oggopusfile.h"
#include "messenger/text/voicemessagetags.h"

#include <QMetaObject>
#include <QTimer>
#include <QtDebug>

#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kMeterBytes = CoreApi::kOggOpusMeterLevels;
// The number of samples in a frame times full scale, so a level is the mean absolute sample as a
// fraction of full scale.
constexpr double kLevelScale = 10485440.0;  // 320 * 32767

} // namespace

AudioInputOpusRecorder::AudioInputOpusRecorder(QObject* parent)
    : QObject(parent)
    , AudioInputProcessorInterface(false)
    , meter_(kMeterBytes, '\0')
    , silenceFrame_(kFrameSamples, 0)
    , output_(4000)
{
    // About an hour of 20 ms frames, so that recording allocates nothing.
    levels_.reserve(184320);
    // Seconds of packets, for an owner's thread that is slow to write them.
    for (std::vector<unsigned char>* bytes : {&pendingBytes_, &writingBytes_})
        bytes->reserve(64 * 1024);
    for (std::vector<int>* sizes : {&pendingSizes_, &writingSizes_})
        sizes->reserve(512);
    // Collected on the owner's thread: a post per frame from the device
    // thread would allocate there.
    writeTimer_ = new QTimer(this);
    writeTimer_->setInterval(kWriteIntervalMs);
    connect(writeTimer_, &QTimer::timeout, this, &AudioInputOpusRecorder::writePending);
}

AudioInputOpusRecorder::~AudioInputOpusRecorder()
{
    // Waits for a frame being encoded on the device thread before the encoder goes away.
    std::lock_guard<std::mutex> lock(frameMutex_);
    file_.reset();
    destroyEncoder();
}

// Under the frame lock: the audio thread looks at the encoder under it, and a
// recording started meanwhile keeps its own.
void AudioInputOpusRecorder::destroyEncoder()
{
    std::lock_guard<std::mutex> lock(encoderMutex_);
    if (encoder_)
        opus_encoder_destroy(encoder_);
    encoder_ = nullptr;
}

bool AudioInputOpusRecorder::startRecording(std::shared_ptr<CoreApi::FileGeneratedInterface> file)
{
    std::lock_guard<std::mutex> lock(frameMutex_);
    if (file_) {
        qWarning("OPUSREC\tRecorder has already been started");
        return false;
    }
    if (!file) {
        qWarning("OPUSREC\tFailed to create OGG container");
        return false;
    }
    auto ogg = std::make_shared<OggOpusFile>(file);
    ogg->initOpusLogicalStream(kSampleRate, kChannelCount);
    ogg->setVendor("Zorvek");
    // Both placeholders have the length of the final values, 60 meter bytes and 10 digits, which
    // stopRecording() puts in their place.
    ogg->addComment("METER", QByteArray(kMeterBytes, '\0'));
    ogg->addComment("DURATION", "0000000000");
    if (ogg->open(OggOpusFile::WriteMode) != 0)
        return false;

    // The recorder's state changes only from here on, so a file that fails to open leaves it not
    // recording.
    fileName_ = ogg->fileName();
    file_ = ogg;
    failed_ = false;
    meter_.fill('\0');
    levels_.clear();
    // Drops the part of a frame that the previous recording may have left, so that it cannot start
    // this one.
    staging_.clear();
    pendingBytes_.clear();
    pendingSizes_.clear();
    // A QTimer must be started on its own thread; invokeMethod sees to that wherever the call
    // comes from.
    QMetaObject::invokeMethod(writeTimer_, qOverload<>(&QTimer::start));

    std::lock_guard<std::mutex> encoderLock(encoderMutex_);
    if (encoder_)
        opus_encoder_destroy(encoder_);
    int error = 0;
    encoder_ = opus_encoder_create(kSampleRate, kChannelCount, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK || !encoder_) {
        // The file stays open; frames are ignored until the stop.
        encoder_ = nullptr;
        return true;
    }
    applyEncoderSettings(encoder_);
    return true;
}

void AudioInputOpusRecorder::applyEncoderSettings(OpusEncoder* encoder)
{
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(3));
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(40000));
    opus_encoder_ctl(encoder, OPUS_SET_BANDWIDTH(OPUS_AUTO));
    opus_encoder_ctl(encoder, OPUS_SET_LSB_DEPTH(16));
    opus_encoder_ctl(encoder, OPUS_SET_VBR(1));
    opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    // Must agree with kFrameSamples: 320 samples at 16 kHz are 20 ms. opus_encode() fails when the
    // duration set here is longer than the frame it is given.
    opus_encoder_ctl(encoder, OPUS_SET_EXPERT_FRAME_DURATION(OPUS_FRAMESIZE_20_MS));
}

bool AudioInputOpusRecorder::isRecording()
{
    std::lock_guard<std::mutex> lock(frameMutex_);
    return file_ != nullptr;
}

QString AudioInputOpusRecorder::fileName()
{
    std::lock_guard<std::mutex> lock(frameMutex_);
    return file_ ? fileName_ : QString();
}

void AudioInputOpusRecorder::setMute(bool mute)
{
    // Takes only the encoder lock, so a mute waits for at most one opus_encode() call and cannot
    // change the flag in the middle of it.
    std::lock_guard<std::mutex> lock(encoderMutex_);
    AudioInputProcessorInterface::setMute(mute);
}

void AudioInputOpusRecorder::processFrameFloat(const float* samples, int count)
{
    if (!samples || count <= 0)
        return;
    // The device thread allocates nothing per frame: a frame at a time on
    // the stack, however long the call's frame is.
    int16_t pcm[kFrameSamples];
    while (count > 0) {
        const int piece = std::min(count, kFrameSamples);
        // Clamped before scaling, since converting a float beyond the int16_t range is undefined;
        // 1.5 becomes 32767.
        for (int i = 0; i < piece; ++i)
            pcm[i] = static_cast<int16_t>(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f);
        processFrame(pcm, piece);
        samples += piece;
        count -= piece;
    }
}

void AudioInputOpusRecorder::processFrame(const int16_t* samples, int count)
{
    if (!samples || count <= 0)
        return;
    bool encoderFailed = false;
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        if (!encoder_ || !file_ || failed_)
            return;
        // In pieces that fit, so that a frame longer than the staging buffer
        // loses nothing.
        const char* bytes = reinterpret_cast<const char*>(samples);
        int left = count * 2;
        while (left > 0 && !encoderFailed) {
            // Less than one frame of 640 bytes is left after each encoding pass and the buffer
            // holds 1280, so there is always room and the loop advances. From empty, 480 samples
            // are 960 bytes: one frame is encoded and 320 bytes wait for the next call.
            const int piece = std::min(left, staging_.size() - staging_.fill());
            staging_.write(bytes, piece);
            bytes += piece;
            left -= piece;
            encodeStagedFrames(&encoderFailed);
        }
    }
    // Queued, because stopping writes the file and so belongs on the owner's thread. Until it
    // runs, failed_ turns further frames away.
    if (encoderFailed)
        QMetaObject::invokeMethod(this, [this] { stopRecording(true); }, Qt::QueuedConnection);
}

void AudioInputOpusRecorder::encodeStagedFrames(bool* encoderFailed)
{
    int16_t frame[kFrameSamples];
    // 16 * 40 is 640 bytes, one frame of 320 two-byte samples. The caller holds frameMutex_.
    while (staging_.fill() >= kBitsPerSample * 40) {
        staging_.readInto(frame, kFrameSamples * 2);
        long long sum = 0;
        for (const int16_t sample : frame)
            sum += std::abs(int(sample));
        levels_.push_back(float(double(sum) / kLevelScale));
        int bytes = 0;
        {
            std::lock_guard<std::mutex> lock(encoderMutex_);
            // Silence is encoded instead of skipping the frame, so a muted stretch keeps its
            // length in the recording.
            const int16_t* input = isMuted() ? silenceFrame_.data() : frame;
            bytes = opus_encode(encoder_, input, kFrameSamples, output_.data(), int(output_.size()));
        }
        if (bytes < 0) {
            failed_ = true;
            *encoderFailed = true;
            return;
        }
        // Packets lie end to end without separators; pendingSizes_ alone tells where each one
        // ends, so the two must grow together.
        pendingBytes_.insert(pendingBytes_.end(), output_.begin(), output_.begin() + bytes);
        pendingSizes_.push_back(bytes);
    }
}

void AudioInputOpusRecorder::writePackets(OggOpusFile& file, std::vector<unsigned char>& bytes, std::vector<int>& sizes)
{
    size_t at = 0;
    for (const int size : sizes) {
        // Sizes 50 and 70 give packets at offsets 0 and 50, each counted as 320 samples whatever
        // its byte size.
        file.writePacket(bytes.data() + at, size, kFrameSamples);
        at += size_t(size);
    }
    // clear() keeps the capacity, so after the next swap the device thread again appends to
    // reserved memory.
    bytes.clear();
    sizes.clear();
}

// Outside the frame lock, so that the device thread goes on meanwhile.
void AudioInputOpusRecorder::writePending()
{
    std::shared_ptr<OggOpusFile> file;
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        if (!file_)
            return;
        // The local reference keeps the file object alive once the lock is released.
        file = file_;
        // The writing pair was emptied by the previous write, so the swap hands the device thread
        // an empty queue.
        pendingBytes_.swap(writingBytes_);
        pendingSizes_.swap(writingSizes_);
    }
    writePackets(*file, writingBytes_, writingSizes_);
}

double AudioInputOpusRecorder::gainDbFor(const std::vector<float>& levels)
{
    const float loudest = levels.empty() ? 0.0f : *std::max_element(levels.begin(), levels.end());
    // Zero is answered apart because its logarithm is minus infinity. A loudest level of 0.1 gives
    // -12 + 20 = 8 dB; 0.01 would give 28 and is held to 20.
    return loudest <= 0 ? 0.0 : std::clamp(-12.0 - 20.0 * std::log10(double(loudest)), -20.0, 20.0);
}

qint16 AudioInputOpusRecorder::outputGainFor(const std::vector<float>& levels)
{
    // 8 dB becomes 2048; the limits of +-20 dB become +-5120, well within qint16.
    return qint16(gainDbFor(levels) * 256);
}

QByteArray AudioInputOpusRecorder::meterFor(const std::vector<float>& levels)
{
    QByteArray meter(kMeterBytes, '\0');
    const int n = int(levels.size());
    // Frames per meter value, rounded to the nearest whole number. 150 frames leave a remainder of
    // 30 and give 2, so the last 30 are not shown; 100 leave 40 and give 140 / 60 = 2, which fills
    // 50 values and leaves ten at zero.
    const int k = n % kMeterBytes < 31 ? n / kMeterBytes : (n + n % kMeterBytes) / kMeterBytes;
    if (k <= 0)
        return meter;
    // Brings the loudest frame to 127 while the gain is within its limits: at level 0.1 the gain
    // is 8 dB, the scale 1270 and the product 127.
    const double scale = std::pow(10.0, (gainDbFor(levels) + 12.0) / 20.0) * 127.0;
    for (int b = 0; b < kMeterBytes; ++b) {
        const int from = b * k;
        if (from >= n)
            break;
        const int to = std::min(from + k, n);
        double sum = 0;
        for (int i = from; i < to; ++i)
            sum += levels[size_t(i)];
        // Divides by the frames really summed, as the last group may be shorter than k.
        meter[b] = char(quint8(std::clamp(sum / (to - from) * scale, 0.0, 255.0)));
    }
    return meter;
}

void AudioInputOpusRecorder::stopRecording(bool forCancel)
{
    bool succeed = false;
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        // A second stop, such as the queued one after an encoder failure, ends here without
        // another finished signal.
        if (!file_ || !file_->isOpen())
            return;
        QMetaObject::invokeMethod(writeTimer_, &QTimer::stop);
        // The waiting packets go in before the duration is read and the file closed. The frame
        // lock keeps the device thread from adding more.
        writePackets(*file_, pendingBytes_, pendingSizes_);
        if (!forCancel) {
            file_->setOutputGain(outputGainFor(levels_));
            // Under 60 frames, which is 1.2 seconds, the meter keeps its zero bytes.
            if (levels_.size() < size_t(kMeterBytes)) {
                qDebug("OPUSREC\tNot enough data to fill levels buffer: size=%d", int(levels_.size()));
            } else {
                meter_ = meterFor(levels_);
                file_->replaceComment("METER", meter_);
            }
            // Padded to the placeholder's ten digits: 1500 ms becomes 0000001500.
            file_->replaceComment("DURATION", QByteArray::number(file_->durationMs()).rightJustified(10, '0'));
        }
        file_->close();
        file_.reset();
        succeed = !failed_;
        destroyEncoder();
    }
    // Emitted after the lock is released, so a directly connected slot may call isRecording() or
    // startRecording() without a deadlock.
    emit finished(succeed, forCancel);
}
