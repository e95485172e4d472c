#include "qmlgrab.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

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
    BusyIndicator { objectName: "busy"; x: 10; y: 10; running: false }
    LoadIndicator { objectName: "load"; x: 60; y: 10; progress: 0.5; visible: false }
    Item {
        objectName: "page"
        visible: false
        BusyIndicator { objectName: "busyOnPage"; x: 110; y: 10; running: true }
    }
}
)";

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
    // Its offscreen sources while shown.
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

// What the turning arc covers, whatever its angle: pixels at least half
// inked (half as far from the background as the accent is), and those close
// to the accent itself.
struct ArcCoverage
{
    int inked = 0;
    int accent = 0;
};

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

// A running indicator shows three quarters of a ring 3 pixels wide at radius
// 12 (about 180 pixels with its round ends; the whole ring would be 226), in
// the theme's accent ("1" of design.json), and follows a change of theme.
TEST_F(IndicatorSceneTest, ARunningBusyIndicatorShowsThreeQuartersOfARingInTheAccent)
{
    struct ThemeCase
    {
        const char* theme;
        QColor background;  // "4"
        QColor accent;      // "1"
    };
    const ThemeCase themes[] = {{"light", QColor("#ffffff"), QColor("#0071ad")},
                                {"dark", QColor("#181d24"), QColor("#009fe3")}};
    QQuickItem* busy = item("busy");
    ASSERT_TRUE(busy);
    ASSERT_TRUE(busy->setProperty("running", true));
    const QRect rect = busy->mapRectToScene(QRectF(0, 0, busy->width(), busy->height())).toRect();
    for (const ThemeCase& t : themes) {
        qmlscene::design()->setTheme(QLatin1String(t.theme));
        // The arc is painted after its change, a frame or two later.
        ArcCoverage c;
        for (int frame = 0; frame < 100 && c.accent < 20; ++frame) {
            ASSERT_TRUE(nextFrame());
            c = coverage(window->grabWindow(), rect, t.background, t.accent);
        }
        EXPECT_GE(c.accent, 20) << t.theme;
        EXPECT_GE(c.inked, 150) << t.theme;
        EXPECT_LE(c.inked, 205) << t.theme;
    }
}

} // namespace
