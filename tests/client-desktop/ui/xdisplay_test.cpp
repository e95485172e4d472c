#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QQuickItem>
#include <QImage>
#include <QTest>

// The UI tests run on a real X display: a window's grab holds what it drew.
TEST(XDisplayTest, AWindowOnTheTestDisplayRendersWhatItShows)
{
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QQuickWindow window;
    window.setColor(QColor(0x12, 0x34, 0x56));
    window.resize(64, 48);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grabWindow();
    ASSERT_EQ(image.size(), QSize(64, 48) * window.devicePixelRatio());
    EXPECT_EQ(image.pixelColor(10, 10), QColor(0x12, 0x34, 0x56));
}
