/*
 * Runs one device thread that moves audio between a backend's endpoints and the engine's 16 kHz
 * mono float. Microphone packets are mixed to mono, resampled and cut into 20 ms frames for the
 * input processor; frames pulled from the player are resampled, spread over the output's channels
 * and queued for the render buffer. setActive starts and joins the thread, and run opens the
 * output first, then opens or closes the microphone as processors come and go. The rings and the
 * Capture and Render objects are touched by that thread alone while it runs, so they have no lock.
 */
#include "core/rtaudio/audioinputoutputwasapi.h"

#include "core/rtaudio/audioendpointbackend.h"
#include "core/rtaudio/audioinputprocessorinterface.h"
#include "core/rtaudio/audioplayerinterface.h"
#include "core/rtaudio/audiosamples.h"
#include "core/rtaudio/byteringbuffer.h"
#include "core/rtaudio/clockedaudiobackend.h"
#include "core/rtaudio/qtmultimediaaudiobackend.h"
#include "core/rtaudio/realtimethreadscheduling.h"

#include <speex/speex_resampler.h>

#include <QDebug>

#include <algorithm>

namespace CoreApi {

namespace {

// Also limits one fill in fillRender: stereo float takes 8 bytes per frame, so at most 25600
// frames.
constexpr int kRenderRingBytes = 204800;
// Exactly one 20 ms frame: 320 samples of 4 bytes.
constexpr int kCaptureRingBytes = 1280;
// Room for two frames. Processing adds 640 bytes at a time and complete frames are taken out after
// each block.
constexpr int kProcessedRingBytes = 2560;
constexpr int kFrameBytes = AudioFormat::FrameSamples * static_cast<int>(sizeof(float));
constexpr int kBlockBytes = AudioFormat::BlockSamples * static_cast<int>(sizeof(float));
constexpr int kResamplerQuality = 3;
constexpr int kWaitTimeoutMs = 2000;
// Capture packets are sized for 1280 samples at first and grow when needed.
constexpr int kInitialPacketFrames = 1280;

// Goes through unsigned int so that a negative code keeps 32 bits where long is wider: -1 prints
// as ffffffff.
unsigned long errorCode(int code)
{
    return static_cast<unsigned long>(static_cast<unsigned int>(code));
}

// Null on failure; both callers then treat the endpoint as not opened. The caller owns the result
// and must destroy it.
SpeexResamplerState* makeResampler(int fromRate, int toRate)
{
    int error = 0;
    SpeexResamplerState* resampler = speex_resampler_init(1, static_cast<spx_uint32_t>(fromRate),
                                                          static_cast<spx_uint32_t>(toRate), kResamplerQuality, &error);
    return error == 0 ? resampler : nullptr;
}

// Resamples all of `in`; the output grows when it would not fit.
int resampleAll(SpeexResamplerState* resampler, const float* in, int count, std::vector<float>& out, int fromRate,
                int toRate)
{
    // Expected output plus a small margin: 882 samples from 44100 to 16000 Hz give 320 + 16 = 336.
    // The product is taken in 64 bits so that a long packet cannot overflow it.
    const size_t capacity = static_cast<size_t>(static_cast<long long>(count) * toRate / fromRate + 16);
    if (out.size() < capacity)
        out.resize(capacity);
    int produced = 0;
    int consumed = 0;
    // Speex rewrites both lengths with what it really consumed and produced, so one call may leave
    // input over.
    while (consumed < count) {
        spx_uint32_t inLength = static_cast<spx_uint32_t>(count - consumed);
        spx_uint32_t outLength = static_cast<spx_uint32_t>(out.size() - static_cast<size_t>(produced));
        speex_resampler_process_float(resampler, 0, in + consumed, &inLength, out.data() + produced, &outLength);
        consumed += static_cast<int>(inLength);
        produced += static_cast<int>(outLength);
        // No progress in either direction would otherwise loop forever.
        if (inLength == 0 && outLength == 0)
            break;
        // A full output may be what stopped Speex, so the next pass gets more room. This can move
        // the vector's storage, hence callers take data() only after the call.
        if (static_cast<size_t>(produced) == out.size())
            out.resize(out.size() * 2);
    }
    return produced;
}

}  // namespace

// The open microphone. A null endpoint means closed, which is what run tests on each pass.
struct AudioInputOutputWasapi::Capture {
    std::unique_ptr<AudioCaptureEndpoint> endpoint;
    int rate = 0;
    int channels = 0;
    SpeexResamplerState* resampler = nullptr;
    std::vector<float> mono;
    std::vector<float> resampled;

