/*
 * Plays what the decoder delivers: decoded frames arrive by signal, wait in two caches, and leave
 * through two single-shot timers that compare each frame's start time with a shared clock origin.
 * The state drives the rest, since a change runs onStateChanged(), which starts or stops the
 * presentation. startPresentation() is entered again on each delivery and keeps asking for frames
 * until the caches are full enough or the input has ended; only then does the clock run. From
 * there each presented frame triggers the request that refills its cache, and finishCheck() ends
 * playback once the decoder is done and both caches are empty.
 */
#include "multimediaplayer.h"

#include "core/components/postfunc.h"
#include "core/utils/threadend.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QVideoSurfaceFormat>

namespace {

Q_LOGGING_CATEGORY(lcMultimediaPlayer, "app.MultimediaPlayer", QtWarningMsg)

} // namespace

MultimediaPlayer::MultimediaPlayer(QObject* parent) : QObject(parent)
{
    m_elapsed.start();
    m_clock = [this] { return m_elapsed.elapsed(); };

    // Created without a parent, because an object with a parent cannot be moved to another thread.
    m_decoder = new MultimediaDecoder;
    m_decoderThread.setObjectName(QStringLiteral("MultimediaDecoderThread"));
    m_decoder->moveToThread(&m_decoderThread);
    announceThreadEnd(&m_decoderThread);
    m_decoderThread.start(QThread::InheritPriority);

    m_audioTimer.setSingleShot(true);
    m_videoTimer.setSingleShot(true);
    connect(this, &MultimediaPlayer::stateChanged, this, &MultimediaPlayer::onStateChanged);
    connect(this, &MultimediaPlayer::audioCacheCountChanged, this, &MultimediaPlayer::onCacheCountChanged);
    connect(this, &MultimediaPlayer::videoCacheCountChanged, this, &MultimediaPlayer::onCacheCountChanged);
    connect(m_decoder, &MultimediaDecoder::stateChanged, this, &MultimediaPlayer::onDecoderStateChanged);
    connect(m_decoder, &MultimediaDecoder::audioFramesReady, this, &MultimediaPlayer::onAudioFramesReady);
    connect(m_decoder, &MultimediaDecoder::videoFramesReady, this, &MultimediaPlayer::onVideoFramesReady);
    connect(m_decoder, &MultimediaDecoder::seekSuccess, this, &MultimediaPlayer::onSeekSuccess);
    connect(&m_audioTimer, &QTimer::timeout, this, &MultimediaPlayer::presentAudioFrame);
    connect(&m_videoTimer, &QTimer::timeout, this, &MultimediaPlayer::presentVideoFrame);

    // Set directly from this thread, which works because no item has been handed to the decoder
    // yet.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        m_decoder->setMaxVideoSize(screen->geometry().size());
    else
        m_decoder->setMaxVideoSize(QSize(1920, 1080));
}

MultimediaPlayer::~MultimediaPlayer()
{
    // The thread has to be finished before the decoder is deleted here, since until then its event
    // loop may still be running the decoder's slots.
    reset();
    m_decoderThread.quit();
    m_decoderThread.wait();
    acquireThreadEnd(&m_decoderThread);
    delete m_decoder;
}

int MultimediaPlayer::waitInterval(qint64 wait)
{
    // Examples: a wait of 2 gives 1, 10 gives 9, and 11 or more gives 10, so a distant frame is
    // approached in repeated short steps.
    return wait <= kMaxTimerStepMs ? int(wait - 1) : kMaxTimerStepMs;
}

int MultimediaPlayer::nextInterval(qint64 duration, qint64 wait)
{
    // A late frame has a negative wait, which shortens the step: 8 ms of duration at a wait of -3
    // gives 5, 5 ms at -20 gives 0, and 40 ms at 0 is cut to 10.
    return int(qBound<qint64>(0, duration + wait, kMaxTimerStepMs));
}

void MultimediaPlayer::rearm(QTimer& timer, int interval)
{
    timer.start(interval);
}

void MultimediaPlayer::setState(int state)
{
    if (m_state == state)
        return;
    // Stored before the signal goes out, because onStateChanged() runs inside the emit and reads
    // m_state.
    m_state = state;
    emit stateChanged();
}

void MultimediaPlayer::setPosition(qint64 position)
{
    if (m_position == position)
        return;
    m_position = position;
    emit positionChanged();
}

