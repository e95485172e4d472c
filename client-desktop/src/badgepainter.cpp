#include "badgepainter.h"

#include <QtGlobal>

#include <cstdlib>

BadgePainter::BadgePainter(QPaintDevice* device)
    : QPainter(device)
{
    if (!device)
        return;
    width_ = device->width();
    height_ = device->height();
    setPen(QColor(QStringLiteral("white")));
    setBrush(QBrush(QColor(255, 60, 60, 255), Qt::SolidPattern));
    QFont badgeFont(QStringLiteral("Lato"));
    badgeFont.setWeight(QFont::Bold);
    setFont(badgeFont);
    applyPointSize();
}

void BadgePainter::applyPointSize()
{
    // A size below one point is no font size at all; the badge would be too
    // small for text anyway.
    const int pointSize = static_cast<int>(width_ * textScale_);
    if (pointSize <= 0)
        return;
    QFont current = font();
    current.setPointSize(pointSize);
    setFont(current);
}

void BadgePainter::setTextScale(float scale)
{
    textScale_ = qBound(0.0f, scale, 1.0f);
    applyPointSize();
}

void BadgePainter::setBadgeWidthFraction(float fraction)
{
    badgeWidthFraction_ = qBound(0.0f, fraction, 1.0f);
}

void BadgePainter::setBadgeHeightFraction(float fraction)
{
    badgeHeightFraction_ = qBound(0.0f, fraction, 1.0f);
}

void BadgePainter::drawBadge(int count)
{
    if (width_ == 0 || height_ == 0 || count == 0)
        return;
    // Widened first: the absolute value of the smallest int does not fit one.
    const QString text = count > 99 ? QString(QChar(0x221E)) : QString::number(std::llabs(static_cast<long long>(count)));
    const int bw = static_cast<int>(width_ * badgeWidthFraction_);
    const int bh = static_cast<int>(height_ * badgeHeightFraction_);
    const QRect rect(width_ - bw - 1, height_ - bh - 1, bw, bh);
    drawEllipse(rect);
    drawText(rect, Qt::AlignCenter, text);
}
