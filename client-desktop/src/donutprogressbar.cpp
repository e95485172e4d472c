#include "donutprogressbar.h"

#include <QPainter>
#include <QPen>

DonutProgressBar::DonutProgressBar(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
}

void DonutProgressBar::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    emit colorChanged();
}

void DonutProgressBar::setProgress(double progress)
{
    if (progress == progress_)
        return;
    progress_ = progress;
    update();
    emit progressChanged();
}

void DonutProgressBar::setProgressLineWidth(int width)
{
    if (width == progressLineWidth_)
        return;
    progressLineWidth_ = width;
    update();
    emit progressLineWidthChanged();
}

void DonutProgressBar::setPromisingAngle(int degrees)
{
    if (degrees == promisingAngle_)
        return;
    promisingAngle_ = degrees;
    update();
    emit promisingAngleChanged();
}

void DonutProgressBar::paint(QPainter* painter)
{
    const double promised = promisingAngle_ / 360.0;
    QPen pen(QBrush(color_), progressLineWidth_);
    painter->setPen(pen);
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRectF rect(progressLineWidth_, progressLineWidth_, width() - 2 * progressLineWidth_,
                      height() - 2 * progressLineWidth_);
    const double value = promised == 0 ? progress_ : promised + (1 - promised) * progress_;
    painter->drawArc(rect, 90 * 16, int(value * -360 * 16));
}