void MultimediaPlayer::setDuration(qint64 duration)
{
    if (m_duration == duration)
        return;
    m_duration = duration;
    emit durationChanged();
}

void MultimediaPlayer::reset()
{
    // While the state is Idle the frame slots ignore deliveries, so late frames of the previous
    // item stay out of the caches. onStateChanged() does nothing for Idle, hence the clock and
    // timers are stopped here.
    setState(Idle);
    setDuration(0);
    setPosition(0);
    m_clockRuns = false;
    m_audioTimer.stop();
    m_videoTimer.stop();
    m_audioCache.clear();
    m_videoCache.clear();
    releaseAudioOutput();
}

void MultimediaPlayer::releaseAudioOutput()
{
    // The device was obtained from the sink's start(), so the pointer is dropped along with the
    // sink.
    m_audioDevice = nullptr;
    if (m_audioOutput)
        m_audioOutput->stop();
    m_audioOutput.reset();
}

void MultimediaPlayer::setMultimedia(const QByteArray& multimedia)
{
    reset();
    emit m_decoder->setMultimedia(multimedia);
}

void MultimediaPlayer::play()
{
    // A finished item is not accepted here; it takes a seek() to get it playing again.
    if (m_state != Ready && m_state != Paused) {
        qCWarning(lcMultimediaPlayer) << "play" << "Play called in insufficient state!";
        return;
    }
    setState(Playing);
}

void MultimediaPlayer::pause()
{
    if (m_state != Playing) {
        qCWarning(lcMultimediaPlayer) << "pause" << "Pause called in insufficient state!";
        return;
    }
    setState(Paused);
}

void MultimediaPlayer::seek(qint64 position)
{
    // Clamps to the item's range: with a duration of 60000, 75000 becomes 60000 and -5 becomes 0.
    const qint64 end = m_decoder->duration();
    if (position < 0)
        position = 0;
    if (position >= end)
        position = end;
    setPosition(position);
    // Stops the clock and timers through onStateChanged(). Playback resumes by itself once enough
    // frames are cached, even if the player was paused before, because startPresentation() ends in
    // Playing.
    setState(Seeking);
    m_audioCache.clear();
    m_videoCache.clear();
    if (m_audioOutput)
        m_audioOutput->stop();
    m_audioDevice = nullptr;
    emit m_decoder->seekPosition(position);
}

void MultimediaPlayer::setVolume(int volume)
{
    // The sink takes a factor, so 45 is passed on as 0.45. Without a sink the value is kept and
    // applied when ensureAudioOutput() creates one.
    volume = qBound(0, volume, 100);
    if (volume == m_volume)
        return;
    m_volume = volume;
    if (m_audioOutput)
        m_audioOutput->setVolume(m_volume / 100.0);
    emit volumeChanged();
}

void MultimediaPlayer::setVideoSurface(QAbstractVideoSurface* surface)
{
    if (surface == m_surface)
        return;
    m_surface = surface;
    if (!surface)
        return;
    const QList<QVideoFrame::PixelFormat> formats = surface->supportedPixelFormats(QAbstractVideoBuffer::NoHandle);
    // Written on the decoder's thread, ahead of the next item queued there;
    // posted as the core's functions are, a hand-over the thread checker sees.
    postFunc(m_decoder, [decoder = m_decoder, formats] { decoder->setAcceptableFormats(formats); });
}

void MultimediaPlayer::onStateChanged()
{
    switch (m_state) {
    case Ready:
        // setDuration() is silent when the value stays the same, so this tells listeners about the
        // duration for each item that becomes ready.
        emit durationChanged();
        emit m_decoder->requestNextFrame();
        break;
    case Playing:
        startPresentation();
        break;
    case Paused:
    case Seeking:
        stopPresentation();
        break;
    case Finished:
        if (m_surface)
            m_surface->stop();
        m_clockRuns = false;
        break;
    default:
        break;
    }
}

void MultimediaPlayer::stopPresentation()
{
    m_clockRuns = false;
    m_audioTimer.stop();
    m_videoTimer.stop();
}