    ~Capture()
    {
        if (resampler)
            speex_resampler_destroy(resampler);
    }
};

// The open output. The vectors are scratch space kept between fills to avoid allocating on the
// device thread each time.
struct AudioInputOutputWasapi::Render {
    std::unique_ptr<AudioRenderEndpoint> endpoint;
    int rate = 0;
    int channels = 0;
    int bufferFrames = 0;
    SpeexResamplerState* resampler = nullptr;
    float frame[AudioFormat::FrameSamples] = {};
    std::vector<float> resampled;
    std::vector<float> interleaved;

    // The endpoint is stopped here because run has no separate close step for the output; leaving
    // its scope is enough.
    ~Render()
    {
        if (endpoint)
            endpoint->stop();
        if (resampler)
            speex_resampler_destroy(resampler);
    }
};

AudioInputOutputWasapi::AudioInputOutputWasapi(std::shared_ptr<AudioEndpointBackend> backend,
                                               std::shared_ptr<RealtimeThreadScheduling> scheduling)
    : backend_(std::move(backend))
    , scheduling_(std::move(scheduling))
    , renderRing_(std::make_unique<ByteRingBuffer>(kRenderRingBytes))
    , captureRing_(std::make_unique<ByteRingBuffer>(kCaptureRingBytes))
    , processedRing_(std::make_unique<ByteRingBuffer>(kProcessedRingBytes))
{
}

// The thread uses this object's members, and destroying a joinable std::thread ends the program,
// so it must be joined first.
AudioInputOutputWasapi::~AudioInputOutputWasapi()
{
    if (isActive())
        setActive(false, false);
}

namespace {

// A function-local static is built on first use, so the order of static initialisation between
// files does not matter.
std::mutex& wasapiTestBackendMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<AudioEndpointBackend>& wasapiTestBackend()
{
    static std::shared_ptr<AudioEndpointBackend> backend;
    return backend;
}

}  // namespace

// Devices that already exist keep the backend they were built with. Null brings back the system's
// audio.
void AudioInputOutputWasapi::setBackendForTesting(std::shared_ptr<AudioEndpointBackend> backend)
{
    std::lock_guard<std::mutex> lock(wasapiTestBackendMutex());
    wasapiTestBackend() = std::move(backend);
}

AudioDevicePresence AudioInputOutputWasapi::devicePresence()
{
    std::shared_ptr<AudioEndpointBackend> backend;
    {
        // Only the pointer is copied under the lock; the presence query runs after it is released.
        std::lock_guard<std::mutex> lock(wasapiTestBackendMutex());
        backend = wasapiTestBackend();
    }
    if (backend)
        return backend->presence();
    return QtMultimediaAudioBackend::defaultDevicePresence();
}

std::shared_ptr<AudioInputOutputInterface> AudioInputOutputWasapi::create()
{
    std::shared_ptr<AudioEndpointBackend> backend;
    {
        std::lock_guard<std::mutex> lock(wasapiTestBackendMutex());
        backend = wasapiTestBackend();
    }
    if (backend)
        return std::make_shared<AudioInputOutputWasapi>(std::move(backend), std::make_shared<RealtimeThreadScheduling>());
    backend = QtMultimediaAudioBackend::createIfAvailable();
    if (!backend)
        backend = std::make_shared<SilentAudioBackend>();
    return std::make_shared<AudioInputOutputWasapi>(std::move(backend), std::make_shared<RealtimeThreadScheduling>());
}

// Calls that ask for the present state do nothing. Stopping joins the device thread, so this must
// not be called from that thread, for example from inside a processor or player callback. After
// the loop has ended on a failure the device still counts as active, and it takes a stop followed
// by a start to run it again.
void AudioInputOutputWasapi::setActive(bool active, bool forCall)
{
    qDebug() << "setActive" << active;
    std::lock_guard<std::mutex> lock(activeMutex_);
    if (active && !isActive()) {
        AudioInputOutputBase::setActive(true, forCall);
        // Set before the thread exists; otherwise the loop could read false and end at once.
        running_.store(true);
        thread_ = std::thread([this] { run(); });
    } else if (!active && isActive()) {
        // The flag is cleared before the wake, so a thread roused from its wait finds it false and
        // leaves the loop.
        if (running_.exchange(false))
            backend_->wake();
        if (thread_.joinable())
            thread_.join();
        AudioInputOutputBase::setActive(false, forCall);
    }
}

int AudioInputOutputWasapi::ioDelayBytes()
{
    // Latencies count 100 ns units, so 10000 make a millisecond; 20 ms are added, and 16-bit 16
    // kHz mono has 32 bytes per millisecond. With 100000 and 200000 stored: (30 + 20) * 32 = 1600
    // bytes.
    return static_cast<int>(((captureLatency_.load() + renderLatency_.load()) / 10000 + 20) * 32);
}

// The thread's body. Each pass matches the microphone to the presence of an input processor,
// drains captured packets and then tops up the output; the only deliberate wait is in fillRender,
// when the output has no room. An endpoint failure on either side ends the whole loop.
void AudioInputOutputWasapi::run()
{
    threadRunning_.store(true);
    const bool scheduled = scheduling_ && scheduling_->enter();
    if (!scheduled)
        qWarning("WASAPI: Failed to set Pro Audio thread priority");
    captureLatency_.store(0);
    renderLatency_.store(0);
    // The rings outlive the thread, so audio left from an earlier run is dropped here.
    captureRing_->clear();
    processedRing_->clear();
    renderRing_->clear();
    {
        // This scope makes both endpoints go away before the thread gives up its scheduling and
        // reports itself as ended.
        Capture capture;
        Render render;
        if (openRender(render)) {
            while (running_.load()) {
                const bool wantCapture = hasInputProcessor();
                if (wantCapture && !capture.endpoint) {
                    if (!openCapture(capture))
                        break;
                } else if (!wantCapture && capture.endpoint) {
                    closeCapture(capture);
                }
                if (capture.endpoint && !drainCapture(capture))
                    break;
                if (!fillRender(render))
                    break;
            }
        }
        // Also needed when openCapture failed halfway: the endpoint is null then, but a resampler
        // may already exist.
        closeCapture(capture);
    }
    if (scheduled)
        scheduling_->leave();
    threadRunning_.store(false);
}

// The endpoint is handed to capture only as the last step, so a failure on the way never leaves
// one that looks open.
bool AudioInputOutputWasapi::openCapture(Capture& capture)
{
    std::unique_ptr<AudioCaptureEndpoint> endpoint;
    int result = 0;
    if (!inputEndpointId_.isEmpty()) {
        result = backend_->openCapture(inputEndpointId_, &endpoint);
        if (result != 0) {
            qWarning("WASAPI: Failed to open selected input device, falling back to default");
            endpoint.reset();
        }
    }
    if (!endpoint) {
        result = backend_->openCapture(QString(), &endpoint);
        if (result != 0 || !endpoint) {
            qWarning("WASAPI: Failed to open input device: hr=0x%08lx", errorCode(result));
            return false;
        }
    }
    AudioEndpointFormat format;
    result = endpoint->mixFormat(&format);
    // Both values are used as divisors later, so zero must not get through.
    if (result == 0 && (format.sampleRate <= 0 || format.channels <= 0))
        result = -1;
    if (result == 0)
        result = endpoint->initialize(format);
    if (result != 0) {
        qWarning("WASAPI: Mic Initialize failed: hr=0x%08lx", errorCode(result));
        return false;
    }
    capture.rate = format.sampleRate;
    capture.channels = format.channels;
    if (capture.rate != AudioFormat::SampleRate) {
        capture.resampler = makeResampler(capture.rate, AudioFormat::SampleRate);
        if (!capture.resampler) {
            qWarning("WASAPI: Mic Initialize failed: hr=0x%08lx", errorCode(-1));
            return false;
        }
    }
    // Stored before the start, so ioDelayBytes counts the microphone from its first packet.
    captureLatency_.store(endpoint->streamLatency());
    result = endpoint->start();
    if (result != 0) {
        qWarning("WASAPI: Failed to start mic: hr=0x%08lx", errorCode(result));
        return false;
    }
    capture.mono.resize(kInitialPacketFrames);
    capture.resampled.resize(static_cast<size_t>(kInitialPacketFrames * AudioFormat::SampleRate / capture.rate + 1));
    capture.endpoint = std::move(endpoint);
    return true;
}

// Works on a capture that is closed or half open. Clearing the rings keeps the tail of one
// recording from reaching the next processor.
void AudioInputOutputWasapi::closeCapture(Capture& capture)
{
    if (capture.endpoint) {
        capture.endpoint->stop();
        capture.endpoint.reset();
    }
    if (capture.resampler) {
        speex_resampler_destroy(capture.resampler);
        capture.resampler = nullptr;
    }
    captureLatency_.store(0);
    captureRing_->clear();
    processedRing_->clear();
}

// Follows the same steps as openCapture, and likewise sets the endpoint last.
bool AudioInputOutputWasapi::openRender(Render& render)
{
    std::unique_ptr<AudioRenderEndpoint> endpoint;
    int result = 0;
    if (!outputEndpointId_.isEmpty()) {
        result = backend_->openRender(outputEndpointId_, &endpoint);
        if (result != 0) {
            qWarning("WASAPI: Failed to open selected rendering device (hr=0x%08lx), falling back to default",
                     errorCode(result));
            endpoint.reset();
        }
    }
    if (!endpoint) {
        result = backend_->openRender(QString(), &endpoint);
        if (result != 0 || !endpoint) {
            qWarning("WASAPI: Failed to open output device: hr=0x%08lx", errorCode(result));
            return false;
        }
    }
    AudioEndpointFormat format;
    result = endpoint->mixFormat(&format);
    if (result != 0) {
        qWarning("WASAPI: Output GetMixFormat failed: hr=0x%08lx", errorCode(result));
        return false;
    }
    // fillRender copies float samples straight into the endpoint's buffer, so no other sample
    // format can be served.
    if (format.bitsPerSample != 32 || !format.ieeeFloat) {
        qWarning("WASAPI: Output Subformat is not IEEE Float: hr=0x%08lx", errorCode(result));
        return false;
    }
    if (format.sampleRate <= 0 || format.channels <= 0)
        result = -1;
    if (result == 0)
        result = endpoint->initialize(format);
    if (result == 0)
        result = endpoint->bufferFrames(&render.bufferFrames);
    if (result != 0) {
        qWarning("WASAPI: Output Initialize failed: hr=0x%08lx", errorCode(result));
        return false;
    }
    render.rate = format.sampleRate;
    render.channels = format.channels;
    if (render.rate != AudioFormat::SampleRate) {
        render.resampler = makeResampler(AudioFormat::SampleRate, render.rate);
        if (!render.resampler) {
            qWarning("WASAPI: Output Initialize failed: hr=0x%08lx", errorCode(-1));
            return false;
        }
    }
    renderLatency_.store(endpoint->streamLatency());
    result = endpoint->start();
    if (result != 0) {
        qWarning("WASAPIOutput: Failed to start: hr=0x%08lx", errorCode(result));
        return false;
    }
    // Sizes for one 20 ms frame at the device rate: at 48000 Hz 960 samples plus 64 spare, times
    // the channel count, so a stereo output gets 2048 floats.
    const size_t frameAtRate = static_cast<size_t>(render.rate) * AudioFormat::FrameSamples / AudioFormat::SampleRate;
    render.resampled.resize(frameAtRate + 64);
    render.interleaved.resize((frameAtRate + 64) * static_cast<size_t>(render.channels));
    render.endpoint = std::move(endpoint);
    return true;
}

// Empties the endpoint of waiting packets, and returns true once none is left.
bool AudioInputOutputWasapi::drainCapture(Capture& capture)
{
    for (;;) {
        int frames = 0;
        if (capture.endpoint->nextPacketFrames(&frames) != 0)
            return false;
        if (frames <= 0)
            return true;
        const float* data = nullptr;
        if (capture.endpoint->getBuffer(&data, &frames) != 0)
            return false;
        if (capture.mono.size() < static_cast<size_t>(frames))
            capture.mono.resize(static_cast<size_t>(frames));
        const int channels = capture.channels;
        if (channels == 1) {
            std::copy(data, data + frames, capture.mono.begin());
        } else {
            for (int i = 0; i < frames; ++i) {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c)
                    sum += data[i * channels + c];
                // The average rather than the sum keeps the mix within the range of the inputs:
                // 0.8 and 0.6 give 0.7.
                capture.mono[static_cast<size_t>(i)] = sum / static_cast<float>(channels);
            }
        }
        // The mono copy is complete, so the packet goes back before the slower resampling and
        // processing.
        if (capture.endpoint->releaseBuffer(frames) != 0)
            return false;
        if (capture.resampler) {
            const int count = resampleAll(capture.resampler, capture.mono.data(), frames, capture.resampled,
                                          capture.rate, AudioFormat::SampleRate);
            appendCapture(capture.resampled.data(), count);
        } else {
            appendCapture(capture.mono.data(), frames);
        }
    }
}

