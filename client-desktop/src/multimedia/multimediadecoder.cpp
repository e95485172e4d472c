/*
 * Demuxes one medium held in memory and drives the workers that decode it. onSetMultimedia opens
 * the bytes through FFmpeg I/O callbacks, picks the streams and starts the workers' init; the
 * state becomes Ready when those in use report back. Each decodeNextFrame passes one packet to the
 * audio or video decoder, and requests made while packets are queued are counted and served later.
 * Pictures go from video decoder to scaler to adapter, with each hand-over made by a slot here. A
 * seek or a new item has to empty these queues, or old pictures would mix with new ones.
 */
#include "multimediadecoder.h"

#include "ffmpegutils.h"
#include "ffmpeglibraries.h"
#include "ioutils.h"

#include "core/utils/blockingqueuedcall.h"
#include "core/utils/threadend.h"

#include <QLoggingCategory>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <cstdio>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

// Together with qRegisterMetaType in the constructor, this lets the init signals carry an
// AVStream* through a queued connection to the worker threads.
Q_DECLARE_METATYPE(AVStream*)

namespace {

Q_LOGGING_CATEGORY(lcMultimediaDecoder, "app.MultimediaDecoder", QtWarningMsg)

constexpr int kIoBufferSize = 65536;
// How far before the requested position a seek may land.
constexpr qint64 kSeekWindowMs = 3000;
// A worker finishes one packet or picture at a time; this is far beyond it.
constexpr unsigned long kThreadStopTimeoutMs = 10000;

// The demuxers the supported extensions need. Media come from other people:
// playlists, concat scripts and the like, which open further files or URLs,
// are not among them.
const char kFormatWhitelist[] = "mov,mp4,m4a,3gp,3g2,mj2,mp3,wav,flac,asf,avi,mpeg,mpegvideo,mpegts,flv,matroska,webm,"
                                "ogg,aac,amr";

// Shared by all decoders in the process, hence atomic.
std::atomic<int> refusedOpens{0};

// Installed as io_open, which FFmpeg calls when a demuxer wants to open a further resource named
// by the medium. Refusing keeps the demuxer to the bytes it was given.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    ++refusedOpens;
    return AVERROR(EPERM);
}

// A demuxer's name can be a comma-separated list of aliases, such as "matroska,webm"; one alias on
// the whitelist is enough.
bool isWhitelisted(const char* demuxerNames)
{
    const QSet<QByteArray> allowed = [] {
        QSet<QByteArray> names;
        for (const QByteArray& name : QByteArray(kFormatWhitelist).split(','))
            names.insert(name);
        return names;
    }();
    for (const QByteArray& name : QByteArray(demuxerNames).split(',')) {
        if (allowed.contains(name))
            return true;
    }
    return false;
}

const QStringList& supportedExtensions()
{
    static const QStringList extensions = {"3ga", "mp2", "mp3", "wma", "wav", "flac", "m4r", "m4p",
                                           "opus", "avi", "mp4", "wmv", "mov", "qt", "vob", "mpg",
                                           "mpeg", "3gp", "flv", "webm", "ogg", "ogv", "mkv", "mts"};
    return extensions;
}

} // namespace

