#include "qmlgrab.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QtGui/private/qhighdpiscaling_p.h>

#include <algorithm>

namespace {

// The load indicator draws its rings through a multisampled layer: an
// offscreen texture source made beside them while the layer is on. The busy
// indicator's arc is a painted picture and needs none.
const char kIndicatorScene[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
Window {
    width: 200; height: 120
    visible: true
    color: Style.windowBackground
    readonly property color accent: Style.accent
    BusyIndicator { objectName: "busy"; x: 10; y: 10; running: false }
    BusyIndicator { objectName: "tiny"; x: 160; y: 10; width: 6; height: 6; running: false }
    LoadIndicator { objectName: "load"; x: 60; y: 10; progress: 0.5; visible: false }
    Item {
        objectName: "page"
        visible: false
        BusyIndicator { objectName: "busyOnPage"; x: 110; y: 10; running: true }
    }
}
)";

// What the turning arc covers, whatever its angle: pixels at least half
// inked (half as far from the background as the accent is), and those close
// to the accent itself.
struct ArcCoverage
{
    int inked = 0;
    int accent = 0;
};

int offscreenSources(QQuickItem* item)
{
    int count = item->inherits("QQuickShaderEffectSource") ? 1 : 0;
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        count += offscreenSources(child);
    return count;
}

struct IndicatorCase
{
    const char* name;
    // The item whose property shows the indicator and hides it again.
    const char* toggled;
    const char* property;
    // The indicator drawn.
    const char* indicator;
    // Its offscreen sources while shown. The busy indicator holds none at
    // all, so for it this count is what keeps its multisampled layer away.
    int layersWhileShown;
};

class IndicatorSceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qmlscene::prepareProcess();
        qmlscene::prepareEngine(&engine);
        qmlscene::design()->setTheme(QStringLiteral("light"));
        QString errors;
        root = qmlgrab::create(engine, kIndicatorScene, QUrl(QStringLiteral("qrc:/indicatorlayers.qml")), &errors);
        ASSERT_TRUE(root) << qPrintable(errors);
        window = qobject_cast<QQuickWindow*>(root.get());
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    QQuickItem* item(const char* name) { return qmlgrab::itemNamed(window->contentItem(), QLatin1String(name)); }

    bool nextFrame()
    {
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        window->update();
        return swapped.wait(5000);
    }

    void TearDown() override { qmlscene::design()->setTheme(QStringLiteral("light")); }

    // Frames until the busy indicator's arc has been painted in the scene's
    // current colours (a frame or two after a change), then what it covers.
    ArcCoverage arcCoverage();

    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;
};

class IndicatorLayersTest : public IndicatorSceneTest, public ::testing::WithParamInterface<IndicatorCase>
{
};

TEST_P(IndicatorLayersTest, AHiddenIndicatorHoldsNoLayer)
{
    const IndicatorCase& c = GetParam();
    QQuickItem* toggled = item(c.toggled);
    QQuickItem* indicator = item(c.indicator);
    ASSERT_TRUE(toggled && indicator);

    ASSERT_TRUE(toggled->setProperty(c.property, true));
    ASSERT_TRUE(nextFrame());
    ASSERT_TRUE(indicator->isVisible());
    EXPECT_EQ(offscreenSources(indicator), c.layersWhileShown);

    ASSERT_TRUE(toggled->setProperty(c.property, false));
    ASSERT_TRUE(nextFrame());
    EXPECT_EQ(offscreenSources(indicator), 0) << "the hidden indicator still holds its layer";

    // Shown again, it draws as before.
    ASSERT_TRUE(toggled->setProperty(c.property, true));
    ASSERT_TRUE(nextFrame());
    EXPECT_EQ(offscreenSources(indicator), c.layersWhileShown);
}

INSTANTIATE_TEST_SUITE_P(Indicators, IndicatorLayersTest,
                         ::testing::Values(IndicatorCase{"StoppedBusyIndicator", "busy", "running", "busy", 0},
                                           IndicatorCase{"HiddenLoadIndicator", "load", "visible", "load", 1},
                                           IndicatorCase{"BusyIndicatorOnAHiddenPage", "page", "visible", "busyOnPage", 0}),
                         [](const ::testing::TestParamInfo<IndicatorCase>& info) { return std::string(info.param.name); });

