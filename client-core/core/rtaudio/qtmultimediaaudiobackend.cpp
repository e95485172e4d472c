/*
 * Opens a microphone and a loudspeaker through Qt Multimedia and presents both as float streams
 * that the caller polls. Each endpoint registers itself with the backend when constructed and
 * clears that pointer when destroyed, so waitForEndpoints can ask the live ones whether a period
 * of audio is waiting or fits. An endpoint is initialized, started, then used in rounds of
 * getBuffer and releaseBuffer, with samples passing through a staging vector. The backend must
 * outlive its endpoints.
 */
#include "core/rtaudio/qtmultimediaaudiobackend.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioInput>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIODevice>
#include <QThread>

#include <algorithm>
#include <vector>

namespace CoreApi {

namespace {

constexpr int kQtAudioPeriodMs = 10;
constexpr int kQtAudioBufferMs = 40;
constexpr int kQtAudioPollMs = 2;
// Added to Qt's error codes as well, so a failure never yields 0, the success value: NoError (0)
// becomes 1 and OpenError (1) becomes 2.
constexpr int kQtAudioFailed = 1;

// The device's own rate and channels with float samples, or what the device
// offers nearest to that.
QAudioFormat floatFormatOf(const QAudioDeviceInfo& device)
{
    QAudioFormat format = device.preferredFormat();
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleType(QAudioFormat::Float);
    format.setSampleSize(32);
    format.setByteOrder(QAudioFormat::LittleEndian);
    return device.isFormatSupported(format) ? format : device.nearestFormat(format);
}

AudioEndpointFormat endpointFormatOf(const QAudioFormat& format)
{
    AudioEndpointFormat out;
    out.sampleRate = format.sampleRate();
    out.channels = format.channelCount();
    out.bitsPerSample = format.sampleSize();
    out.ieeeFloat = format.sampleType() == QAudioFormat::Float;
    return out;
}

bool isFloat32(const QAudioFormat& format)
{
    return format.sampleType() == QAudioFormat::Float && format.sampleSize() == 32 && format.channelCount() > 0
           && format.sampleRate() > 0;
}

// The widening comes before the multiplication because 480 frames times 10000000 already overflows
// 32 bits; at 48000 Hz that gives 100000 units, which is 10 ms. A rate of zero or less gives 0
// instead of dividing by it.
int64_t framesToHundredNs(int frames, int rate)
{
    return rate > 0 ? static_cast<int64_t>(frames) * 10000000 / rate : 0;
}

// What a microphone and a loudspeaker stream share: the device and its format.
template<typename Endpoint>
class QtAudioEndpoint : public Endpoint
{
public:
    explicit QtAudioEndpoint(const QAudioDeviceInfo& device)
        : device_(device)
        , format_(floatFormatOf(device))
    {
    }

    int mixFormat(AudioEndpointFormat* format) override
    {
        *format = endpointFormatOf(format_);
        return 0;
    }

protected:
    const QAudioDeviceInfo device_;
    const QAudioFormat format_;
};

// An empty id means the system default; an id that matches no device gives a null
// QAudioDeviceInfo, which the open methods turn into a failure.
QAudioDeviceInfo findAudioDevice(QAudio::Mode mode, const QString& id)
{
    if (id.isEmpty())
        return mode == QAudio::AudioInput ? QAudioDeviceInfo::defaultInputDevice()
                                          : QAudioDeviceInfo::defaultOutputDevice();
    const auto devices = QAudioDeviceInfo::availableDevices(mode);
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const QAudioDeviceInfo& d) { return d.deviceName() == id; });
    return found == devices.end() ? QAudioDeviceInfo() : *found;
}

}  // namespace

