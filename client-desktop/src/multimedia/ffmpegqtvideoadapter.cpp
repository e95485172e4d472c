/*
 * Copies decoded pictures into QVideoFrames stamped with times in µs. pushFrames queues pictures
 * and emits process; onProcess converts the first one, moves it to the output, emits ready and
 * goes on while input remains; takeFrames hands the results over. Both queues are shared between
 * the caller's thread and the worker's, so m_mutex guards them. An init with a video stream has to
 * come first, because its time base gives the times.
 */
#include "ffmpegqtvideoadapter.h"

#include "ffmpegutils.h"

#include <QLoggingCategory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace {

Q_LOGGING_CATEGORY(lcVideoAdapter, "app.FFmpegQtVideoAdapter", QtWarningMsg)

struct FormatPair
{
    AVPixelFormat ffmpeg;
    QVideoFrame::PixelFormat qt;
};

// FFmpeg's byte orders against Qt's word orders: AV_PIX_FMT_BGRA is Qt's
// RGB32 on little-endian machines.
constexpr FormatPair kFormats[] = {
    {AV_PIX_FMT_YUV420P, QVideoFrame::Format_YUV420P}, {AV_PIX_FMT_YUYV422, QVideoFrame::Format_YUYV},
    {AV_PIX_FMT_RGB24, QVideoFrame::Format_RGB24},     {AV_PIX_FMT_BGR24, QVideoFrame::Format_BGR24},
    {AV_PIX_FMT_YUV422P, QVideoFrame::Format_YUV422P}, {AV_PIX_FMT_UYVY422, QVideoFrame::Format_UYVY},
    {AV_PIX_FMT_NV12, QVideoFrame::Format_NV12},       {AV_PIX_FMT_NV21, QVideoFrame::Format_NV21},
    {AV_PIX_FMT_ARGB, QVideoFrame::Format_ARGB32},     {AV_PIX_FMT_RGBA, QVideoFrame::Format_BGR32},
    {AV_PIX_FMT_ABGR, QVideoFrame::Format_ABGR32},     {AV_PIX_FMT_BGRA, QVideoFrame::Format_RGB32},
    {AV_PIX_FMT_RGB565LE, QVideoFrame::Format_RGB565}, {AV_PIX_FMT_RGB555LE, QVideoFrame::Format_RGB555},
    {AV_PIX_FMT_BGR565LE, QVideoFrame::Format_BGR565}, {AV_PIX_FMT_BGR555LE, QVideoFrame::Format_BGR555},
};

} // namespace

FFmpegQtVideoAdapter::FFmpegQtVideoAdapter(QObject* parent) : MultimediaThreadWorker(parent)
{
    // Work is requested by emitting these signals, not by calling the slots: emitted from another
    // thread, they queue the slot on the thread this object was moved to.
    connect(this, &FFmpegQtVideoAdapter::init, this, &FFmpegQtVideoAdapter::onInit);
    connect(this, &FFmpegQtVideoAdapter::process, this, &FFmpegQtVideoAdapter::onProcess);
}

QVideoFrame::PixelFormat FFmpegQtVideoAdapter::toQtFormat(int format)
{
    for (const FormatPair& pair : kFormats) {
        if (pair.ffmpeg == format)
            return pair.qt;
    }
    return QVideoFrame::Format_Invalid;
}

// Reads the table backwards. The mapping is not one to one: RGB32 and BGRA32 both give
// AV_PIX_FMT_BGRA, which toQtFormat turns into RGB32.
AVPixelFormat FFmpegQtVideoAdapter::toFFmpegFormat(QVideoFrame::PixelFormat format)
{
    // Qt's BGRA32 has no pair of its own: it is offered as FFmpeg's BGRA.
    if (format == QVideoFrame::Format_BGRA32)
        return AV_PIX_FMT_BGRA;
    for (const FormatPair& pair : kFormats) {
        if (pair.qt == format)
            return pair.ffmpeg;
    }
    return AV_PIX_FMT_NONE;
}