void MultimediaPlayer::onDecoderStateChanged()
{
    switch (m_decoder->state()) {
    case MultimediaDecoder::Ready:
        setDuration(m_decoder->duration());
        setState(Ready);
        break;
    case MultimediaDecoder::EndOfStream:
        // At the end of the input the cache minimum no longer applies, so an item with fewer than
        // 10 frames still starts. The check after it covers caches that are already empty.
        startPresentation();
        if (m_clockRuns)
            finishCheck();
        break;
    case MultimediaDecoder::Error:
        if (m_state != Error) {
            // onStateChanged() has no case for Error, so the presentation is stopped explicitly.
            stopPresentation();
            setState(Error);
        }
        break;
    default:
        break;
    }
}

void MultimediaPlayer::onAudioFramesReady()
{
    if (m_state == Idle || m_state == Error)
        return;
    m_audioCache.append(m_decoder->audioDecoder()->takeFrames());
    emit audioCacheCountChanged();
    ensureAudioOutput();
    startPresentation();
}

void MultimediaPlayer::onVideoFramesReady()
{
    if (m_state == Idle || m_state == Error)
        return;
    m_videoCache.append(m_decoder->videoAdapter()->takeFrames());
    emit videoCacheCountChanged();
    startPresentation();
}

void MultimediaPlayer::onCacheCountChanged()
{
    // Until the clock runs, startPresentation() does the requesting. Afterwards each stream that
    // is short asks for itself, so one change can send two requests.
    if (!m_clockRuns)
        return;
    if (hasAudioStream() && m_audioCache.size() < kCacheFrames)
        emit m_decoder->requestNextFrame();
    if (hasVideoStream() && m_videoCache.size() < kCacheFrames)
        emit m_decoder->requestNextFrame();
}

void MultimediaPlayer::onSeekSuccess()
{
    // Frames decoded before the seek may have been cached since seek() cleared them, so the caches
    // are emptied again. The sink is released so that the next audio frame creates a new one with
    // its own format.
    releaseAudioOutput();
    m_audioCache.clear();
    m_videoCache.clear();
    startPresentation();
}

void MultimediaPlayer::ensureAudioOutput()
{
    if (m_audioOutput || m_audioCache.isEmpty())
        return;
    const AudioDecoder::Frame& first = m_audioCache.first();
    QAudioFormat format;
    format.setChannelCount(first.channelCount);
    format.setSampleRate(first.sampleRate);
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);
    format.setCodec(QStringLiteral("audio/pcm"));
    m_audioOutput = m_audioSinkFactory(format, kAudioBufferSize);
    if (!m_audioOutput)
        return;
    m_audioOutput->setVolume(m_volume / 100.0);
    m_audioDevice = m_audioOutput->start();
}

void MultimediaPlayer::startPresentation()
{
    if (m_clockRuns || (m_state != Playing && m_state != Seeking))
        return;
    const bool audio = hasAudioStream();
    const bool video = hasVideoStream();
    const bool audioEnough = m_audioCache.size() >= kCacheFrames;
    const bool videoEnough = m_videoCache.size() >= kCacheFrames;
    // With both streams, both caches must hold 10 frames; with one, only that cache counts; with
    // none, only the end of the input lets playback start.
    const bool enough = audio && video ? audioEnough && videoEnough : audio ? audioEnough : video && videoEnough;
    if (m_decoder->state() != MultimediaDecoder::EndOfStream && !enough) {
        emit m_decoder->requestNextFrame();
        return;
    }
    if (m_state == Seeking) {
        // The decoder can land before the requested position, so the position follows the earliest
        // cached frame. Picture times are in microseconds: audio at 4980 and a picture at 5000000
        // give 4980. An audio start of 0 is not counted.
        qint64 earliest = -1;
        if (!m_audioCache.isEmpty() && m_audioCache.first().startTime != 0)
            earliest = m_audioCache.first().startTime;
        if (!m_videoCache.isEmpty()) {
            const qint64 videoStart = m_videoCache.first().startTime() / 1000;
            earliest = earliest < 0 ? videoStart : qMin(earliest, videoStart);
        }
        if (earliest >= 0)
            setPosition(earliest);
    }
    // With the clock at 12000 and the position at 4980 the origin is 7020, so a frame starting at
    // 5000 is due at 12020.
    m_clockOrigin = now() - m_position;
    // Set before setState(Playing), whose slot calls this method again and must return at once.
    m_clockRuns = true;
    if (audio)
        m_audioTimer.start();
    if (video)
        m_videoTimer.start();
    setState(Playing);
}

