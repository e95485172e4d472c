#pragma once

#include "multimediathreadworker.h"

#include <QList>
#include <QSharedPointer>

#include <mutex>
#include <QSize>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;
struct SwsContext;

// Brings pictures to a size that fits the screen and to a format the
// surface accepts; a picture that already fits passes as the same frame.
class VideoScaler : public MultimediaThreadWorker
{
    Q_OBJECT

public:
    explicit VideoScaler(QObject* parent = nullptr);

    // Written by the decoder while the scaler is idle.
    void setMaxSize(const QSize& size) { m_maxSize = size; }
    void setAcceptableFormats(const QList<AVPixelFormat>& formats) { m_acceptableFormats = formats; }
    QSize targetSize() const { return m_targetSize; }

    // The output size for a picture of size on a screen of maxSize.
    static QSize computeTargetSize(const QSize& size, const QSize& maxSize);

    void pushFrames(const QList<QSharedPointer<AVFrame>>& frames);
    QList<QSharedPointer<AVFrame>> takeFrames();
    void clear();
    bool isEmpty() const;

signals:
    void ready();
    void process();

public slots:
    void onInit(AVStream* stream);
    void onProcess();

private:
    void initScaleContext(const AVFrame* frame);
    QSharedPointer<AVFrame> scaleFrame(const AVFrame* frame);

    QSize m_maxSize;
    QSize m_targetSize;
    int m_targetFormat = -1;
    QList<AVPixelFormat> m_acceptableFormats;
    QSharedPointer<SwsContext> m_scaleContext;
    // The source the scale context was made for: a change rebuilds it.
    int m_sourceWidth = 0;
    int m_sourceHeight = 0;
    int m_sourceFormat = -1;
    mutable std::mutex m_mutex;
    QList<QSharedPointer<AVFrame>> m_input;
    QList<QSharedPointer<AVFrame>> m_output;
};
