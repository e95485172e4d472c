/*
 * Paints a progress ring as a single arc. The setters store a value and signal only real changes;
 * those for progress, line width and angle also request a repaint, and paint() later works the arc
 * out from the stored values.
 */
#include "donutprogressbar.h"

#include "core/utils/threadsanitizer.h"

#include <QPainter>
#include <QPen>

DonutProgressBar::DonutProgressBar(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    tsanRelease(this);
}

void DonutProgressBar::setColor(const QColor& color)
{
    const TsanHandOverScope handOver(this);
    if (color == color_)
        return;
    color_ = color;
    emit colorChanged();
}

void DonutProgressBar::setProgress(double progress)
{
    const TsanHandOverScope handOver(this);
    if (progress == progress_)
        return;
    progress_ = progress;
    update();
    emit progressChanged();
}

void DonutProgressBar::setProgressLineWidth(int width)
{
    const TsanHandOverScope handOver(this);
    if (width == progressLineWidth_)
        return;
    progressLineWidth_ = width;
    update();
    emit progressLineWidthChanged();
}

void DonutProgressBar::setPromisingAngle(int degrees)
{
    const TsanHandOverScope handOver(this);
    if (degrees == promisingAngle_)
        return;
    promisingAngle_ = degrees;
    update();
    emit promisingAngleChanged();
}

void DonutProgressBar::paint(QPainter* painter)
{
    // Qt's render thread paints while the GUI thread, which sets the
    // properties, waits for it.
    const TsanHandOverScope handOver(this);
    const double promised = promisingAngle_ / 360.0;
    QPen pen(QBrush(color_), progressLineWidth_);
    painter->setPen(pen);
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The pen is centred on the rectangle's edge, so the inset keeps the stroke inside the item. A
    // width of 100 with a line of 3 leaves a rectangle 94 wide.
    const QRectF rect(progressLineWidth_, progressLineWidth_, width() - 2 * progressLineWidth_,
                      height() - 2 * progressLineWidth_);
    // Progress is scaled into what the promised arc leaves free: with 90 degrees promised and
    // progress 0.5 this is 0.25 + 0.75 * 0.5 = 0.625, and progress 1 closes the circle.
    const double value = promised == 0 ? progress_ : promised + (1 - promised) * progress_;
    // drawArc counts in sixteenths of a degree, from three o'clock and counterclockwise; a start
    // of 90 * 16 is the top and a negative span runs clockwise. 0.625 gives -3600, or 225 degrees.
    painter->drawArc(rect, 90 * 16, int(value * -360 * 16));
}
