#pragma once

#include "multimediathreadworker.h"

#include <QList>
#include <QSharedPointer>
#include <mutex>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// The media player's video worker: packets to decoded pictures. An empty
// packet (no data) drains the codec at the end of the input.
class VideoDecoder : public MultimediaThreadWorker
{
    Q_OBJECT

public:
    explicit VideoDecoder(QObject* parent = nullptr);
    ~VideoDecoder() override;

    void pushPacket(const QSharedPointer<AVPacket>& packet);
    int inQueueCount() const;
    QList<QSharedPointer<AVFrame>> takeFrames();
    bool removePacket(const QSharedPointer<AVPacket>& packet);
    void flush();
    // Both queues cleared, the codec kept.
    void clearQueues();
    bool isEmpty() const;

signals:
    void ready();
    void process();
    void needMoreData();
    void inQueueEmpty();

public slots:
    void onInit(AVStream* stream);
    void onProcess();

private:
    void initCodec();
    void releaseCodec();

    std::mutex m_codecMutex;
    const AVCodec* m_codec = nullptr;
    QSharedPointer<AVCodecContext> m_codecContext;
    mutable std::mutex m_mutex;
    QList<QSharedPointer<AVPacket>> m_packets;
    QList<QSharedPointer<AVFrame>> m_frames;
};
