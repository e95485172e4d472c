/*
 * Turns queued compressed packets into decoded pictures, one packet per onProcess call. pushPacket
 * appends under m_mutex and emits process, whose queued connection runs onProcess on the worker's
 * thread. That call sends the head packet to the codec, collects the pictures, and only then
 * removes the packet and publishes the pictures for takeFrames. m_codecMutex guards the codec and
 * m_mutex the two queues; no method here takes one while holding the other, so pushing doesn't
 * wait for decoding. onInit must run before the first onProcess, which fails in the Idle state.
 */
#include "videodecoder.h"

#include "ffmpegutils.h"

#include <QLoggingCategory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace {

Q_LOGGING_CATEGORY(lcVideoDecoder, "app.VideoDecoder", QtWarningMsg)

} // namespace

VideoDecoder::VideoDecoder(QObject* parent) : MultimediaThreadWorker(parent)
{
    // Queued even within one thread: onProcess can emit process for the next packet without
    // recursing, and an init emitted before a push from the same thread is also handled before it.
    connect(this, &VideoDecoder::init, this, &VideoDecoder::onInit, Qt::QueuedConnection);
    connect(this, &VideoDecoder::process, this, &VideoDecoder::onProcess, Qt::QueuedConnection);
}

VideoDecoder::~VideoDecoder()
{
    setState(Idle);
    releaseCodec();
    clearQueues();
}

void VideoDecoder::pushPacket(const QSharedPointer<AVPacket>& packet)
{
    {
        // The lock ends before the signal, because the mutex isn't recursive and a directly
        // connected slot may call back into the queues.
        std::lock_guard<std::mutex> locker(m_mutex);
        m_packets.append(packet);
    }
    emit process();
}

int VideoDecoder::inQueueCount() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_packets.size();
}

QList<QSharedPointer<AVFrame>> VideoDecoder::takeFrames()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    QList<QSharedPointer<AVFrame>> frames;
    // Takes all pictures gathered so far, so one call may serve several ready signals and a later
    // one may find the list empty.
    frames.swap(m_frames);
    return frames;
}

bool VideoDecoder::removePacket(const QSharedPointer<AVPacket>& packet)
{
    bool empty = false;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        // Only the head can be removed, and it is matched by pointer, not by content. If onProcess
        // is decoding this very packet, it then finds another head and drops the pictures.
        if (m_packets.isEmpty() || m_packets.first() != packet)
            return false;
        m_packets.removeFirst();
        empty = m_packets.isEmpty();
    }
    if (empty)
        emit inQueueEmpty();
    return true;
}

bool VideoDecoder::isEmpty() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    // A packet being decoded still counts: onProcess leaves it at the head until its pictures are
    // appended under the same lock, so there is no moment when both queues look empty in between.
    return m_packets.isEmpty() && m_frames.isEmpty();
}

void VideoDecoder::clearQueues()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_packets.clear();
    m_frames.clear();
}

void VideoDecoder::flush()
{
    // The queues go first, so that an onProcess still decoding an old packet finds its head gone
    // and discards the result. The codec is then reopened to forget its reference pictures; before
    // any init there is no stream to reopen it for.
    clearQueues();
    if (stream()) {
        releaseCodec();
        initCodec();
    }
}

void VideoDecoder::releaseCodec()
{
    // Waits for a send and receive round in progress; the next onProcess then sees a null context
    // and returns. m_codec is only a pointer to FFmpeg's static description, so it is not freed.
    std::lock_guard<std::mutex> locker(m_codecMutex);
    m_codec = nullptr;
    m_codecContext.reset();
}

void VideoDecoder::onInit(AVStream* stream)
{
    const InitScope scope(this);
    setState(Idle);
    releaseCodec();
    clearQueues();
    setStream(stream);
    initCodec();
    // initCodec reports failure only through the state: still Idle here means that no step called
    // fail.
    if (state() == Idle)
        setState(Ready);
}

void VideoDecoder::initCodec()
{
    std::lock_guard<std::mutex> locker(m_codecMutex);
    AVStream* videoStream = stream();
    if (!videoStream) {
        fail(lcVideoDecoder(), "initCodec", "Video stream is not set.");
        return;
    }
    const AVCodecParameters* parameters = videoStream->codecpar;
    if (!parameters || parameters->codec_type != AVMEDIA_TYPE_VIDEO) {
        fail(lcVideoDecoder(), "initCodec", "Stream is not valid format.");
        return;
    }
    // Zero passes, since a container may not state the size; onProcess fills it in from the first
    // picture.
    if (parameters->width < 0 || parameters->height < 0 || parameters->width > FFmpegUtils::kMaxPictureSide
        || parameters->height > FFmpegUtils::kMaxPictureSide) {
        fail(lcVideoDecoder(), "initCodec", "Video picture is out of the supported range.");
        return;
    }
    m_codec = avcodec_find_decoder(parameters->codec_id);
    if (!m_codec) {
        fail(lcVideoDecoder(), "initCodec", "Video codec not found.");
        return;
    }
    m_codecContext = FFmpegUtils::makeCodecContext(nullptr);
    if (!m_codecContext) {
        fail(lcVideoDecoder(), "initCodec", "Video codec context allocation failed.");
        return;
    }
    const int result = avcodec_parameters_to_context(m_codecContext.data(), parameters);
    if (result < 0) {
        fail(lcVideoDecoder(), "initCodec", "Video codec context set parameters failed:", result);
        return;
    }
    // Tells the codec the unit of the packets' timestamps. This, the thread option and the limits
    // have to be set before avcodec_open2.
    m_codecContext->pkt_timebase = videoStream->time_base;
    av_opt_set(m_codecContext.data(), "threads", "auto", 0);
    if (!FFmpegUtils::limitDecoder(m_codecContext.data())) {
        fail(lcVideoDecoder(), "initCodec", "Video codec limits not set.");
        return;
    }
    if (avcodec_open2(m_codecContext.data(), m_codec, nullptr) != 0) {
        fail(lcVideoDecoder(), "initCodec", "Video codec context not opened!");
        return;
    }
}

