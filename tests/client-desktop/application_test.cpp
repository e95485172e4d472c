/*
 * Drives the application class through Qt itself: a window's icon is read back as pixels after the
 * badge count changes, and file-open events are sent to the running application object and watched
 * by a signal spy. The event test needs the global application instance to be an Application.
 */
#include "application.h"

#include <gtest/gtest.h>

#include <QFileOpenEvent>
#include <QSignalSpy>
#include <QWindow>

// One process per test (CTest): the badge's window is cached per process.
TEST(ApplicationTest, BadgeBeforeAnyWindowDoesNothingThenTheFirstWindowCarriesIt)
{
    ASSERT_TRUE(QGuiApplication::topLevelWindows().isEmpty());
    Application::setBadgeCount(5);
    Application::setBadgeCount(0);

    QWindow window;
    QPixmap own(32, 32);
    own.fill(Qt::blue);
    window.setIcon(QIcon(own));
    // Copies of a QIcon share one cache key, so finding this key again later means the window has
    // its own icon back, not a redrawn look-alike.
    const qint64 ownKey = window.icon().cacheKey();

    Application::setBadgeCount(3);
    EXPECT_NE(window.icon().cacheKey(), ownKey);
    const QImage badged = window.icon().pixmap(256, 256).toImage();
    // The badge covers the bottom-right quarter; the own icon shows elsewhere.
    EXPECT_EQ(badged.pixelColor(20, 20), QColor(Qt::blue));
    EXPECT_EQ(badged.pixelColor(128 + 10, 128 + 64), QColor(255, 60, 60));

    Application::setBadgeCount(150);
    Application::setBadgeCount(-1);  // below 1 removes the badge
    EXPECT_EQ(window.icon().cacheKey(), ownKey);
}

TEST(ApplicationTest, FileOpenEventBecomesUrlRequest)
{
    auto* app = qobject_cast<Application*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    QSignalSpy spy(app, &Application::openUrlRequested);
    QFileOpenEvent valid(QUrl(QStringLiteral("zorvek://chat/42")));
    QCoreApplication::sendEvent(app, &valid);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "zorvek://chat/42");

    // The unclosed bracket makes this QUrl invalid; the event is still delivered, but the count
    // stays at 1.
    QFileOpenEvent invalid(QUrl(QStringLiteral("http://[::1")));
    QCoreApplication::sendEvent(app, &invalid);
    EXPECT_EQ(spy.count(), 1);
}

TEST(ApplicationTest, TrayActionTexts)
{
    EXPECT_EQ(Application::openActionText(), "Open");
    EXPECT_EQ(Application::quitActionText(), "Exit");
}
