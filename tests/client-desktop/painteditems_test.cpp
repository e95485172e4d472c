/*
 * Paints the items straight into transparent images, without a window or scene, and reads the
 * pixels back. The donut and wave tests set properties, call paint() with a painter on a QImage,
 * and judge shape and colour by single pixels or whole columns. Signal spies show which setters
 * stay silent on an equal value and which do not. The last test follows a cursor shape as it moves
 * from one item to another.
 */
#include "audiowave.h"
#include "cursorshapesetter.h"
#include "donutprogressbar.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

namespace {

// A new QImage holds undefined pixels, so it is cleared to transparent first; after that, alpha
// alone tells what the item has drawn.
QImage paintDonut(int lineWidth, int promisingAngle, double progress)
{
    DonutProgressBar donut;
    donut.setSize(QSizeF(24, 24));
    donut.setColor(Qt::black);
    donut.setProgressLineWidth(lineWidth);
    donut.setPromisingAngle(promisingAngle);
    donut.setProgress(progress);
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    donut.paint(&painter);
    return image;
}

bool painted(const QImage& image, int x, int y)
{
    // More than half opaque counts as painted, so faint antialiased edge pixels do not.
    return qAlpha(image.pixel(x, y)) > 128;
}

// The ring of a 24 x 24 item with line width 2 lies on the circle of radius
// 10 around the centre; the points at 45 degrees past each hour 12, 3, 6, 9.
constexpr int kNorthEast[] = {19, 5}, kSouthEast[] = {19, 19}, kSouthWest[] = {5, 19}, kNorthWest[] = {5, 5};

// The arc starts at 12 o'clock and runs clockwise. The promised angle is there from the start and
// progress covers what remains of the circle: with 90 promised, 1/3 gives 90 + 270 / 3 = 180
// degrees, the two eastern points.
TEST(DonutProgressBarTest, ThePromisedArcIsDrawnAtZeroAndProgressFillsTheRest)
{
    struct Case
    {
        double progress;
        bool northEast, southEast, southWest, northWest;
    };
    // promisingAngle 90: a quarter at 0, half at 1/3, the whole ring at 1.
    const Case cases[] = {
        {0.0, true, false, false, false},
        {1.0 / 3, true, true, false, false},
        {1.0, true, true, true, true},
    };
    for (const auto& c : cases) {
        const QImage image = paintDonut(2, 90, c.progress);
        EXPECT_EQ(painted(image, kNorthEast[0], kNorthEast[1]), c.northEast) << c.progress;
        EXPECT_EQ(painted(image, kSouthEast[0], kSouthEast[1]), c.southEast) << c.progress;
        EXPECT_EQ(painted(image, kSouthWest[0], kSouthWest[1]), c.southWest) << c.progress;
        EXPECT_EQ(painted(image, kNorthWest[0], kNorthWest[1]), c.northWest) << c.progress;
    }
    // Without a promised arc, progress alone: a quarter ring.
    const QImage quarter = paintDonut(2, 0, 0.25);
    // 0.25 of the full 360 degrees is 90, so only the first quarter is drawn.
    EXPECT_TRUE(painted(quarter, kNorthEast[0], kNorthEast[1]));
    EXPECT_FALSE(painted(quarter, kSouthEast[0], kSouthEast[1]));
}

// The pen is centred on the rectangle's edge. At the top, width 2 covers y from 1 to 3, so row 2
// is painted and row 5 is not; width 4 covers 2 to 6 and leaves row 0 empty.
TEST(DonutProgressBarTest, TheArcLiesOnTheRectangleInsetByTheLineWidth)
{
    const QImage thin = paintDonut(2, 0, 1);  // rectangle 2, 2, 20 x 20
    EXPECT_TRUE(painted(thin, 12, 2));
    EXPECT_FALSE(painted(thin, 12, 5));
    EXPECT_FALSE(painted(thin, 12, 12));
    const QImage thick = paintDonut(4, 0, 1);  // rectangle 4, 4, 16 x 16
    EXPECT_TRUE(painted(thick, 12, 4));
    EXPECT_FALSE(painted(thick, 12, 0));
}

// The first two calls pass the values a new item already has, 0 and 3, and must not signal. The
// counts would also reveal a changed default.
TEST(DonutProgressBarTest, SettersIgnoreAnEqualValue)
{
    DonutProgressBar donut;
    QSignalSpy progress(&donut, &DonutProgressBar::progressChanged);
    QSignalSpy width(&donut, &DonutProgressBar::progressLineWidthChanged);
    QSignalSpy colour(&donut, &DonutProgressBar::colorChanged);
    donut.setProgress(0);
    donut.setProgressLineWidth(3);
    donut.setProgress(0.5);
    donut.setProgress(0.5);
    donut.setColor(Qt::red);
    donut.setColor(Qt::red);
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(width.count(), 0);
    EXPECT_EQ(colour.count(), 1);
}

// Half the height is 10, and a level is a percentage of it: 100 gives 10 and 50 gives 5, while 0
// is raised to the minimum of 3. Three levels over a width of 30 are 10 apart.
TEST(AudioWaveTest, TheOutlineFollowsTheLevelsAndIsAtLeastSixPixelsHigh)
{
    AudioWave wave;
    wave.setSize(QSizeF(30, 20));
    wave.setLevels({0, 50, 100});
    const QPainterPath outline = wave.buildWaveOutline();
    // Upper edge: from the middle line down to mid + half height at x = 0,
    // 10, 20 and again at the right edge.
    const std::vector<QPointF> upper = {{0, 10}, {0, 13}, {10, 15}, {20, 20}, {30, 20}};
    // Makes sure the indices used below exist in the path.
    ASSERT_GE(outline.elementCount(), int(upper.size()));
    for (size_t i = 0; i < upper.size(); ++i)
        EXPECT_EQ(QPointF(outline.elementAt(int(i))), upper[i]) << i;
    // And its mirror above the middle line.
    EXPECT_TRUE(outline.contains(QPointF(1, 7.5)));
    // At x = 1 the half-height has grown from 3 to 3.2, so the top edge is at 6.8: 7.5 lies inside
    // the outline and 6.5 outside.
    EXPECT_FALSE(outline.contains(QPointF(1, 6.5)));
    EXPECT_TRUE(outline.contains(QPointF(25, 0.5)));
    EXPECT_EQ(outline.boundingRect(), QRectF(0, 0, 30, 20));
}

TEST(AudioWaveTest, PaintsNothingWithoutLevelsAndThePlayedPartInItsColour)
{
    AudioWave wave;
    wave.setSize(QSizeF(30, 20));
    wave.setBackgroundColor(Qt::blue);
    wave.setProgressColor(Qt::red);
    wave.setProgress(0.5);
    QImage image(30, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The painter gets a scope of its own so that it has finished before the pixels are read
        // and before a second painter starts on the same image.
        QPainter painter(&image);
        wave.paint(&painter);
    }
    // Colours and progress are set, yet without levels there is no outline to fill.
    EXPECT_EQ(image.pixel(5, 10), QColor(Qt::transparent).rgba());

    wave.setLevels({100, 100, 100});
    {
        QPainter painter(&image);
        wave.paint(&painter);
    }
    // Progress 0.5 of 30 pixels puts the border at x = 15: column 5 is in the played part, column
    // 25 in the rest.
    EXPECT_EQ(QColor(image.pixel(5, 10)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(25, 10)), QColor(Qt::blue));
}

// Painted pixels of one column of a wave painted in an opaque colour.
int paintedInColumn(const QImage& image, int x)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        count += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return count;
}