MultimediaDecoder::MultimediaDecoder(QObject* parent)
    : QObject(parent), m_audioDecoder(nullptr), m_videoDecoder(nullptr), m_scaler(nullptr), m_adapter(nullptr)
{
    qRegisterMetaType<AVStream*>("AVStream*");
    FFmpegUtils::installLogHandler();

    connect(this, &MultimediaDecoder::stateChanged, this, &MultimediaDecoder::onStateChanged);
    connect(this, &MultimediaDecoder::setMultimedia, this, &MultimediaDecoder::onSetMultimedia);
    connect(this, &MultimediaDecoder::requestNextFrame, this, &MultimediaDecoder::decodeNextFrame);
    connect(this, &MultimediaDecoder::seekPosition, this, &MultimediaDecoder::onSeekPosition);

    connect(&m_audioDecoder, &AudioDecoder::stateChanged, this, &MultimediaDecoder::onSubthreadStateChanged);
    connect(&m_audioDecoder, &AudioDecoder::needMoreData, this, &MultimediaDecoder::decodeNextFrame);
    connect(&m_audioDecoder, &AudioDecoder::ready, this, &MultimediaDecoder::audioFramesReady);
    connect(&m_audioDecoder, &AudioDecoder::inQueueEmpty, this, &MultimediaDecoder::processPendingDecodeRequests);
    connect(&m_videoDecoder, &VideoDecoder::stateChanged, this, &MultimediaDecoder::onSubthreadStateChanged);
    connect(&m_videoDecoder, &VideoDecoder::needMoreData, this, &MultimediaDecoder::decodeNextFrame);
    connect(&m_videoDecoder, &VideoDecoder::ready, this, &MultimediaDecoder::onVideoFramesDecoded);
    connect(&m_videoDecoder, &VideoDecoder::inQueueEmpty, this, &MultimediaDecoder::processPendingDecodeRequests);
    connect(&m_scaler, &VideoScaler::stateChanged, this, &MultimediaDecoder::onSubthreadStateChanged);
    connect(&m_scaler, &VideoScaler::ready, this, &MultimediaDecoder::onVideoFramesScaled);
    connect(&m_adapter, &FFmpegQtVideoAdapter::ready, this, &MultimediaDecoder::onVideoFramesAdapted);
    connect(&m_adapter, &FFmpegQtVideoAdapter::stateChanged, this, &MultimediaDecoder::onSubthreadStateChanged);

    m_audioThread.setObjectName(QStringLiteral("AudioDecoderThread"));
    m_videoThread.setObjectName(QStringLiteral("VideoDecoderThread"));
    // The workers were built without a parent because Qt does not move an object that has one. The
    // connections above pick their type when a signal is emitted, so signals from the worker
    // threads are queued to this object's thread.
    m_audioDecoder.moveToThread(&m_audioThread);
    m_videoDecoder.moveToThread(&m_videoThread);
    // The scaler and adapter share the video decoder's thread, so the three picture stages run one
    // after another, and reset() can wait for all of them with a single call.
    m_scaler.moveToThread(&m_videoThread);
    m_adapter.moveToThread(&m_videoThread);
    announceThreadEnd(&m_audioThread);
    announceThreadEnd(&m_videoThread);
    m_audioThread.start(QThread::InheritPriority);
    m_videoThread.start(QThread::InheritPriority);
}

MultimediaDecoder::~MultimediaDecoder()
{
    // Interrupts a demuxer that is still reading; the workers finish at
    // most the packet or picture they hold.
    m_abort = true;
    for (QThread* thread : {&m_audioThread, &m_videoThread}) {
        thread->quit();
        if (!thread->wait(kThreadStopTimeoutMs)) {
            qCCritical(lcMultimediaDecoder) << "~MultimediaDecoder" << "Decoder thread did not stop in time:"
                                            << thread->objectName();
            // Waits without a limit after the warning: the workers and threads are members, and
            // destroying them while a thread still runs would crash.
            thread->wait();
        }
        acquireThreadEnd(thread);
    }
    // Comes after both threads have ended, so nothing uses the streams any more and reset() skips
    // its blocking calls.
    reset();
}

int MultimediaDecoder::refusedOpenCount()
{
    return refusedOpens.load();
}

void MultimediaDecoder::onStateChanged()
{
}

void MultimediaDecoder::setState(int state)
{
    // Error stays until the next item.
    const int previous = m_state.load();
    // Setting the same state again emits nothing, so listeners hear of real changes only.
    if (previous == state || previous == Error)
        return;
    m_state = state;
    emit stateChanged();
}

// A code of 0 means there is no FFmpeg error to describe. The state change ends work on the item,
// since the callers return right after it.
void MultimediaDecoder::fail(const char* operation, const char* message, int code)
{
    if (code != 0)
        qCCritical(lcMultimediaDecoder) << operation << message << FFmpegUtils::errorText(code).constData();
    else
        qCCritical(lcMultimediaDecoder) << operation << message;
    setState(Error);
}

