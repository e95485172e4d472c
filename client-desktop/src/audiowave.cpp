#include "audiowave.h"

#include "core/utils/threadsanitizer.h"

#include <QPainter>

AudioWave::AudioWave(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    tsanRelease(this);
}

void AudioWave::setProgress(double progress)
{
    const TsanHandOverScope handOver(this);
    progress_ = progress;
    update();
    emit progressChanged();
}

void AudioWave::setLevels(const QVariantList& levels)
{
    const TsanHandOverScope handOver(this);
    levels_ = levels;
    outline_ = QPainterPath();
    update();
    emit levelsChanged();
}

void AudioWave::setProgressColor(const QColor& color)
{
    const TsanHandOverScope handOver(this);
    progressColor_ = color;
    emit progressColorChanged();
}

void AudioWave::setBackgroundColor(const QColor& color)
{
    const TsanHandOverScope handOver(this);
    backgroundColor_ = color;
    emit backgroundColorChanged();
}

QPainterPath AudioWave::buildWaveOutline() const
{
    const int count = levels_.size();
    if (count == 0)
        return {};
    const double step = width() / count;
    const double mid = height() * 0.5;
    QPainterPath upper(QPointF(0, mid));
    QPainterPath lower(QPointF(0, mid));
    double half = 0;
    for (int i = 0; i < count; ++i) {
        half = std::max(levels_[i].toInt() * mid / 100.0, 3.0);
        upper.lineTo(i * step, mid + half);
        lower.lineTo(i * step, mid - half);
    }
    upper.lineTo(width(), mid + half);
    lower.lineTo(width(), mid - half);
    upper.connectPath(lower.toReversed());
    return upper;
}

void AudioWave::paint(QPainter* painter)
{
    // Qt's render thread paints while the GUI thread, which sets the
    // properties, waits for it.
    const TsanHandOverScope handOver(this);
    if (levels_.isEmpty())
        return;
    if (outline_.isEmpty())
        outline_ = buildWaveOutline();
    painter->setPen(Qt::NoPen);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setClipPath(outline_, Qt::ReplaceClip);
    painter->fillRect(QRect(0, 0, int(width()), int(height())), backgroundColor_);
    painter->fillRect(QRect(0, 0, int(width() * progress_), int(height())), progressColor_);
}