// The image size is passed separately from the item's own, so a test can look at columns that the
// wave may leave empty.
QImage paintWave(AudioWave& wave, const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    wave.paint(&painter);
    return image;
}

// The wave reaches equally far above and below the middle line. The first two columns lie where
// the edge slopes, so their count may be off by one; from x = 20 on the edge is flat and the count
// exact.
TEST(AudioWaveTest, PaintedColumnsAreTwiceTheHalfHeights)
{
    AudioWave wave;
    wave.setSize(QSizeF(30, 20));
    wave.setBackgroundColor(Qt::blue);
    wave.setLevels({0, 50, 100});
    const QImage image = paintWave(wave, QSize(30, 20));
    // Half-heights 3, 5 and 10 at x = 0, 10 and 20, and 10 up to x = 30.
    EXPECT_NEAR(paintedInColumn(image, 0), 6, 1);
    EXPECT_NEAR(paintedInColumn(image, 10), 10, 1);
    EXPECT_EQ(paintedInColumn(image, 20), 20);
    EXPECT_EQ(paintedInColumn(image, 29), 20);
}

TEST(AudioWaveTest, TheOutlineIsMadeAgainOnlyWhenLevelsAreSetEvenToTheSameList)
{
    AudioWave wave;
    wave.setBackgroundColor(Qt::blue);
    wave.setSize(QSizeF(30, 20));
    wave.setLevels({100, 100, 100});
    EXPECT_EQ(paintedInColumn(paintWave(wave, QSize(30, 20)), 25), 20);

    // A new size alone keeps the outline made for the old one.
    wave.setSize(QSizeF(60, 20));
    // Column 45 lies beyond the old outline, which still ends at x = 30, so nothing is painted
    // there.
    EXPECT_EQ(paintedInColumn(paintWave(wave, QSize(60, 20)), 45), 0);
    // The list is equal to the current one but must not be skipped: setting it is what fits the
    // outline to the new width.
    wave.setLevels({100, 100, 100});
    EXPECT_EQ(paintedInColumn(paintWave(wave, QSize(60, 20)), 45), 20);
}