void MultimediaPlayer::finishCheck()
{
    if (m_decoder->state() == MultimediaDecoder::EndOfStream && m_audioCache.isEmpty() && m_videoCache.isEmpty()
        && m_state != Finished)
        setState(Finished);
}

void MultimediaPlayer::presentAudioFrame()
{
    if (m_state != Playing)
        return;
    if (m_audioCache.isEmpty()) {
        // Nothing more comes once the input has ended.
        finishCheck();
        if (m_state == Playing)
            rearm(m_audioTimer, kMaxTimerStepMs);
        return;
    }
    AudioDecoder::Frame& frame = m_audioCache.first();
    const qint64 wait = m_clockOrigin + frame.startTime - now();
    // A frame less than 2 ms early is presented now, and so is a late one, however late.
    if (wait >= 2) {
        rearm(m_audioTimer, waitInterval(wait));
        return;
    }
    ensureAudioOutput();
    if (!m_audioOutput) {
        qCCritical(lcMultimediaPlayer) << "presentAudioFrame" << "Audio output is not set!";
        return;
    }
    qint64 written = -1;
    if (m_audioDevice) {
        const qint64 chunk = qMin<qint64>(frame.data.size() - frame.written, m_audioOutput->bufferSize());
        written = chunk > 0 ? m_audioDevice->write(frame.data.constData() + frame.written, chunk) : 0;
    }
    // The device is full in the middle of a frame, so the rest is retried later; frame.written
    // remembers how far it got.
    if (frame.written > 0 && written == 0) {
        rearm(m_audioTimer, kMaxTimerStepMs);
        return;
    }
    if (written > 0) {
        frame.written += written;
        if (frame.written < frame.data.size()) {
            rearm(m_audioTimer, kMaxTimerStepMs);
            return;
        }
    } else {
        // Nothing of the frame went out: the output restarts and the frame
        // is skipped.
        m_audioOutput->stop();
        m_audioDevice = m_audioOutput->start();
    }
    // Copied out because the reference to the frame ends with removeFirst().
    const qint64 start = frame.startTime;
    const qint64 end = frame.endTime;
    // Both streams report here, and the position only moves forward to whichever is ahead.
    if (start > m_position)
        setPosition(start);
    qCDebug(lcMultimediaPlayer) << "AUDIO PRESENTATION" << start << end << wait << m_audioCache.size();
    m_audioCache.removeFirst();
    emit audioCacheCountChanged();
    // Armed before finishCheck(); if that ends playback, the pending timeout returns at the state
    // check.
    rearm(m_audioTimer, nextInterval(end - start, wait));
    finishCheck();
}

void MultimediaPlayer::presentVideoFrame()
{
    if (!m_surface) {
        qCCritical(lcMultimediaPlayer) << "presentVideoFrame" << "Video surface is not set!";
        return;
    }
    if (m_state != Playing)
        return;
    if (m_videoCache.isEmpty()) {
        finishCheck();
        if (m_state == Playing)
            rearm(m_videoTimer, kMaxTimerStepMs);
        return;
    }
    // Started from the first picture's size and format, also after Finished has stopped the
    // surface.
    if (!m_surface->isActive()) {
        const QVideoFrame& first = m_videoCache.first();
        if (!m_surface->start(QVideoSurfaceFormat(first.size(), first.pixelFormat(), QAbstractVideoBuffer::NoHandle))) {
            qCCritical(lcMultimediaPlayer) << "presentVideoFrame" << "Failed to start video surface!" << m_surface->error();
            return;
        }
    }
    const QVideoFrame frame = m_videoCache.first();
    const qint64 start = frame.startTime() / 1000;
    const qint64 wait = m_clockOrigin + start - now();
    if (wait >= 2) {
        rearm(m_videoTimer, waitInterval(wait));
        return;
    }
    qCDebug(lcMultimediaPlayer) << "VIDEO PRESENTATION" << start << frame.endTime() / 1000 << wait << m_videoCache.size();
    if (start > m_position)
        setPosition(start);
    // Removed before it is shown, so a picture the surface rejects is skipped and not tried again.
    m_videoCache.removeFirst();
    emit videoCacheCountChanged();
    if (!m_surface->present(frame))
        qCWarning(lcMultimediaPlayer) << "presentVideoFrame" << "Frame failed to present!" << m_surface->error();
    rearm(m_videoTimer, nextInterval((frame.endTime() - frame.startTime()) / 1000, wait));
    finishCheck();
}