int channelDistance(QRgb a, const QColor& b)
{
    return std::max({std::abs(qRed(a) - b.red()), std::abs(qGreen(a) - b.green()), std::abs(qBlue(a) - b.blue())});
}

ArcCoverage coverage(const QImage& image, const QRect& rect, const QColor& background, const QColor& accent)
{
    const int half = channelDistance(accent.rgb(), background) / 2;
    ArcCoverage c;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            c.inked += channelDistance(pixel, background) >= half ? 1 : 0;
            c.accent += channelDistance(pixel, accent) <= 40 ? 1 : 0;
        }
    }
    return c;
}

ArcCoverage IndicatorSceneTest::arcCoverage()
{
    QQuickItem* busy = item("busy");
    const QColor accent = root->property("accent").value<QColor>();
    const QColor background = window->color();
    ArcCoverage c;
    for (int frame = 0; frame < 100 && c.accent < 20; ++frame) {
        if (!nextFrame())
            break;
        const QImage image = window->grabWindow();
        const qreal ratio = image.width() / qreal(window->width());
        const QRectF rect = busy->mapRectToScene(QRectF(0, 0, busy->width(), busy->height()));
        c = coverage(image, QRectF(rect.topLeft() * ratio, rect.size() * ratio).toRect(), background, accent);
    }
    return c;
}

// A running indicator shows three quarters of a ring 3 pixels wide at radius
// 12 (about 180 pixels with its round ends; the whole ring would be 226), in
// the theme's accent, and follows a change of theme.
TEST_F(IndicatorSceneTest, ARunningBusyIndicatorShowsThreeQuartersOfARingInTheAccent)
{
    ASSERT_TRUE(item("busy")->setProperty("running", true));
    for (const char* theme : {"light", "dark"}) {
        qmlscene::design()->setTheme(QLatin1String(theme));
        const ArcCoverage c = arcCoverage();
        EXPECT_GE(c.accent, 20) << theme;
        EXPECT_GE(c.inked, 150) << theme;
        EXPECT_LE(c.inked, 205) << theme;
    }
}

// A busy button sizes its indicator from its own height: an indicator left
// less room than its stroke still paints, without a script error.
TEST_F(IndicatorSceneTest, ABusyIndicatorSmallerThanItsStrokePaintsWithoutAnError)
{
    QStringList errors;
    QObject::connect(&engine, &QQmlEngine::warnings, [&errors](const QList<QQmlError>& list) {
        for (const QQmlError& error : list)
            errors << error.toString();
    });
    ASSERT_TRUE(item("tiny")->setProperty("running", true));
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_TRUE(nextFrame());
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join(QLatin1Char('\n')));
}

// Moved to a screen of twice the scale, the arc is painted again at the new
// ratio: a ring 6 pixels wide at radius 24 with one blended pixel across it
// keeps about 5 in 6 pixels at the accent; the first picture stretched blurs
// two across it, 4 in 6. The second screen is there under
// ZORVEK_XVFB_SCREENS=2 (the desktop_qml_tests_twoscreens test).
TEST_F(IndicatorSceneTest, ARunningBusyIndicatorStaysSharpOnAScreenOfTwiceTheScale)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        GTEST_SKIP() << "needs a second screen";
    QScreen* first = window->screen();
    QScreen* second = screens.at(screens.at(0) == first ? 1 : 0);
    ASSERT_TRUE(item("busy")->setProperty("running", true));
    ASSERT_GE(arcCoverage().accent, 20);

    // Xvfb names every screen alike, and a factor set by name would reach
    // both: the per-screen property overrides it.
    QHighDpiScaling::setScreenFactor(second, 2.0);
    first->setProperty("_q_scaleFactor", 1.0);
    second->setProperty("_q_scaleFactor", 2.0);
    struct Restore
    {
        QScreen* screen;
        ~Restore()
        {
            screen->setProperty("_q_scaleFactor", 1.0);
            QHighDpiScaling::setScreenFactor(screen, 1.0);
        }
    } restore{second};
    window->setScreen(second);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_EQ(window->effectiveDevicePixelRatio(), 2.0);

    const ArcCoverage c = arcCoverage();
    EXPECT_GE(c.inked, 4 * 150);
    EXPECT_LE(c.inked, 4 * 205);
    EXPECT_GT(c.accent, 0.72 * c.inked) << "the picture painted at the first screen's ratio, stretched";
}

} // namespace