class QtMultimediaAudioBackend::Capture : public QtAudioEndpoint<AudioCaptureEndpoint>
{
public:
    Capture(QtMultimediaAudioBackend& backend, const QAudioDeviceInfo& device)
        : QtAudioEndpoint(device)
        , backend_(backend)
    {
        backend_.capture_ = this;
    }
    ~Capture() override
    {
        stop();
        backend_.capture_ = nullptr;
    }
    // The requested format is ignored: the stream opens in the one mixFormat reports, so the
    // caller has to work in that format.
    int initialize(const AudioEndpointFormat&) override
    {
        if (!isFloat32(format_))
            return kQtAudioFailed;
        input_ = std::make_unique<QAudioInput>(device_, format_);
        // The duration is in microseconds, and the size must be set before start to take effect.
        // At 48000 Hz stereo float, 40 ms is 1920 frames of 8 bytes, or 15360 bytes.
        input_->setBufferSize(format_.bytesForDuration(kQtAudioBufferMs * 1000));
        return 0;
    }
    int64_t streamLatency() override
    {
        return input_ ? framesToHundredNs(format_.framesForBytes(input_->bufferSize()), format_.sampleRate()) : 0;
    }
    int start() override
    {
        if (!input_)
            return kQtAudioFailed;
        // The returned device belongs to the QAudioInput, so io_ is never deleted here; it is null
        // when the start failed.
        io_ = input_->start();
        return io_ ? 0 : static_cast<int>(input_->error()) + kQtAudioFailed;
    }
    void stop() override
    {
        if (input_)
            input_->stop();
        io_ = nullptr;
    }
    int nextPacketFrames(int* frames) override
    {
        *frames = 0;
        if (!io_)
            return kQtAudioFailed;
        if (input_->error() != QAudio::NoError && input_->error() != QAudio::UnderrunError)
            return static_cast<int>(input_->error()) + kQtAudioFailed;
        *frames = format_.framesForBytes(input_->bytesReady());
        return 0;
    }
    int getBuffer(const float** data, int* frames) override
    {
        if (!io_)
            return kQtAudioFailed;
        // Rounds down to whole frames: with 8-byte frames, 100 waiting bytes give 96, and the
        // other 4 stay for the next call.
        const int bytes = format_.bytesForFrames(format_.framesForBytes(input_->bytesReady()));
        // The caller's pointer leads into this vector, so it holds only until the next getBuffer,
        // which may reallocate it.
        staging_.resize(static_cast<size_t>(std::max(bytes, 0)) / sizeof(float));
        const qint64 read = io_->read(reinterpret_cast<char*>(staging_.data()), bytes);
        if (read < 0)
            return kQtAudioFailed;
        *data = staging_.data();
        *frames = format_.framesForBytes(static_cast<qint32>(read));
        return 0;
    }
    // The read in getBuffer already took the bytes from the device, so nothing is left to hand
    // back.
    int releaseBuffer(int) override { return 0; }

    bool hasPeriod() const
    {
        return io_ && input_->bytesReady() >= format_.bytesForDuration(kQtAudioPeriodMs * 1000);
    }

private:
    QtMultimediaAudioBackend& backend_;
    std::unique_ptr<QAudioInput> input_;
    QIODevice* io_ = nullptr;
    std::vector<float> staging_;
};

class QtMultimediaAudioBackend::Render : public QtAudioEndpoint<AudioRenderEndpoint>
{
public:
    Render(QtMultimediaAudioBackend& backend, const QAudioDeviceInfo& device)
        : QtAudioEndpoint(device)
        , backend_(backend)
    {
        backend_.render_ = this;
    }
    ~Render() override
    {
        stop();
        backend_.render_ = nullptr;
    }
    int initialize(const AudioEndpointFormat&) override
    {
        if (!isFloat32(format_))
            return kQtAudioFailed;
        output_ = std::make_unique<QAudioOutput>(device_, format_);
        bufferFrames_ = format_.framesForDuration(kQtAudioBufferMs * 1000);
        output_->setBufferSize(format_.bytesForFrames(bufferFrames_));
        return 0;
    }
    int64_t streamLatency() override { return framesToHundredNs(bufferFrames_, format_.sampleRate()); }
    int bufferFrames(int* frames) override
    {
        *frames = bufferFrames_;
        return 0;
    }
    int start() override
    {
        if (!output_)
            return kQtAudioFailed;
        io_ = output_->start();
        if (!io_)
            return static_cast<int>(output_->error()) + kQtAudioFailed;
        // The system may have chosen another size.
        bufferFrames_ = std::max(1, format_.framesForBytes(output_->bufferSize()));
        return 0;
    }
    void stop() override
    {
        if (output_)
            output_->stop();
        io_ = nullptr;
    }
    // Frames still queued for playing: a buffer of 1920 frames with room for 480 gives 1440.
    int currentPadding(int* frames) override
    {
        if (!io_)
            return kQtAudioFailed;
        *frames = std::max(0, bufferFrames_ - format_.framesForBytes(output_->bytesFree()));
        return 0;
    }
    // Hands out staging memory only; nothing reaches the device until releaseBuffer. For 480
    // stereo frames it holds 960 floats.
    int getBuffer(int frames, float** data) override
    {
        if (!io_ || frames < 0)
            return kQtAudioFailed;
        staging_.resize(static_cast<size_t>(frames) * static_cast<size_t>(format_.channelCount()));
        *data = staging_.data();
        return 0;
    }
    // Writes from the start of the staging vector, so frames must not exceed the count given to
    // the preceding getBuffer.
    int releaseBuffer(int frames, bool silent) override
    {
        if (!io_)
            return kQtAudioFailed;
        const size_t samples = static_cast<size_t>(frames) * static_cast<size_t>(format_.channelCount());
        // The caller may leave the buffer unfilled when silent, and it could otherwise still hold
        // samples of an earlier round.
        if (silent)
            std::fill(staging_.begin(), staging_.begin() + static_cast<std::ptrdiff_t>(samples), 0.0f);
        const qint64 bytes = static_cast<qint64>(samples * sizeof(float));
        return io_->write(reinterpret_cast<const char*>(staging_.data()), bytes) < 0 ? kQtAudioFailed : 0;
    }

