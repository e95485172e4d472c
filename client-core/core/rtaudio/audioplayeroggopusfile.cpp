#include "core/rtaudio/audioplayeroggopusfile.h"

#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/rtaudio/oggopusfile.h"

#include <QMetaObject>
#include <QtDebug>

#include <opus/opus.h>

#include <algorithm>
#include <cstring>
#include <thread>

AudioPlayerOggOpusFile::AudioPlayerOggOpusFile(QObject* parent)
    : QObject(parent)
    , AudioPlayerInterface(false)
{
    decodeBuffer_.reserve(1920);
}

AudioPlayerOggOpusFile::~AudioPlayerOggOpusFile()
{
    stopPlaying(false);
    destroyDecoder();
}

void AudioPlayerOggOpusFile::destroyDecoder()
{
    std::lock_guard<std::mutex> lock(decoderMutex_);
    if (decoder_)
        opus_decoder_destroy(decoder_);
    decoder_ = nullptr;
}

bool AudioPlayerOggOpusFile::startPlaying(std::shared_ptr<CoreApi::FileGeneratedInterface> file)
{
    std::lock_guard<std::mutex> lock(playerMutex_);
    if (file_ || !file) {
        qWarning("OPUSPLAY\tFailed to create OGG container");
        return false;
    }
    auto ogg = std::make_shared<OggOpusFile>(file);
    if (ogg->open(OggOpusFile::ReadMode) != 0)
        return false;
    sampleRate_ = int(ogg->identification().inputSampleRate);
    channelCount_ = ogg->identification().channelCount;
    {
        std::lock_guard<std::mutex> decoderLock(decoderMutex_);
        if (decoder_)
            opus_decoder_destroy(decoder_);
        int error = 0;
        decoder_ = opus_decoder_create(kDeviceRate, kDeviceChannels, &error);
        if (error != OPUS_OK || !decoder_
            || opus_decoder_ctl(decoder_, OPUS_SET_GAIN(ogg->identification().outputGain)) != OPUS_OK) {
            if (decoder_)
                opus_decoder_destroy(decoder_);
            decoder_ = nullptr;
            ogg->close();
            return false;
        }
    }
    file_ = ogg;
    decodeBuffer_.clear();
    pending_.clear();
    resetRing();
    paused_ = false;
    stopping_ = false;
    fetching_ = false;
    endOfData_ = false;
    endPosted_ = false;
    ++generation_;
    totalSamples_ = qint64(ogg->durationMs()) * kDeviceRate / 1000;
    played_ = 0;
    progress_ = 0.0f;
    playing_ = true;
    return true;
}

void AudioPlayerOggOpusFile::stopPlaying(bool interrupted)
{
    stopping_ = true;
    bool stopped = false;
    {
        std::lock_guard<std::mutex> lock(playerMutex_);
        if (file_) {
            playing_ = false;
            file_->close();
            file_.reset();
            pending_.clear();
            paused_ = false;
            fetching_ = false;
            stopped = true;
        }
        stopping_ = false;
    }
    if (stopped)
        emit finished(true, interrupted);
}

void AudioPlayerOggOpusFile::stopDisplaced(const std::shared_ptr<AudioPlayerInterface>& replaced)
{
    const std::shared_ptr<AudioPlayerOggOpusFile> voice = std::dynamic_pointer_cast<AudioPlayerOggOpusFile>(replaced);
    if (!voice)
        return;
    // Called under the device's player lock: queued, never direct.
    const std::weak_ptr<AudioPlayerOggOpusFile> weak = voice;
    QMetaObject::invokeMethod(
        voice.get(),
        [weak] {
            if (const std::shared_ptr<AudioPlayerOggOpusFile> player = weak.lock())
                player->stopPlaying(true);
        },
        Qt::QueuedConnection);
}

void AudioPlayerOggOpusFile::pause()
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(playerMutex_);
        if (file_)
            changed = !paused_.exchange(true);
    }
    if (changed)
        emit paused(true);
}

void AudioPlayerOggOpusFile::resume()
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(playerMutex_);
        if (file_)
            changed = paused_.exchange(false);
    }
    if (changed)
        emit paused(false);
}

bool AudioPlayerOggOpusFile::seek(int milliseconds)
{
    std::lock_guard<std::mutex> lock(playerMutex_);
    if (!file_ || !file_->seek(milliseconds))
        return false;
    resetRing();
    pending_.clear();
    {
        std::lock_guard<std::mutex> decoderLock(decoderMutex_);
        if (decoder_)
            opus_decoder_ctl(decoder_, OPUS_RESET_STATE);
    }
    endOfData_ = false;
    endPosted_ = false;
    ++generation_;
    played_ = int(qint64(milliseconds) * kDeviceRate / 1000);
    progress_ = shareOf(played_);
    return true;
}