int MultimediaDecoder::readPacket(void* opaque, uint8_t* buf, int size)
{
    auto* buffer = static_cast<QBuffer*>(opaque);
    if (!buffer || size <= 0)
        return AVERROR_EOF;
    // At the end of the buffer read() gives 0, which becomes AVERROR_EOF: FFmpeg expects that
    // code, not a zero, from a read callback.
    const qint64 read = buffer->read(reinterpret_cast<char*>(buf), size);
    if (read <= 0)
        return AVERROR_EOF;
    return static_cast<int>(read);
}

int64_t MultimediaDecoder::seekPacket(void* opaque, int64_t offset, int whence)
{
    auto* buffer = static_cast<QBuffer*>(opaque);
    if (!buffer)
        return -1;
    // Here FFmpeg asks for the total size; the read position must not move.
    if (whence == AVSEEK_SIZE)
        return buffer->size();
    qint64 base = 0;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = buffer->pos();
        break;
    case SEEK_END:
        base = buffer->size();
        break;
    default:
        return -1;
    }
    // base is never negative, so only a positive offset can overflow the sum. With a size of 1000,
    // SEEK_END and -128 lead to 872, while SEEK_CUR at 10 with -20 is refused as it would give
    // -10.
    if ((offset > 0 && base > std::numeric_limits<qint64>::max() - offset) || base + offset < 0)
        return -1;
    return buffer->seek(base + offset) ? buffer->pos() : -1;
}

// FFmpeg polls this during blocking operations and gives up once it returns 1. It may run while
// another thread sets the flag, so m_abort is read atomically.
int MultimediaDecoder::interruptCallback(void* opaque)
{
    return static_cast<MultimediaDecoder*>(opaque)->m_abort.load() ? 1 : 0;
}

// Converts ms to the stream's time base. For position 10000 and a time base of 1/16384, target is
// 163840 and minimum, 3 s earlier, is 114688. Near the start minimum goes negative, which is fine
// for a lower bound.
MultimediaDecoder::SeekTimestamps MultimediaDecoder::seekTimestamps(qint64 position, int timeBaseNum, int timeBaseDen)
{
    if (timeBaseNum <= 0 || timeBaseDen <= 0)
        return {};
    const double timeBase = static_cast<double>(timeBaseNum) / timeBaseDen;
    SeekTimestamps result;
    result.target = FFmpegUtils::saturatedInt64((position / 1000.0) / timeBase);
    result.minimum = FFmpegUtils::saturatedInt64(((static_cast<double>(position) - kSeekWindowMs) / 1000.0) / timeBase);
    return result;
}

void MultimediaDecoder::reset()
{
    // Written directly because setState() would not leave Error; no stateChanged is emitted for
    // it.
    m_state = Idle;
    m_pendingRequests = 0;
    m_drainSent = false;
    m_inputEnded = false;
    m_hasAudio = false;
    m_hasVideo = false;
    m_duration = 0;
    // Work still queued for the previous item goes, and what the workers
    // run at this moment ends before its streams are released.
    m_audioDecoder.flush();
    m_videoDecoder.clearQueues();
    m_scaler.clear();
    m_adapter.clear();
    // The empty call returns only after the worker's thread has got to it, behind the work that
    // was running. The video decoder's turn covers the scaler and adapter too.
    for (QObject* worker : {static_cast<QObject*>(&m_audioDecoder), static_cast<QObject*>(&m_videoDecoder)}) {
        QThread* thread = worker->thread();
        // A blocking call to the current thread would deadlock, and a stopped thread would never
        // answer.
        if (thread && thread != QThread::currentThread() && thread->isRunning())
            invokeBlockingQueued(worker, [] {});
    }
    // Order matters from here: the streams belong to the format context, which reads through the
    // I/O context, which in turn points to m_buffer. Each goes before what it depends on.
    m_audioStream = nullptr;
    m_videoStream = nullptr;
    m_formatContext.reset();
    m_ioContext.reset();
    if (m_buffer.isOpen())
        m_buffer.close();
}

