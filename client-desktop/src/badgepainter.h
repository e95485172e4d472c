#pragma once

#include <QPainter>

// Paints the unread-count badge: a red disc with a white outline and the
// count in white bold Lato, in the bottom-right corner of the device.
class BadgePainter : public QPainter
{
public:
    explicit BadgePainter(QPaintDevice* device);

    // Each clamped to 0..1. The text scale also sets the font's point size to
    // width x scale.
    void setTextScale(float scale);
    void setBadgeWidthFraction(float fraction);
    void setBadgeHeightFraction(float fraction);

    float textScale() const { return textScale_; }
    float badgeWidthFraction() const { return badgeWidthFraction_; }
    float badgeHeightFraction() const { return badgeHeightFraction_; }

    // Nothing for 0 or an empty device; the absolute value otherwise, "∞"
    // above 99.
    void drawBadge(int count);

private:
    void applyPointSize();

    int width_ = 0;
    int height_ = 0;
    float textScale_ = 0.33f;
    float badgeWidthFraction_ = 0.66f;
    float badgeHeightFraction_ = 0.6f;
};
