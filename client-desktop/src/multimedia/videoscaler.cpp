/*
 * Fits decoded pictures to the screen size and to a pixel format from the acceptable list.
 * pushFrames queues a batch and emits process; onProcess takes the head picture, converts it only
 * if its size or format differs from the target, moves the result to m_output and repeats while
 * input remains. The target size and format are settled by the first pictures after onInit and
 * kept until the next one. m_mutex guards only the two queues; the scaling state is used without
 * it.
 */
#include "videoscaler.h"

#include "ffmpegutils.h"

#include <QLoggingCategory>

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

Q_LOGGING_CATEGORY(lcVideoScaler, "app.VideoScaler", QtWarningMsg)

} // namespace

VideoScaler::VideoScaler(QObject* parent) : MultimediaThreadWorker(parent)
{
    // Automatic connections: a signal from another thread is queued, while one emitted on the
    // scaler's own thread calls the slot directly, so the process at the end of onProcess runs the
    // next picture as a nested call.
    connect(this, &VideoScaler::init, this, &VideoScaler::onInit);
    connect(this, &VideoScaler::process, this, &VideoScaler::onProcess);
}

QSize VideoScaler::computeTargetSize(const QSize& size, const QSize& maxSize)
{
    const double w = size.width();
    const double h = size.height();
    const double mw = maxSize.width();
    const double mh = maxSize.height();
    double scale = 1;
    // The scale is a divisor and the picture is never enlarged. If both sides exceed the screen,
    // the longer one decides: 3840x2160 on 1920x1080 gives 2 and so 1920x1080. If only one exceeds
    // it, that one decides: 1000x2160 gives 2 and so 500x1080.
    if (w > mw && h > mh)
        scale = w > h ? w / mw : h / mh;
    else if (w > mw)
        scale = w / mw;
    else if (h > mh)
        scale = h / mh;
    // A maximum that was never set is -1x-1, which makes the scale negative; the picture then
    // keeps its size.
    if (!(scale > 0))
        scale = 1;
    // Rounding up keeps a very thin side at one pixel or more: 3840x1 at scale 2 becomes 1920x1,
    // not 1920x0.
    return QSize(static_cast<int>(std::ceil(w / scale)), static_cast<int>(std::ceil(h / scale)));
}

void VideoScaler::pushFrames(const QList<QSharedPointer<AVFrame>>& frames)
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_input.append(frames);
    }
    // One signal serves the whole batch, as onProcess emits process again while pictures remain.
    emit process();
}

QList<QSharedPointer<AVFrame>> VideoScaler::takeFrames()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    QList<QSharedPointer<AVFrame>> frames;
    frames.swap(m_output);
    return frames;
}

void VideoScaler::clear()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_input.clear();
    m_output.clear();
}

bool VideoScaler::isEmpty() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_input.isEmpty() && m_output.isEmpty();
}

void VideoScaler::onInit(AVStream* stream)
{
    const InitScope scope(this);
    setState(Idle);
    clear();
    // Forgets the previous item's target and source, so that the next picture chooses them anew.
    m_targetFormat = -1;
    m_targetSize = QSize();
    m_scaleContext.reset();
    m_sourceWidth = m_sourceHeight = 0;
    m_sourceFormat = -1;
    if (!stream) {
        fail(lcVideoScaler(), "onInit", "Video stream is not set.");
        return;
    }
    if (!stream->codecpar || stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        fail(lcVideoScaler(), "onInit", "Stream is not valid format.");
        return;
    }
    // Needed before init: initScaleContext takes the first entry of this list without checking for
    // an empty one.
    if (m_acceptableFormats.isEmpty()) {
        fail(lcVideoScaler(), "onInit", "Acceptable formats are not set.");
        return;
    }
    setStream(stream);
    setState(Ready);
}