// Runs the opening steps in order and stops at the first that sets Error. On success the state is
// still Idle: Ready is set in onSubthreadStateChanged once the workers have finished their init.
void MultimediaDecoder::onSetMultimedia(const QByteArray& multimedia)
{
    reset();
    if (!FFmpegLibraries::available()) {
        fail("onSetMultimedia", "FFmpeg is unavailable.");
        return;
    }
    if (m_acceptableFormats.isEmpty()) {
        fail("onSetMultimedia", "Acceptable video formats are not set.");
        return;
    }
    m_data = multimedia;
    m_buffer.setData(m_data);
    if (!m_buffer.open(QIODevice::ReadOnly)) {
        fail("onSetMultimedia", "Multimedia buffer failed to open.");
        return;
    }
    initIOContext();
    if (state() == Error)
        return;
    initFormatContext();
    if (state() == Error)
        return;
    findStreams();
    if (state() == Error)
        return;

    QList<AVPixelFormat> formats;
    // Formats without an FFmpeg counterpart are left out; the item fails only if none remains.
    for (QVideoFrame::PixelFormat format : qAsConst(m_acceptableFormats)) {
        const AVPixelFormat mapped = FFmpegQtVideoAdapter::toFFmpegFormat(format);
        if (mapped != AV_PIX_FMT_NONE)
            formats.append(mapped);
    }
    if (formats.isEmpty()) {
        fail("onSetMultimedia", "No acceptable formats for video presentation.");
        return;
    }

    m_duration = computeDuration();
    m_hasAudio = m_audioStream != nullptr;
    m_hasVideo = m_videoStream != nullptr;
    // The count each worker will have after the init below. If a worker has done 2, then 3 is
    // expected, and a late signal from the previous item still finds 2 and is ignored. Taken
    // before the signals go out, since the workers may start on them at once.
    m_expectedAudioInits = m_audioDecoder.initCount() + 1;
    m_expectedVideoInits = m_videoDecoder.initCount() + 1;
    m_expectedScalerInits = m_scaler.initCount() + 1;
    m_expectedAdapterInits = m_adapter.initCount() + 1;
    if (m_audioStream)
        emit m_audioDecoder.init(m_audioStream);
    if (m_videoStream) {
        // The scaler's limits have to be in place before its init is queued.
        m_scaler.setMaxSize(m_maxVideoSize);
        m_scaler.setAcceptableFormats(formats);
        emit m_videoDecoder.init(m_videoStream);
        emit m_scaler.init(m_videoStream);
        emit m_adapter.init(m_videoStream);
    }
}

void MultimediaDecoder::initIOContext()
{
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (!ioBuffer) {
        fail("initIOContext", "IO buffer allocation failed.");
        return;
    }
    // Read-only: the write flag is 0 and there is no write callback. &m_buffer comes back as
    // opaque in readPacket and seekPacket.
    AVIOContext* context = avio_alloc_context(ioBuffer, kIoBufferSize, 0, &m_buffer, &MultimediaDecoder::readPacket,
                                              nullptr, &MultimediaDecoder::seekPacket);
    if (!context) {
        // Until the context exists the buffer has no other owner, so it is freed here.
        av_free(ioBuffer);
        fail("initIOContext", "IO context initialize failed.");
        return;
    }
    // FFmpeg may have replaced the buffer: the context's own one is freed.
    m_ioContext = QSharedPointer<AVIOContext>(context, [](AVIOContext* c) {
        av_freep(&c->buffer);
        avio_context_free(&c);
    });
}