void AudioInputOutputWasapi::appendCapture(const float* samples, int count)
{
    // Frames leave as soon as they are complete, also between the pieces of
    // a long packet, so the small ring never overruns.
    const char* bytes = reinterpret_cast<const char*>(samples);
    int left = count * static_cast<int>(sizeof(float));
    while (left > 0) {
        // From an empty ring, 1000 samples (4000 bytes) go in as 1280, 1280, 1280 and 160 bytes;
        // the last piece waits for the next packet.
        const int room = captureRing_->size() - captureRing_->fill();
        if (room <= 0)
            break;
        const int piece = std::min(room, left);
        captureRing_->write(bytes, piece);
        bytes += piece;
        left -= piece;
        takeCaptureFrames();
    }
}

// With processing on, audio passes in 10 ms blocks and is joined again into 20 ms frames through
// the second ring; otherwise frames go straight out.
void AudioInputOutputWasapi::takeCaptureFrames()
{
    float frame[AudioFormat::FrameSamples];
    if (isAnyProcessingOn()) {
        float block[AudioFormat::BlockSamples];
        float processed[AudioFormat::BlockSamples];
        while (captureRing_->readInto(block, kBlockBytes)) {
            processCaptureFloat(block, processed);
            processedRing_->write(processed, kBlockBytes);
            while (processedRing_->readInto(frame, kFrameBytes)) {
                // Fetched anew for each frame, since another thread may remove or replace the
                // processor meanwhile; without one the frame is dropped.
                if (auto processor = inputProcessor())
                    processor->processFrameFloat(frame, AudioFormat::FrameSamples);
            }
        }
        return;
    }
    while (captureRing_->readInto(frame, kFrameBytes)) {
        if (auto processor = inputProcessor())
            processor->processFrameFloat(frame, AudioFormat::FrameSamples);
    }
}

