/*
 * Declares a worker with two queues, shared packets going in and decoded records coming out, and
 * signals that tell its user when records are ready or input runs short. One mutex guards both
 * queues; the codec and resampler fields are not covered by it.
 */
#pragma once

#include "multimediathreadworker.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>

#include <mutex>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

// The media player's audio worker: packets to interleaved float PCM at the
// source's rate and channels.
class AudioDecoder : public MultimediaThreadWorker
{
    Q_OBJECT

public:
    // One decoded stretch of sound, with its times in milliseconds.
    struct Frame
    {
        int sampleRate = 0;
        int channelCount = 0;
        // In bits, matching the four bytes per sample that resampleFrame writes.
        int sampleSize = 32;
        qint64 startTime = 0;
        qint64 endTime = 0;
        int sampleType = QAudioFormat::Float;
        QByteArray data;
        // The decoder leaves this at 0.
        qint64 written = 0;
    };

    explicit AudioDecoder(QObject* parent = nullptr);
    ~AudioDecoder() override;

    void pushPacket(const QSharedPointer<AVPacket>& packet);
    int inQueueCount() const;
    QList<Frame> takeFrames();
    // Removes the packet only if it is at the head, and returns whether it did.
    bool removePacket(const QSharedPointer<AVPacket>& packet);
    void flush();
    void reset();

signals:
    void ready();
    void process();
    void inQueueEmpty();
    void needMoreData();

public slots:
    void onInit(AVStream* stream);
    void onProcess();

private:
    bool initSwrContext(AVFrame* frame);
    QByteArray resampleFrame(AVFrame* frame);
    bool frameWithinLimits(const AVFrame* frame);

    // End of the last record, used as the start of a frame without a timestamp.
    qint64 m_nextStartTime = 0;
    const AVCodec* m_codec = nullptr;
    QSharedPointer<SwrContext> m_resampler;
    QSharedPointer<AVCodecContext> m_codecContext;
    // Mutable so that the const inQueueCount can lock it.
    mutable std::mutex m_mutex;
    QList<QSharedPointer<AVPacket>> m_packets;
    QList<Frame> m_frames;

    // The input the resampler was made for: a frame that differs rebuilds it.
    AVChannelLayout m_resamplerLayout{};
    int m_resamplerFormat = AV_SAMPLE_FMT_NONE;
    int m_resamplerRate = 0;
};

Q_DECLARE_METATYPE(AudioDecoder::Frame)