    bool hasPeriod() const
    {
        return io_ && output_->bytesFree() >= format_.bytesForDuration(kQtAudioPeriodMs * 1000);
    }

private:
    QtMultimediaAudioBackend& backend_;
    std::unique_ptr<QAudioOutput> output_;
    QIODevice* io_ = nullptr;
    int bufferFrames_ = 0;
    std::vector<float> staging_;
};

AudioDevicePresence QtMultimediaAudioBackend::defaultDevicePresence()
{
    AudioDevicePresence presence;
    presence.input = !QAudioDeviceInfo::defaultInputDevice().isNull();
    presence.output = !QAudioDeviceInfo::defaultOutputDevice().isNull();
    return presence;
}

std::shared_ptr<QtMultimediaAudioBackend> QtMultimediaAudioBackend::createIfAvailable()
{
    const AudioDevicePresence presence = defaultDevicePresence();
    if (!presence.input || !presence.output)
        return nullptr;
    return std::shared_ptr<QtMultimediaAudioBackend>(new QtMultimediaAudioBackend());
}

// Pass an empty endpoint: the new Capture registers before the assignment destroys an old one,
// whose destructor would then clear capture_. openRender works the same way with render_.
int QtMultimediaAudioBackend::openCapture(const QString& id, std::unique_ptr<AudioCaptureEndpoint>* endpoint)
{
    const QAudioDeviceInfo device = findAudioDevice(QAudio::AudioInput, id);
    if (device.isNull())
        return kQtAudioFailed;
    *endpoint = std::make_unique<Capture>(*this, device);
    return 0;
}

int QtMultimediaAudioBackend::openRender(const QString& id, std::unique_ptr<AudioRenderEndpoint>* endpoint)
{
    const QAudioDeviceInfo device = findAudioDevice(QAudio::AudioOutput, id);
    if (device.isNull())
        return kQtAudioFailed;
    *endpoint = std::make_unique<Render>(*this, device);
    return 0;
}

// Returns on a wake, a ready endpoint or the timeout, whichever the loop sees first. Events and
// endpoints are checked before the clock, so a timeout of 0 still gives one pass unless a wake is
// pending.
void QtMultimediaAudioBackend::waitForEndpoints(int timeoutMs)
{
    // Qt's audio objects work through the device thread's own events.
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    // The exchange consumes the wake, so one made before this call ends it at once and is not seen
    // twice.
    while (!woken_.exchange(false)) {
        loop.processEvents(QEventLoop::AllEvents);
        if ((capture_ && capture_->hasPeriod()) || (render_ && render_->hasPeriod()))
            return;
        if (elapsed.elapsed() >= timeoutMs)
            return;
        QThread::msleep(kQtAudioPollMs);
    }
}

void QtMultimediaAudioBackend::wake()
{
    woken_.store(true);
}

}  // namespace CoreApi