// Does one fill or one wait per call, so that run gets back to the microphone in between.
bool AudioInputOutputWasapi::fillRender(Render& render)
{
    int queued = 0;
    if (render.endpoint->currentPadding(&queued) != 0)
        return false;
    // What the render ring can ever hold bounds one fill.
    const int bytesPerFrame = render.channels * static_cast<int>(sizeof(float));
    const int free = std::min(render.bufferFrames - queued, renderRing_->size() / bytesPerFrame);
    if (free <= 0) {
        backend_->waitForEndpoints(kWaitTimeoutMs);
        return true;
    }
    float* target = nullptr;
    if (render.endpoint->getBuffer(free, &target) != 0)
        return false;
    const int need = free * bytesPerFrame;
    if (auto player = this->player()) {
        // At most one 20 ms frame is pulled per fill. If the ring still holds less than needed,
        // the fill ends in the silent release below.
        if (renderRing_->fill() < need)
            pullIntoRenderRing(render, *player);
        if (renderRing_->readInto(target, need))
            return render.endpoint->releaseBuffer(free, false) == 0;
    }
    // Nothing was written to target, so the buffer is returned with the flag set instead of its
    // contents being used.
    return render.endpoint->releaseBuffer(free, true) == 0;
}

// Adds one player frame to the ring in the device's rate and channel layout.
void AudioInputOutputWasapi::pullIntoRenderRing(Render& render, AudioPlayerInterface& player)
{
    bool finished = false;
    const int16_t* pcm = player.pullFrame(AudioFormat::FrameSamples, &finished);
    // Full scale maps to [-1, 1): -32768 becomes -1.0 and 16384 becomes 0.5. A null frame counts
    // as silence.
    for (int i = 0; i < AudioFormat::FrameSamples; ++i)
        render.frame[i] = pcm ? static_cast<float>(pcm[i]) / 32768.0f : 0.0f;
    // The echo canceller takes 10 ms blocks at 16 kHz, so it gets the frame as two halves before
    // any resampling.
    if (isEchoCancellationOn()) {
        writeFarEndFloat(render.frame, kBlockBytes);
        writeFarEndFloat(render.frame + AudioFormat::BlockSamples, kBlockBytes);
    }
    const float* samples = render.frame;
    int count = AudioFormat::FrameSamples;
    if (render.resampler) {
        count = resampleAll(render.resampler, render.frame, AudioFormat::FrameSamples, render.resampled,
                            AudioFormat::SampleRate, render.rate);
        samples = render.resampled.data();
    }
    if (render.channels == 1) {
        renderRing_->write(samples, count * static_cast<int>(sizeof(float)));
        return;
    }
    const size_t interleavedSize = static_cast<size_t>(count) * static_cast<size_t>(render.channels);
    if (render.interleaved.size() < interleavedSize)
        render.interleaved.resize(interleavedSize);
    // Every channel gets the same mono sample.
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < render.channels; ++c)
            render.interleaved[static_cast<size_t>(i * render.channels + c)] = samples[i];
    renderRing_->write(render.interleaved.data(), static_cast<int>(interleavedSize * sizeof(float)));
}

}  // namespace CoreApi