void MultimediaDecoder::initFormatContext()
{
    if (!m_ioContext) {
        fail("initFormatContext", "IO context is empty.");
        return;
    }
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        fail("initFormatContext", "Failed to open multimedia:", AVERROR(ENOMEM));
        return;
    }
    // Lets FFmpeg fill in missing presentation times, which the pictures' start times are computed
    // from.
    context->flags |= AVFMT_FLAG_GENPTS;
    // With its own pb set, FFmpeg reads through it and does not free it on close; m_ioContext
    // remains the owner and has to outlive the format context.
    context->pb = m_ioContext.data();
    // These limits bound how much is read and analysed before the item opens, whatever the medium
    // declares.
    context->probesize = FFmpegUtils::kProbeSize;
    context->max_analyze_duration = FFmpegUtils::kAnalyzeDurationUs;
    context->max_streams = FFmpegUtils::kMaxStreams;
    // Duplicated because the format context frees its option strings itself.
    context->format_whitelist = av_strdup(kFormatWhitelist);
    // Probing decodes frames too: only the player's own decoders, and no
    // picture above the pixel limit.
    context->codec_whitelist = av_strdup(FFmpegUtils::kCodecWhitelist);
    context->protocol_whitelist = av_strdup("");
    context->io_open = refuseOpen;
    // Set before opening, because opening and probing can take long and must be interruptible as
    // well.
    context->interrupt_callback.callback = &MultimediaDecoder::interruptCallback;
    context->interrupt_callback.opaque = this;

    int result = avformat_open_input(&context, nullptr, nullptr, nullptr);
    // avformat_open_input has already freed the context on failure, so the owning pointer is
    // created only after this check.
    if (result < 0) {
        fail("initFormatContext", "Failed to open multimedia:", result);
        return;
    }
    m_formatContext = QSharedPointer<AVFormatContext>(context, [](AVFormatContext* c) { avformat_close_input(&c); });
    av_format_inject_global_side_data(context);
    // Streams the demuxer adds while probing get the whitelist alone.
    QVector<AVDictionary*> decoderOptions(int(context->nb_streams), nullptr);
    // avformat_find_stream_info takes an array with one dictionary per stream, in stream order.
    for (AVDictionary*& options : decoderOptions)
        av_dict_set_int(&options, "max_pixels", FFmpegUtils::kMaxPixels, 0);
    result = avformat_find_stream_info(context, decoderOptions.isEmpty() ? nullptr : decoderOptions.data());
    // FFmpeg leaves the options it did not use in the dictionaries, so they are freed before the
    // result is checked, on failure too.
    for (AVDictionary*& options : decoderOptions)
        av_dict_free(&options);
    if (result < 0) {
        fail("initFormatContext", "Failed to get stream info:", result);
        return;
    }
    // Goes through FFmpeg's log, so it shows only when the debug output of ffmpegLog is enabled.
    av_dump_format(context, 0, "", 0);
}

void MultimediaDecoder::findStreams()
{
    if (!m_formatContext) {
        fail("findStreams", "Format context isn't initialized.");
        return;
    }
    AVFormatContext* context = m_formatContext.data();
    // A negative index means there is no such stream. Sound or picture alone is enough; only an
    // item with neither fails.
    const int audio = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const int video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (audio >= 0 && static_cast<unsigned>(audio) < context->nb_streams)
        m_audioStream = context->streams[audio];
    if (video >= 0 && static_cast<unsigned>(video) < context->nb_streams)
        m_videoStream = context->streams[video];
    if (!m_audioStream && !m_videoStream)
        fail("findStreams", "No multimedia streams found.");
}

// Takes the first duration that is known: the container's, then the audio stream's, then the video
// stream's. The container's is in µs, so 12345678 gives 12345 ms. Negative values become 0, as
// does an unknown duration.
qint64 MultimediaDecoder::computeDuration() const
{
    if (!m_formatContext)
        return 0;
    if (m_formatContext->duration != AV_NOPTS_VALUE)
        return qMax<qint64>(0, m_formatContext->duration / 1000);
    if (m_audioStream && m_audioStream->duration != AV_NOPTS_VALUE)
        return qMax<qint64>(0, FFmpegUtils::toMilliseconds(m_audioStream, m_audioStream->duration));
    if (m_videoStream && m_videoStream->duration != AV_NOPTS_VALUE)
        return qMax<qint64>(0, FFmpegUtils::toMilliseconds(m_videoStream, m_videoStream->duration));
    qCWarning(lcMultimediaDecoder) << "duration" << "Multimedia duration not found.";
    return 0;
}

