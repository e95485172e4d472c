#pragma once

#include "multimediathreadworker.h"

#include <QList>
#include <QSharedPointer>
#include <QVideoFrame>

#include <mutex>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;

// Copies pictures into QVideoFrames with start and end times in µs.
class FFmpegQtVideoAdapter : public MultimediaThreadWorker
{
    Q_OBJECT

public:
    explicit FFmpegQtVideoAdapter(QObject* parent = nullptr);

    // Invalid for a format the surfaces cannot show.
    static QVideoFrame::PixelFormat toQtFormat(int format);
    // Format_Invalid maps to AV_PIX_FMT_NONE.
    static AVPixelFormat toFFmpegFormat(QVideoFrame::PixelFormat format);

    void pushFrames(const QList<QSharedPointer<AVFrame>>& frames);
    QList<QVideoFrame> takeFrames();
    void clear();
    bool inputEmpty() const;

signals:
    void ready();
    void process();

public slots:
    void onInit(AVStream* stream);
    void onProcess();

private:

    mutable std::mutex m_mutex;
    QList<QSharedPointer<AVFrame>> m_input;
    QList<QVideoFrame> m_output;
};