void VideoDecoder::onProcess()
{
    if (state() == Idle) {
        fail(lcVideoDecoder(), "onProcess", "Calling in insufficient state.");
        return;
    }
    if (state() == Error)
        return;

    QSharedPointer<AVPacket> packet;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        // Normal for a surplus call: each push emits process, and so does each round that leaves
        // packets behind.
        if (m_packets.isEmpty())
            return;
        // The shared pointer keeps the packet alive if the queues are cleared while it is decoded
        // outside m_mutex.
        packet = m_packets.first();
    }

    QList<QSharedPointer<AVFrame>> decoded;
    bool drained = false;
    {
        std::unique_lock<std::mutex> locker(m_codecMutex);
        if (!m_codecContext)
            return;
        int result = avcodec_send_packet(m_codecContext.data(), packet.data());
        // EAGAIN: the codec holds output first; it is received below and the
        // packet stays at the head for the next call.
        const bool sent = result != AVERROR(EAGAIN);
        // AVERROR_EOF means that the codec was already drained; the packet counts as consumed and
        // is removed below rather than reported as an error.
        if (result < 0 && sent && result != AVERROR_EOF) {
            locker.unlock();
            fail(lcVideoDecoder(), "onProcess", "Codec context error:", result);
            return;
        }
        // One packet may yield no picture, when the codec still holds it back for reordering, or
        // several, as when an empty packet drains it.
        for (;;) {
            QSharedPointer<AVFrame> frame = FFmpegUtils::makeFrame();
            if (!frame)
                break;
            result = avcodec_receive_frame(m_codecContext.data(), frame.data());
            if (result == AVERROR(EAGAIN))
                break;
            if (result == AVERROR_EOF) {
                drained = true;
                break;
            }
            // Pictures already taken from this packet are dropped with the local list, and the
            // packet stays queued; the Error state stops later calls until the next init.
            if (result < 0) {
                locker.unlock();
                fail(lcVideoDecoder(), "onProcess", "Codec context error:", result);
                return;
            }
            if (frame->width <= 0 || frame->height <= 0 || frame->width > FFmpegUtils::kMaxPictureSide
                || frame->height > FFmpegUtils::kMaxPictureSide) {
                locker.unlock();
                fail(lcVideoDecoder(), "onProcess", "Video picture is out of the supported range.");
                return;
            }
            // The timestamp falls back from the frame's own to FFmpeg's estimate, then to the
            // packet's pts, then to its dts. With only a dts of 9000 the frame gets 9000; with
            // none it is still delivered, after a warning.
            if (frame->pts == AV_NOPTS_VALUE)
                frame->pts = frame->best_effort_timestamp;
            if (frame->pts == AV_NOPTS_VALUE)
                frame->pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (frame->pts == AV_NOPTS_VALUE)
                qCWarning(lcVideoDecoder) << "onProcess" << "Frame doesn't have presentation timestamp.";
            decoded.append(frame);
        }
        // The loop has taken the output that blocked the codec, so its pictures are published now
        // and the packet can be accepted next time.
        if (!sent) {
            // The codec was full: the packet stays at the head and is sent
            // again on the next call.
            locker.unlock();
            {
                std::lock_guard<std::mutex> queueLocker(m_mutex);
                if (m_packets.isEmpty() || m_packets.first() != packet)
                    return;
                m_frames.append(decoded);
            }
            if (!decoded.isEmpty())
                emit ready();
            emit process();
            return;
        }
    }
    AVStream* videoStream = stream();
    // Done before ready is emitted, because the scaler derives its target size from these
    // parameters: a stream declared 0x0 takes on, say, 1280x720 from its first picture.
    if (!decoded.isEmpty() && videoStream && videoStream->codecpar->width == 0 && videoStream->codecpar->height == 0) {
        videoStream->codecpar->width = decoded.first()->width;
        videoStream->codecpar->height = decoded.first()->height;
    }

    // Pictures of a packet that a seek flushed meanwhile are dropped with it.
    bool empty = false;
    int remaining = 0;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        if (m_packets.isEmpty() || m_packets.first() != packet)
            return;
        m_packets.removeFirst();
        m_frames.append(decoded);
        remaining = m_packets.size();
        empty = remaining == 0;
    }
    // Pictures first: the decoder moves them on before it sees the queue
    // empty, so the end of the input is announced after the last of them.
    if (!decoded.isEmpty())
        emit ready();
    if (empty)
        emit inQueueEmpty();
    // With three packets queued, two remain and another round is posted. More input is requested
    // only when the queue ran dry and a packet with data gave no picture; an empty packet marks
    // the end of the input, so it asks for nothing.
    if (remaining > 0)
        emit process();
    else if (decoded.isEmpty() && packet->data && !drained)
        emit needMoreData();
}