void VideoScaler::onProcess()
{
    if (state() == Idle) {
        fail(lcVideoScaler(), "onProcess", "Calling in insufficient state.");
        return;
    }
    if (state() == Error)
        return;

    QSharedPointer<AVFrame> frame;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        if (m_input.isEmpty())
            return;
        frame = m_input.first();
    }

    bool convert = !m_acceptableFormats.contains(static_cast<AVPixelFormat>(frame->format));
    if (AVStream* videoStream = stream()) {
        // Computed once per init, from the stream's declared size or, if that is empty, from the
        // first picture. Later pictures of another size are scaled to the same target.
        if (!m_targetSize.isValid() || m_targetSize.isEmpty()) {
            QSize source(videoStream->codecpar->width, videoStream->codecpar->height);
            if (source.isEmpty())
                source = QSize(frame->width, frame->height);
            m_targetSize = computeTargetSize(source, m_maxSize);
        }
        if (m_targetSize != QSize(frame->width, frame->height))
            convert = true;
    }

    // Without conversion the output is the same shared frame, not a copy.
    QSharedPointer<AVFrame> result = frame;
    if (convert) {
        initScaleContext(frame.data());
        result = scaleFrame(frame.data());
    }
    // The picture stays at the head and no further round is started; clear or the next onInit
    // empties the queue.
    if (!result)
        return;

    bool more = false;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        // The mutex is free during scaling, so clear may have emptied or refilled the queue; the
        // result then belongs to a dropped picture and is discarded.
        if (m_input.isEmpty() || m_input.first() != frame)
            return;
        m_input.removeFirst();
        m_output.append(result);
        more = !m_input.isEmpty();
    }
    emit ready();
    if (more)
        emit process();
}

void VideoScaler::initScaleContext(const AVFrame* frame)
{
    // The first picture to be converted keeps its format if the surface accepts it, as when only
    // its size is wrong; otherwise the first acceptable format is used.
    if (m_targetFormat == -1)
        m_targetFormat = frame->format;
    if (!m_acceptableFormats.contains(static_cast<AVPixelFormat>(m_targetFormat)))
        m_targetFormat = m_acceptableFormats.first();
    // A stream may change its picture size or format mid-way.
    if (m_scaleContext && m_sourceWidth == frame->width && m_sourceHeight == frame->height
        && m_sourceFormat == frame->format)
        return;
    // Dropped before the checks, so that a failure leaves no context and scaleFrame returns null
    // instead of using one made for another source.
    m_scaleContext.reset();
    if (frame->width <= 0 || frame->height <= 0 || frame->width > FFmpegUtils::kMaxPictureSide
        || frame->height > FFmpegUtils::kMaxPictureSide || m_targetSize.isEmpty()) {
        fail(lcVideoScaler(), "initScaleContext", "Scale context initialization failed.");
        return;
    }
    SwsContext* context = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                         m_targetSize.width(), m_targetSize.height(),
                                         static_cast<AVPixelFormat>(m_targetFormat), SWS_BICUBIC, nullptr, nullptr,
                                         nullptr);
    if (!context) {
        fail(lcVideoScaler(), "initScaleContext", "Scale context initialization failed.");
        return;
    }
    // The deleter is required, since a context from sws_getContext must be released with
    // sws_freeContext.
    m_scaleContext = QSharedPointer<SwsContext>(context, sws_freeContext);
    m_sourceWidth = frame->width;
    m_sourceHeight = frame->height;
    m_sourceFormat = frame->format;
}

QSharedPointer<AVFrame> VideoScaler::scaleFrame(const AVFrame* frame)
{
    if (!m_scaleContext)
        return {};
    QSharedPointer<AVFrame> output = FFmpegUtils::makeFrame();
    if (!output)
        return {};
    // Size and format must be set before av_frame_get_buffer, which works out the planes from
    // them.
    output->width = m_targetSize.width();
    output->height = m_targetSize.height();
    output->format = m_targetFormat;
    // A new frame carries no timing, so the source's is copied to keep the picture's place in
    // playback.
    output->pts = frame->pts;
    output->pkt_duration = frame->pkt_duration;
    const int result = av_frame_get_buffer(output.data(), 0);
    if (result < 0) {
        fail(lcVideoScaler(), "scaleFrame", "Failed to acquire image buffer:", result);
        return {};
    }
    sws_scale(m_scaleContext.data(), frame->data, frame->linesize, 0, frame->height, output->data, output->linesize);
    return output;
}
