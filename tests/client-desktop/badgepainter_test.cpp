/*
 * Paints badges onto transparent images and checks them by exact colours at chosen points or by
 * comparing whole images. The painter sets its own pen, brush and font on construction, which is
 * why a badge can also be rebuilt by hand with plain drawing calls. Badge sizes are fractions of
 * the image, cut to whole pixels.
 */
#include "badgepainter.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

const QRgb kTransparent = qRgba(0, 0, 0, 0);
const QRgb kRed = qRgba(255, 60, 60, 255);
const QRgb kWhite = qRgba(255, 255, 255, 255);

QImage blankImage(int size = 256)
{
    // A new QImage has undefined content, so it is cleared before use.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// A negative size keeps the painter's default, so 0 can be passed as a real value.
QImage badgeImage(int count, int size = 256, float textScale = -1, float widthFraction = -1, float heightFraction = -1)
{
    QImage image = blankImage(size);
    BadgePainter painter(&image);
    if (textScale >= 0)
        painter.setTextScale(textScale);
    if (widthFraction >= 0)
        painter.setBadgeWidthFraction(widthFraction);
    if (heightFraction >= 0)
        painter.setBadgeHeightFraction(heightFraction);
    painter.drawBadge(count);
    // Painting ends here because the painter's destructor would run only after the returned image
    // is made.
    painter.end();
    return image;
}

// QRect's right() and bottom() are the last column and row inside it, hence the inclusive loops.
// The area must lie within the image.
int countPixels(const QImage& image, const QRect& area, QRgb colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) == colour)
                ++n;
        }
    }
    return n;
}

}  // namespace

TEST(BadgePainterTest, DefaultsAndClamps)
{
    QImage image = blankImage();
    BadgePainter painter(&image);
    EXPECT_FLOAT_EQ(painter.textScale(), 0.33f);
    EXPECT_FLOAT_EQ(painter.badgeWidthFraction(), 0.66f);
    EXPECT_FLOAT_EQ(painter.badgeHeightFraction(), 0.6f);
    EXPECT_EQ(painter.font().family(), "Lato");
    EXPECT_EQ(painter.font().weight(), QFont::Bold);
    EXPECT_EQ(painter.font().pointSize(), 84);  // 256 x 0.33
    EXPECT_EQ(painter.pen().color(), QColor(Qt::white));
    EXPECT_EQ(painter.brush().color(), QColor(255, 60, 60, 255));

    painter.setTextScale(1.5f);
    EXPECT_FLOAT_EQ(painter.textScale(), 1.0f);
    EXPECT_EQ(painter.font().pointSize(), 256);
    painter.setTextScale(0.5f);
    EXPECT_EQ(painter.font().pointSize(), 128);
    painter.setTextScale(-0.2f);
    EXPECT_FLOAT_EQ(painter.textScale(), 0.0f);
    painter.setBadgeWidthFraction(2.0f);
    EXPECT_FLOAT_EQ(painter.badgeWidthFraction(), 1.0f);
    painter.setBadgeHeightFraction(-1.0f);
    EXPECT_FLOAT_EQ(painter.badgeHeightFraction(), 0.0f);
}

