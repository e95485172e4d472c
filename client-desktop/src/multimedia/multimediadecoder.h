#pragma once

#include "audiodecoder.h"
#include "ffmpegqtvideoadapter.h"
#include "videodecoder.h"
#include "videoscaler.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QSize>
#include <QThread>
#include <QVideoFrame>

#include <atomic>

struct AVFormatContext;
struct AVIOContext;

// The media player's demuxer: reads a media item from memory, hands its
// audio and video packets to the decoder workers on their own threads, one
// routed packet per request, and aggregates their states. Lives on the
// player's decoder thread; the player reads state(), duration() and the
// stream flags from the GUI thread.
class MultimediaDecoder : public QObject
{
    Q_OBJECT

public:
    enum State { Idle = 0, Ready = 1, Decoding = 2, EndOfStream = 3, Error = 4 };

    struct SeekTimestamps
    {
        qint64 minimum = 0;
        qint64 target = 0;
    };

    explicit MultimediaDecoder(QObject* parent = nullptr);
    ~MultimediaDecoder() override;

    int state() const { return m_state.load(); }
    int pendingRequests() const { return m_pendingRequests; }

    // Snapshots taken when an item is opened, safe to read from any thread.
    qint64 duration() const { return m_duration.load(); }
    bool hasAudioStream() const { return m_hasAudio.load(); }
    bool hasVideoStream() const { return m_hasVideo.load(); }

    // Written by the player before an item is set.
    void setMaxVideoSize(const QSize& size) { m_maxVideoSize = size; }
    QSize maxVideoSize() const { return m_maxVideoSize; }
    void setAcceptableFormats(const QList<QVideoFrame::PixelFormat>& formats) { m_acceptableFormats = formats; }
    QList<QVideoFrame::PixelFormat> acceptableFormats() const { return m_acceptableFormats; }

    AudioDecoder* audioDecoder() { return &m_audioDecoder; }
    FFmpegQtVideoAdapter* videoAdapter() { return &m_adapter; }
    // Decoder thread only.
    AVStream* audioStream() const { return m_audioStream; }
    AVStream* videoStream() const { return m_videoStream; }

    static bool isSupportedFormat(const QString& fileName);

    // The I/O callbacks over the QBuffer given as opaque.
    static int readPacket(void* opaque, uint8_t* buf, int size);
    static int64_t seekPacket(void* opaque, int64_t offset, int whence);
    // The demuxer's range for a seek to position ms: the demuxer may land
    // up to 3000 ms before the position, never after it.
    static SeekTimestamps seekTimestamps(qint64 position, int timeBaseNum, int timeBaseDen);
    // How often a demuxer asked to open another file or URL (always refused).
    static int refusedOpenCount();

signals:
    void stateChanged();
    void setMultimedia(const QByteArray& multimedia);
    void requestNextFrame();
    void audioFramesReady();
    void videoFramesReady();
    void seekSuccess();
    void seekPosition(qint64 position);

private slots:
    void onStateChanged();
    void decodeNextFrame();
    void processPendingDecodeRequests();
    void onSetMultimedia(const QByteArray& multimedia);
    void onSubthreadStateChanged();
    void onSeekPosition(qint64 position);
    void onVideoFramesDecoded();
    void onVideoFramesScaled();
    void onVideoFramesAdapted();

private:
    void setState(int state);
    void fail(const char* operation, const char* message, int code = 0);
    void reset();
    void initIOContext();
    void initFormatContext();
    void findStreams();
    qint64 computeDuration() const;
    void checkEndOfStream();
    static int interruptCallback(void* opaque);

    std::atomic<int> m_state{Idle};
    int m_pendingRequests = 0;
    QSize m_maxVideoSize;
    QBuffer m_buffer;
    QByteArray m_data;
    QSharedPointer<AVIOContext> m_ioContext;
    QSharedPointer<AVFormatContext> m_formatContext;
    AudioDecoder m_audioDecoder;
    VideoDecoder m_videoDecoder;
    VideoScaler m_scaler;
    FFmpegQtVideoAdapter m_adapter;
    QThread m_audioThread;
    QThread m_videoThread;
    AVStream* m_audioStream = nullptr;
    AVStream* m_videoStream = nullptr;
    QList<QVideoFrame::PixelFormat> m_acceptableFormats;
    bool m_drainSent = false;
    // The input has been read to its end; EndOfStream follows once the
    // video pipeline has given out its last picture.
    bool m_inputEnded = false;
    int m_expectedAudioInits = 0;
    int m_expectedVideoInits = 0;
    int m_expectedScalerInits = 0;
    int m_expectedAdapterInits = 0;

    std::atomic<qint64> m_duration{0};
    std::atomic<bool> m_hasAudio{false};
    std::atomic<bool> m_hasVideo{false};
    std::atomic<bool> m_abort{false};
};
