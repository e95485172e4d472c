/*
 * Switches the theme under a visible window and checks by sampled pixels that a button, a field
 * and an icon change from the light colours to the dark ones. Pictures are grabbed before and
 * after the switch, and a creation counter and the button's address show that the scene was kept.
 * The theme lives in the Design shared by the whole process, so the fixture sets it to light
 * around each test.
 */
#include "qmlgrab.h"

#include <gtest/gtest.h>

namespace {

// design.json's palette keys of the roles sampled below, light and dark.
const QColor kTonalLight("#e6f4ff"), kTonalDark("#1e4f68");      // "8"
const QColor kSurfaceLight("#ffffff"), kSurfaceDark("#181d24");  // "4"
const QColor kIconLight("#64677a"), kIconDark("#b8c3d2");        // "3"

// The window is black so that an item that was not painted matches none of the colours: even the
// dark surface, #181d24, is at least 24 away in each channel, against a tolerance of 6.
const char kScene[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
Window {
    width: 320; height: 240
    visible: true
    color: "#000000"
    property int completions: 0
    Component.onCompleted: completions++
    Button { objectName: "button"; x: 10; y: 10; width: 120 }
    TextField { objectName: "field"; x: 10; y: 60; width: 200 }
    IconImage { objectName: "icon"; x: 10; y: 120; name: "chats_20"; size: 96 }
}
)";

// Each channel is compared on its own and the limit is included: for the red of #64677a, which is
// 100, values from 94 to 106 pass.
bool near(QRgb pixel, const QColor& colour, int tolerance = 6)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance
        && std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// QRect's right() and bottom() are the last pixels inside, hence the inclusive loops. An empty
// rectangle counts as 0. The rectangle has to lie within the image.
int countNear(const QImage& image, const QRect& rect, const QColor& colour)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += near(image.pixel(x, y), colour) ? 1 : 0;
    }
    return count;
}

class ThemeSwitchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qmlscene::prepareProcess();
        qmlscene::prepareEngine(&engine);
        qmlscene::design()->setTheme(QStringLiteral("light"));
    }
    // Runs after a failed assertion too, so a test that stops in the dark theme does not pass it
    // on.
    void TearDown() override { qmlscene::design()->setTheme(QStringLiteral("light")); }

    // Uses EXPECT because an ASSERT cannot stand in a function that returns a value; a missing
    // item gives an empty rectangle.
    QRect sceneRect(QQuickWindow* window, const char* name)
    {
        auto* item = window->findChild<QQuickItem*>(QLatin1String(name));
        EXPECT_TRUE(item) << name;
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect() : QRect();
    }

    QQmlEngine engine;
};

TEST_F(ThemeSwitchTest, RecoloursTheRunningSceneWithoutReload)
{
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl(QStringLiteral("qrc:/themeswitch.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << qPrintable(component.errorString());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(qmlgrab::settle(window));
    QObject* button = window->findChild<QObject*>(QStringLiteral("button"));

    const QRect buttonRect = sceneRect(window, "button");
    const QRect fieldRect = sceneRect(window, "field");
    const QRect iconRect = sceneRect(window, "icon");
    // Inside the rounded background, clear of the label and the border.
    const QPoint buttonPoint(buttonRect.left() + 12, buttonRect.center().y());
    // The field has no text, so 20 pixels in from its right end only the background is seen.
    const QPoint fieldPoint(fieldRect.right() - 20, fieldRect.center().y());

    QImage before = window->grabWindow();
    EXPECT_TRUE(near(before.pixel(buttonPoint), kTonalLight)) << qPrintable(QColor(before.pixel(buttonPoint)).name());
    EXPECT_TRUE(near(before.pixel(fieldPoint), kSurfaceLight)) << qPrintable(QColor(before.pixel(fieldPoint)).name());
    // Smoothed edges blend with the background, so a number of matching pixels is asked for rather
    // than one chosen point.
    EXPECT_GT(countNear(before, iconRect, kIconLight), 50);
    EXPECT_EQ(countNear(before, iconRect, kIconDark), 0);

    qmlscene::design()->setTheme(QStringLiteral("dark"));
    // The icon comes anew through the themed access, recoloured for "dark".
    QImage after;
    // The recoloured icon arrives at a time not known here, so the window is grabbed again for up
    // to 300 rounds of 10 ms, at least 3 seconds. The last grab is the one checked below, also
    // when the time runs out.
    for (int i = 0; i < 300; ++i) {
        QTest::qWait(10);
        after = window->grabWindow();
        if (countNear(after, iconRect, kIconDark) > 50)
            break;
    }
    EXPECT_TRUE(near(after.pixel(buttonPoint), kTonalDark)) << qPrintable(QColor(after.pixel(buttonPoint)).name());
    EXPECT_TRUE(near(after.pixel(fieldPoint), kSurfaceDark)) << qPrintable(QColor(after.pixel(fieldPoint)).name());
    EXPECT_GT(countNear(after, iconRect, kIconDark), 50);
    EXPECT_EQ(countNear(after, iconRect, kIconLight), 0);

    // The same scene, not a reloaded one.
    EXPECT_EQ(root->property("completions").toInt(), 1);
    // The address was taken before the switch; a rebuilt scene would have another button.
    EXPECT_EQ(window->findChild<QObject*>(QStringLiteral("button")), button);
}

}  // namespace