TEST(BadgePainterTest, DiscGeometryAndColourInTheBottomRightCorner)
{
    // bw = 168, bh = 153: the rectangle spans x 87..254, y 102..254.
    const QImage image = badgeImage(1);
    // 256 x 0.66 is 168.96 and 256 x 0.6 is 153.6, cut to 168 and 153. The left edge is 256 - 168
    // - 1 = 87 and the top 256 - 153 - 1 = 102, which puts the centre at (171, 178).
    const int midY = 102 + 153 / 2;
    const int midX = 87 + 168 / 2;
    // Inside the disc, away from the text.
    EXPECT_EQ(image.pixel(87 + 10, midY), kRed);
    EXPECT_EQ(image.pixel(midX, 102 + 8), kRed);
    EXPECT_EQ(image.pixel(254 - 10, midY), kRed);
    // The corners of the rectangle lie outside the disc.
    EXPECT_EQ(image.pixel(88, 103), kTransparent);
    EXPECT_EQ(image.pixel(253, 253), kTransparent);
    // Nothing left of or above the rectangle; beyond its right and bottom
    // edges at most the one-pixel outline, never the fill.
    EXPECT_EQ(countPixels(image, QRect(0, 0, 256, 101), kTransparent), 256 * 101);
    EXPECT_EQ(countPixels(image, QRect(0, 0, 86, 256), kTransparent), 86 * 256);
    EXPECT_EQ(countPixels(image, QRect(0, 255, 256, 1), kRed), 0);
    EXPECT_EQ(countPixels(image, QRect(255, 0, 1, 256), kRed), 0);
    // The outline reaches one pixel past the rectangle: 87 + 168 = 255.
    EXPECT_EQ(image.pixel(255, midY), kWhite);
    // A white outline at the disc's edge and white text in it.
    EXPECT_EQ(image.pixel(87, midY), kWhite);
    // This box around the centre lies wholly inside the outline, so the white found in it is the
    // digit.
    EXPECT_GT(countPixels(image, QRect(midX - 30, midY - 40, 60, 80), kWhite), 50);
}

TEST(BadgePainterTest, FullSizeBadgeFillsThePicture)
{
    const QImage image = badgeImage(7, 256, 0.5f, 1.0f, 1.0f);
    // Rectangle x -1..254: the disc is shifted up and left by one pixel.
    EXPECT_EQ(image.pixel(20, 127), kRed);
    EXPECT_EQ(image.pixel(127, 20), kRed);
    EXPECT_EQ(image.pixel(0, 0), kTransparent);
    EXPECT_EQ(image.pixel(255, 255), kTransparent);
}

TEST(BadgePainterTest, CountsAndTexts)
{
    const QImage blank = blankImage();
    EXPECT_EQ(badgeImage(0), blank);
    EXPECT_NE(badgeImage(1), blank);
    // The minus sign is not drawn.
    EXPECT_EQ(badgeImage(-5), badgeImage(5));
    EXPECT_NE(badgeImage(5), badgeImage(6));
    // Above 99 the text is the one sign "∞".
    EXPECT_EQ(badgeImage(100), badgeImage(100000));
    EXPECT_NE(badgeImage(100), badgeImage(99));
    EXPECT_EQ(badgeImage(-100), badgeImage(100 * -1));
    // The limit is tested on the signed value: -100 is not above 99, so it keeps its digits.
    EXPECT_NE(badgeImage(-100), badgeImage(100));  // -100 draws "100"
    // The smallest int has no positive counterpart in int, and it must still draw something.
    EXPECT_NE(badgeImage(std::numeric_limits<int>::min()), blank);
}

TEST(BadgePainterTest, InfinityMatchesTheSignDrawnByHand)
{
    QImage expected = blankImage();
    {
        BadgePainter painter(&expected);
        // The default badge's rectangle at 256 pixels. The disc comes before the text, or its fill
        // would cover the sign.
        const QRect rect(87, 102, 168, 153);
        painter.drawEllipse(rect);
        painter.drawText(rect, Qt::AlignCenter, QString(QChar(0x221E)));
    }
    EXPECT_EQ(badgeImage(250), expected);
}

TEST(BadgePainterTest, EmptyDeviceDrawsNothing)
{
    QImage empty;
    BadgePainter painter(&empty);
    painter.drawBadge(5);  // no crash, nothing to draw on
    // Zero reaches the painter, as the helper skips only negative values; a disc of no size leaves
    // not even an outline.
    QImage zeroFraction = badgeImage(5, 64, -1, 0.0f, 0.0f);
    EXPECT_EQ(zeroFraction, blankImage(64));
}