// Of the duration its tag tells; a file longer than its tag says stays at
// its end rather than past it.
float AudioPlayerOggOpusFile::shareOf(qint64 played) const
{
    const qint64 total = totalSamples_;
    return total > 0 ? float(std::min(1.0, double(played) / double(total))) : 0.0f;
}

QString AudioPlayerOggOpusFile::fileName()
{
    std::lock_guard<std::mutex> lock(playerMutex_);
    return file_ ? file_->fileName() : QString();
}

void AudioPlayerOggOpusFile::resetRing()
{
    ringResetting_ = true;
    while (pulling_.load() > 0)
        std::this_thread::yield();
    ring_.reset();
    ringResetting_ = false;
}

void AudioPlayerOggOpusFile::requestFetch()
{
    if (!fetching_.exchange(true))
        QMetaObject::invokeMethod(this, "fetchNewData", Qt::QueuedConnection);
}

const int16_t* AudioPlayerOggOpusFile::pullFrame(int samples, bool* finished)
{
    if (finished)
        *finished = false;
    samples = std::max(samples, 0);
    const int bytes = samples * 2;
    if (int(silentFrame_.size()) != samples) {
        silentFrame_.assign(size_t(samples), 0);
        dataFrame_.assign(size_t(samples), 0);
        pullBytes_ = std::max(bytes, 640);
    }

    struct PullScope
    {
        std::atomic<int>& count;
        explicit PullScope(std::atomic<int>& c)
            : count(c)
        {
            ++count;
        }
        ~PullScope() { --count; }
    } scope(pulling_);
    if (ringResetting_)
        return silentFrame_.data();
    if (stopping_ || !playing_ || paused_) {
        if (finished)
            *finished = true;
        return silentFrame_.data();
    }

    int taken = 0;
    if (ring_.readInto(dataFrame_.data(), bytes)) {
        taken = bytes;
    } else if (endOfData_) {
        // The tail: what is left, filled up with silence. The decoder may have
        // filled the ring since the read above, so never take more than a frame.
        const int rest = std::min(ring_.fill(), bytes);
        if (rest > 0 && ring_.readInto(dataFrame_.data(), rest)) {
            std::memset(reinterpret_cast<char*>(dataFrame_.data()) + rest, 0, size_t(bytes - rest));
            taken = rest;
        } else {
            if (!endPosted_.exchange(true)) {
                // Another file may be playing by the time this arrives.
                const unsigned generation = generation_.load();
                QMetaObject::invokeMethod(
                    this,
                    [this, generation] {
                        if (generation_.load() == generation)
                            stopPlaying(false);
                    },
                    Qt::QueuedConnection);
            }
            return silentFrame_.data();
        }
    } else {
        requestFetch();
        return silentFrame_.data();
    }

    const int played = played_.fetch_add(taken / 2) + taken / 2;
    const float progress = shareOf(played);
    progress_ = progress;
    emit progressChanged(progress);
    if (ring_.fill() < kAheadBytes && !endOfData_)
        requestFetch();
    return dataFrame_.data();
}

void AudioPlayerOggOpusFile::fetchNewData()
{
    std::lock_guard<std::mutex> lock(playerMutex_);
    while (file_ && !endOfData_) {
        if (ring_.fill() >= kAheadBytes)
            break;
        QByteArray packet = pending_;
        pending_.clear();
        if (packet.isEmpty()) {
            if (file_->isEndOfStream() || !file_->readPacket(packet)) {
                endOfData_ = true;
                break;
            }
            if (packet.isEmpty())
                continue;  // the empty packet that closes the stream
        }
        std::lock_guard<std::mutex> decoderLock(decoderMutex_);
        const auto* data = reinterpret_cast<const unsigned char*>(packet.constData());
        const int samples = decoder_ ? opus_decoder_get_nb_samples(decoder_, data, packet.size()) : -1;
        if (samples < 0) {
            endOfData_ = true;
            break;
        }
        // The device may be copying one read's worth out of the ring.
        if (ring_.fill() + samples * 2 > ring_.size() - pullBytes_) {
            pending_ = packet;
            break;
        }
        decodeBuffer_.resize(size_t(std::max(samples, 1)));
        const int decoded = opus_decode(decoder_, data, packet.size(), decodeBuffer_.data(), samples, 0);
        if (decoded < 0) {
            endOfData_ = true;
            break;
        }
        ring_.write(decodeBuffer_.data(), decoded * 2);
    }
    fetching_ = false;
}