// Combines the workers' states into the decoder's. Ready needs every worker of the present
// streams, each with exactly the expected init count; a missing stream counts as ready. One failed
// worker is enough for Error, but a failure with a lower count belongs to an earlier item and is
// ignored.
void MultimediaDecoder::onSubthreadStateChanged()
{
    const auto readyFor = [](const MultimediaThreadWorker& worker, int expectedInits) {
        return worker.state() == MultimediaThreadWorker::Ready && worker.initCount() == expectedInits;
    };
    if (state() == Idle && (m_audioStream || m_videoStream)) {
        const bool audioReady = !m_audioStream || readyFor(m_audioDecoder, m_expectedAudioInits);
        const bool videoReady = !m_videoStream
                                || (readyFor(m_videoDecoder, m_expectedVideoInits) && readyFor(m_scaler, m_expectedScalerInits)
                                    && readyFor(m_adapter, m_expectedAdapterInits));
        if (audioReady && videoReady)
            setState(Ready);
    }
    const auto failed = [](const MultimediaThreadWorker& worker, int expectedInits) {
        return worker.state() == MultimediaThreadWorker::Error && worker.initCount() >= expectedInits;
    };
    if (state() != Error
        && ((m_audioStream && failed(m_audioDecoder, m_expectedAudioInits))
            || (m_videoStream
                && (failed(m_videoDecoder, m_expectedVideoInits) || failed(m_scaler, m_expectedScalerInits)
                    || failed(m_adapter, m_expectedAdapterInits))))) {
        qCCritical(lcMultimediaDecoder) << "onSubthreadStateChanged" << "Decoder worker failed.";
        setState(Error);
    }
}

// Serves one request by passing on one packet. The loop skips packets of streams that are not
// played, so a request is not used up without feeding a decoder.
void MultimediaDecoder::decodeNextFrame()
{
    if (state() == Ready)
        setState(Decoding);
    // Reading on while a worker still has packets would pile them up in memory. The request is
    // counted instead, and processPendingDecodeRequests takes it up when the queues are empty.
    if (m_audioDecoder.inQueueCount() > 0 || m_videoDecoder.inQueueCount() > 0) {
        ++m_pendingRequests;
        return;
    }
    for (;;) {
        const int current = state();
        if (current == Idle) {
            qCWarning(lcMultimediaDecoder) << "decodeNextFrame" << "Decode called in wrong state.";
            return;
        }
        if (current == EndOfStream || current == Error || !m_formatContext)
            return;
        // Nothing is left to read, but pictures may still be on their way through the workers, so
        // only the end is checked.
        if (m_inputEnded) {
            checkEndOfStream();
            return;
        }

        QSharedPointer<AVPacket> packet = FFmpegUtils::makePacket();
        if (!packet) {
            fail("decodeNextFrame", "Read packet from stream failed:", AVERROR(ENOMEM));
            return;
        }
        const int result = av_read_frame(m_formatContext.data(), packet.data());
        if (result == AVERROR_EOF) {
            m_inputEnded = true;
            // The pictures a threaded codec still holds come out on an
            // empty packet.
            if (m_videoStream && !m_drainSent) {
                // Keeps later requests from sending a second drain packet; a seek or reset allows
                // it again.
                m_drainSent = true;
                m_videoDecoder.pushPacket(FFmpegUtils::makePacket());
            }
            checkEndOfStream();
            return;
        }
        if (result < 0) {
            fail("decodeNextFrame", "Read packet from stream failed:", result);
            return;
        }
        // A packet of exactly 64 MiB still passes; anything larger ends the item with Error.
        if (packet->size < 0 || packet->size > FFmpegUtils::kMaxPacketSize) {
            fail("decodeNextFrame", "Packet size is out of the supported range.");
            return;
        }
        if (m_audioStream && packet->stream_index == m_audioStream->index) {
            m_audioDecoder.pushPacket(packet);
            return;
        }
        if (m_videoStream && packet->stream_index == m_videoStream->index) {
            m_videoDecoder.pushPacket(packet);
            return;
        }
    }
}