void FFmpegQtVideoAdapter::pushFrames(const QList<QSharedPointer<AVFrame>>& frames)
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_input.append(frames);
    }
    // Emitted after the lock is released: on the worker's own thread onProcess runs inside the
    // emit and locks the same non-recursive mutex.
    emit process();
}

QList<QVideoFrame> FFmpegQtVideoAdapter::takeFrames()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    QList<QVideoFrame> frames;
    frames.swap(m_output);
    return frames;
}

void FFmpegQtVideoAdapter::clear()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_input.clear();
    m_output.clear();
}

bool FFmpegQtVideoAdapter::inputEmpty() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_input.isEmpty();
}

void FFmpegQtVideoAdapter::onInit(AVStream* stream)
{
    const InitScope scope(this);
    clear();
    if (!stream) {
        fail(lcVideoAdapter(), "onInit", "Video stream is not set.");
        return;
    }
    if (!stream->codecpar || stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        fail(lcVideoAdapter(), "onInit", "Stream is not valid format.");
        return;
    }
    setStream(stream);
    setState(Ready);
}

void FFmpegQtVideoAdapter::onProcess()
{
    if (state() == Idle) {
        fail(lcVideoAdapter(), "onProcess", "Calling in insufficient state.");
        return;
    }
    // Process signals may still arrive after a failure; they end here without logging again.
    if (state() == Error)
        return;
    AVStream* videoStream = stream();
    if (!videoStream) {
        fail(lcVideoAdapter(), "onProcess", "Video stream is not set.");
        return;
    }

    QSharedPointer<AVFrame> frame;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        if (m_input.isEmpty())
            return;
        // The picture stays at the head of the queue while it is converted, so inputEmpty() is
        // false until its result is in the output. The decoder's end-of-stream check relies on
        // that.
        frame = m_input.first();
    }

    const QVideoFrame::PixelFormat qtFormat = toQtFormat(frame->format);
    if (qtFormat == QVideoFrame::Format_Invalid) {
        fail(lcVideoAdapter(), "onProcess", "Pixel format is not compatible.");
        return;
    }
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
    int linesizes[4] = {};
    // Alignment 1 means rows without padding, matching the line sizes computed next. A 640x360
    // YUV420P picture takes 345600 bytes with line sizes 640, 320 and 320; QVideoFrame is given
    // the first.
    const int size = av_image_get_buffer_size(format, frame->width, frame->height, 1);
    if (size <= 0 || av_image_fill_linesizes(linesizes, format, frame->width) < 0) {
        fail(lcVideoAdapter(), "onProcess", "Pixel format is not compatible.");
        return;
    }

    QVideoFrame videoFrame(size, QSize(frame->width, frame->height), linesizes[0], qtFormat);
    if (!videoFrame.map(QAbstractVideoBuffer::WriteOnly)) {
        fail(lcVideoAdapter(), "onProcess", "Video frame mapping failed.");
        return;
    }
    av_image_copy_to_buffer(videoFrame.bits(), size, frame->data, frame->linesize, format, frame->width,
                            frame->height, 1);
    videoFrame.unmap();
    const qint64 start = FFmpegUtils::toMilliseconds(videoStream, frame->pts);
    // Times pass through whole milliseconds. With a 1/90000 time base, pts 9009 and duration 3003
    // become 100 and 33 ms, so the frame runs from 100000 to 133000 µs. Without a duration it ends
    // where it starts.
    const qint64 duration = frame->pkt_duration > 0 ? FFmpegUtils::toMilliseconds(videoStream, frame->pkt_duration) : 0;
    videoFrame.setStartTime(FFmpegUtils::saturatedInt64(start * 1000.0));
    videoFrame.setEndTime(FFmpegUtils::saturatedInt64((static_cast<double>(start) + duration) * 1000.0));

    bool more = false;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        // clear() may have run during the copy, which is done without the lock. If this picture is
        // no longer the head, its result belongs to dropped input and is discarded.
        if (m_input.isEmpty() || m_input.first() != frame)
            return;
        m_input.removeFirst();
        m_output.append(videoFrame);
        more = !m_input.isEmpty();
    }
    emit ready();
    if (more)
        emit process();
}
