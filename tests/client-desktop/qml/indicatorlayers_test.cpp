#include "qmlgrab.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// The indicators draw their arcs through a multisampled layer: an offscreen
// texture source made beside the arc while the layer is on.
const char kIndicatorScene[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
Window {
    width: 200; height: 120
    visible: true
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
};

class IndicatorLayersTest : public ::testing::TestWithParam<IndicatorCase>
{
protected:
    void SetUp() override
    {
        qmlscene::prepareProcess();
        qmlscene::prepareEngine(&engine);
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

    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;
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
    EXPECT_EQ(offscreenSources(indicator), 1) << "a shown indicator draws through its layer";

    ASSERT_TRUE(toggled->setProperty(c.property, false));
    ASSERT_TRUE(nextFrame());
    EXPECT_EQ(offscreenSources(indicator), 0) << "the hidden indicator still holds its layer";

    // Shown again, it draws as before.
    ASSERT_TRUE(toggled->setProperty(c.property, true));
    ASSERT_TRUE(nextFrame());
    EXPECT_EQ(offscreenSources(indicator), 1);
}

INSTANTIATE_TEST_SUITE_P(Indicators, IndicatorLayersTest,
                         ::testing::Values(IndicatorCase{"StoppedBusyIndicator", "busy", "running", "busy"},
                                           IndicatorCase{"HiddenLoadIndicator", "load", "visible", "load"},
                                           IndicatorCase{"BusyIndicatorOnAHiddenPage", "page", "visible", "busyOnPage"}),
                         [](const ::testing::TestParamInfo<IndicatorCase>& info) { return std::string(info.param.name); });

} // namespace