// The end is reached only when the input has run out and no picture waits in any of the three
// video stages. Pictures the adapter has finished but nobody has taken do not hold it back, nor
// does queued audio.
void MultimediaDecoder::checkEndOfStream()
{
    if (m_inputEnded && (!m_videoStream || (m_videoDecoder.isEmpty() && m_scaler.isEmpty() && m_adapter.inputEmpty())))
        setState(EndOfStream);
}

void MultimediaDecoder::onVideoFramesAdapted()
{
    // Announced before the end check, so listeners hear of the last picture before the state
    // becomes EndOfStream.
    emit videoFramesReady();
    if (m_inputEnded)
        checkEndOfStream();
}

void MultimediaDecoder::processPendingDecodeRequests()
{
    if (m_inputEnded)
        checkEndOfStream();
    // Both queues have to be empty, otherwise decodeNextFrame would only count the request again.
    // One request is served per call; the packet it queues brings the next inQueueEmpty.
    if (m_pendingRequests > 0 && m_audioDecoder.inQueueCount() == 0 && m_videoDecoder.inQueueCount() == 0) {
        --m_pendingRequests;
        decodeNextFrame();
    }
}

void MultimediaDecoder::onVideoFramesDecoded()
{
    const QList<QSharedPointer<AVFrame>> frames = m_videoDecoder.takeFrames();
    if (!frames.isEmpty())
        m_scaler.pushFrames(frames);
}

void MultimediaDecoder::onVideoFramesScaled()
{
    const QList<QSharedPointer<AVFrame>> frames = m_scaler.takeFrames();
    // The adapter's pushFrames emits process even for an empty list, so nothing is passed on
    // without pictures.
    if (!frames.isEmpty())
        m_adapter.pushFrames(frames);
}

void MultimediaDecoder::onSeekPosition(qint64 position)
{
    if (!m_formatContext) {
        fail("onSeekPosition", "Multimedia context isn't set.");
        return;
    }
    // Video leads when present, because its decoding can only restart at certain pictures, while
    // audio can start almost anywhere.
    AVStream* reference = m_videoStream ? m_videoStream : m_audioStream;
    if (!reference) {
        fail("onSeekPosition", "Reference steam isn't found.");
        return;
    }
    const SeekTimestamps timestamps = seekTimestamps(position, reference->time_base.num, reference->time_base.den);
    // The target is also the upper bound, so the seek lands at or before the requested position,
    // never after it.
    const int result = avformat_seek_file(m_formatContext.data(), reference->index, timestamps.minimum,
                                          timestamps.target, timestamps.target, 0);
    if (result < 0) {
        fail("onSeekPosition", "Multimedia seek failed.");
        return;
    }
    // Leaves EndOfStream so that decodeNextFrame reads again; the two flags below have to be
    // cleared for the same reason.
    if (state() == EndOfStream)
        setState(Decoding);
    m_drainSent = false;
    m_inputEnded = false;
    // Drops packets and pictures from the old position. This happens only after the seek has
    // succeeded, so a failed one leaves the queues as they were.
    m_audioDecoder.flush();
    m_videoDecoder.flush();
    m_scaler.clear();
    m_adapter.clear();
    av_format_inject_global_side_data(m_formatContext.data());
    // Comes last: a listener that asks for frames at once finds the queues already emptied.
    emit seekSuccess();
}

// Looks at the file name only, not at the content. Without the FFmpeg libraries nothing is
// supported, and the lookup below must not be reached.
bool MultimediaDecoder::isSupportedFormat(const QString& fileName)
{
    if (!FFmpegLibraries::available())
        return false;
    const QString extension = IoUtils().getFileExtension(fileName);
    if (!extension.isEmpty()) {
        const AVInputFormat* format = av_find_input_format(extension.toUtf8().constData());
        if (format && isWhitelisted(format->name))
            return true;
    }
    // Catches extensions that are no demuxer's name: "wav" is found above, while "mkv" is not, as
    // its demuxer is called "matroska,webm".
    return supportedExtensions().contains(extension);
}