// Unlike the donut's setters, these do not compare with the current value. For the levels that
// matches the outline being made again on each call.
TEST(AudioWaveTest, LevelsAndProgressSignalEvenWhenEqual)
{
    AudioWave wave;
    QSignalSpy levels(&wave, &AudioWave::levelsChanged);
    QSignalSpy progress(&wave, &AudioWave::progressChanged);
    wave.setLevels({10, 20});
    wave.setLevels({10, 20});
    wave.setProgress(0);
    wave.setProgress(0);
    EXPECT_EQ(levels.count(), 2);
    EXPECT_EQ(progress.count(), 2);
}

TEST(CursorShapeSetterTest, AChildOfAnItemGivesItTheCursorAndHoverAtOnce)
{
    QQuickItem item;
    ASSERT_FALSE(item.acceptHoverEvents());
    // The parent item becomes the target without a call to setTarget(). The setter is declared
    // after the item and so destroyed before it; in the other order the item would try to delete a
    // child that lives on the stack.
    CursorShapeSetter setter(&item);
    EXPECT_EQ(setter.target(), &item);
    EXPECT_TRUE(item.acceptHoverEvents());
    EXPECT_EQ(item.cursor().shape(), Qt::ArrowCursor);

    QSignalSpy shape(&setter, &CursorShapeSetter::cursorShapeChanged);
    setter.setCursorShape(Qt::PointingHandCursor);
    // An equal shape is ignored, which keeps the count at one.
    setter.setCursorShape(Qt::PointingHandCursor);
    EXPECT_EQ(shape.count(), 1);
    EXPECT_EQ(item.cursor().shape(), Qt::PointingHandCursor);

    QQuickItem other;
    QSignalSpy target(&setter, &CursorShapeSetter::targetChanged);
    // Moving the target clears the cursor of the old item and gives the current shape to the new
    // one in the same call.
    setter.setTarget(&other);
    EXPECT_EQ(other.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(item.cursor().shape(), Qt::ArrowCursor);
    // Clears the cursor of the last target as well. It also means that the setter, which outlives
    // other, no longer points to it.
    setter.setTarget(nullptr);
    EXPECT_EQ(setter.target(), nullptr);
    EXPECT_EQ(other.cursor().shape(), Qt::ArrowCursor);  // unset
    EXPECT_EQ(target.count(), 2);
}

}  // namespace
