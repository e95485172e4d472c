#pragma once

#include "multimediaaudiosink.h"
#include "multimediadecoder.h"

#include <QAbstractVideoSurface>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVideoFrame>

#include <functional>
#include <memory>

// The GUI-thread half of the media player: small caches of decoded audio
// frames and pictures, presented against one monotonic clock, PCM to an
// audio sink in push mode, pictures to a video surface.
class MultimediaPlayer : public QObject
{
    Q_OBJECT

public:
    enum State { Idle = 0, Ready = 1, Playing = 2, Paused = 3, Finished = 4, Seeking = 5, Error = 6 };

    static constexpr int kCacheFrames = 10;
    static constexpr int kAudioBufferSize = 32768;
    static constexpr int kMaxTimerStepMs = 10;

    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    explicit MultimediaPlayer(QObject* parent = nullptr);
    ~MultimediaPlayer() override;

    void setMultimedia(const QByteArray& multimedia);
    void play();
    void pause();
    void seek(qint64 position);
    void setVolume(int volume);
    void setVideoSurface(QAbstractVideoSurface* surface);

    int state() const { return m_state; }
    int volume() const { return m_volume; }
    qint64 position() const { return m_position; }
    qint64 duration() const { return m_duration; }
    QAbstractVideoSurface* videoSurface() const { return m_surface; }
    MultimediaDecoder* decoder() { return m_decoder; }
    bool hasAudioStream() const { return m_decoder->hasAudioStream(); }
    bool hasVideoStream() const { return m_decoder->hasVideoStream(); }
    int audioCacheCount() const { return m_audioCache.size(); }
    int videoCacheCount() const { return m_videoCache.size(); }
    bool hasAudioOutput() const { return m_audioOutput != nullptr; }

    // Tests: the clock and the audio sink. Set before the first item.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setAudioSinkFactory(MultimediaAudioSinkFactory factory) { m_audioSinkFactory = std::move(factory); }

    // The timer step while a frame is wait ms from due (wait >= 2): one
    // millisecond early, at most 10 ms.
    static int waitInterval(qint64 wait);
    // The step after a frame of duration ms was presented wait ms from due.
    static int nextInterval(qint64 duration, qint64 wait);

signals:
    void stateChanged();
    void volumeChanged();
    void durationChanged();
    void positionChanged();
    void audioCacheCountChanged();
    void videoCacheCountChanged();

private slots:
    void onStateChanged();
    void presentAudioFrame();
    void presentVideoFrame();
    void onAudioFramesReady();
    void onVideoFramesReady();
    void onCacheCountChanged();
    void onDecoderStateChanged();
    void onSeekSuccess();

private:
    void setState(int state);
    void setPosition(qint64 position);
    void setDuration(qint64 duration);
    void reset();
    void ensureAudioOutput();
    void releaseAudioOutput();
    void startPresentation();
    void stopPresentation();
    void finishCheck();
    bool clockRuns() const { return m_clockRuns; }
    qint64 now() const { return m_clock(); }
    static void rearm(QTimer& timer, int interval);

    int m_state = Idle;
    int m_volume = 100;
    qint64 m_duration = 0;
    qint64 m_position = 0;
    QThread m_decoderThread;
    MultimediaDecoder* m_decoder = nullptr;
    // Media time 0 on the clock; meaningful while m_clockRuns.
    qint64 m_clockOrigin = 0;
    bool m_clockRuns = false;
    QTimer m_audioTimer;
    QIODevice* m_audioDevice = nullptr;
    QList<AudioDecoder::Frame> m_audioCache;
    std::unique_ptr<MultimediaAudioSink> m_audioOutput;
    QTimer m_videoTimer;
    QList<QVideoFrame> m_videoCache;
    QPointer<QAbstractVideoSurface> m_surface;

    QElapsedTimer m_elapsed;
    Clock m_clock;
    MultimediaAudioSinkFactory m_audioSinkFactory = makeQtAudioSink;
};
