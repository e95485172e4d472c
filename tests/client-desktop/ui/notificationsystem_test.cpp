/*
 * Runs the notification system inside a started UI service and checks what the user would see or
 * hear: where popups sit, which one gives way at the limit, when the sound plays, which window
 * flags are used and what a click does. A test calls start() first, because show() goes through
 * the system the service builds there, and then reads popups(), positions() or the sound log. The
 * popup list runs from oldest to youngest. A closed popup leaves the list at once while its window
 * object may live a little longer, so checks on the object itself poll for its end.
 */
#include "notificationsystemtestfixture.h"

#include "support/logcapture.h"

#include <QQuickItem>
#include <QSignalSpy>

namespace {

using NotificationSystemTest = NotificationSystemTestBase;

TEST_F(NotificationSystemTest, PopupsStackAwayFromTheChosenCorner)
{
    // For BottomRight, x is 1920 - 375 - 12 = 1533 and y is 1040 - 86 - 12 = 942; the second popup
    // lies one height and one spacing further up, 942 - 86 - 6 = 850. From a top corner the same
    // step goes down: 12 + 86 + 6 = 104.
    struct Case
    {
        ApplicationSettings::NotificationPlacement placement;
        QPoint first;
        QPoint second;
    };
    // 1920 x 1040 at (0, 0), popups of 375 x 86, margins 12, spacing 6.
    const Case cases[] = {
        {ApplicationSettings::BottomRight, {1533, 942}, {1533, 850}},
        {ApplicationSettings::TopLeft, {12, 12}, {12, 104}},
        {ApplicationSettings::TopRight, {1533, 12}, {1533, 104}},
        {ApplicationSettings::BottomLeft, {12, 942}, {12, 850}},
    };
    start();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.placement);
        client().applicationSettings()->setNotificationPlacement(row.placement);
        show(0);
        show(1);
        ASSERT_EQ(system->popups().size(), 2);
        EXPECT_EQ(system->popups().first()->size(), QSize(375, 86));
        EXPECT_EQ(positions(), (QList<QPoint>{row.first, row.second}));
        // The next row counts on an empty list: popups left over here would break its size check
        // and hold the places nearest the corner.
        system->closeAllNotifications();
        EXPECT_TRUE(system->popups().isEmpty());
    }
}

// The system ends with the program, after its event loop: its open popups
// go with it at once, not at a later turn of the loop that never comes.
TEST_F(NotificationSystemTest, TheOpenPopupsEndWithTheSystem)
{
    start();
    show(0);
    show(1);
    ASSERT_EQ(system->popups().size(), 2);
    // A QPointer turns null when its object is destroyed, so the checks after stop() tell a
    // deleted window from one that is merely hidden or still due for deletion.
    const QPointer<QQuickView> first = system->popups().first();
    const QPointer<QQuickView> second = system->popups().last();
    uiService->stop();
    EXPECT_FALSE(system);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
}

TEST_F(NotificationSystemTest, AtTheLimitTheOldestGoesFirstAndTheRestCloseUpToTheCorner)
{
    start();
    client().applicationSettings()->setNotificationCount(3);
    show(0);
    show(1);
    show(2);
    QPointer<QQuickView> oldest = system->popups().first();

    // Chat 11 comes again with message 110, as a fourth popup where three are allowed. It joins as
    // the youngest, which gives the order 12, 13, 11 and the heights 942, 850 and 758, each 92
    // apart.
    system->showNotification(kChatIds[0], messageId(0) + 10);

    EXPECT_EQ(popupChats(), (QList<qint64>{kChatIds[1], kChatIds[2], kChatIds[0]}));
    EXPECT_EQ(positions(), (QList<QPoint>{{1533, 942}, {1533, 850}, {1533, 758}}));
    // The removed window is hidden straight away but still exists here; its deletion comes later,
    // which the poll below waits for.
    ASSERT_TRUE(oldest);
    EXPECT_FALSE(oldest->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!oldest, 10000);

    // The middle one closes: the youngest moves one place towards the corner.
    QPointer<QQuickView> middle = system->popups().at(1);
    middle->close();
    EXPECT_EQ(popupChats(), (QList<qint64>{kChatIds[1], kChatIds[0]}));
    EXPECT_EQ(positions(), (QList<QPoint>{{1533, 942}, {1533, 850}}));
    QTRY_VERIFY_WITH_TIMEOUT(!middle, 10000);
}

TEST_F(NotificationSystemTest, AnActiveMainWindowGetsNoPopupAndNoSound)
{
    start();
    // start() left another window active, so the main window has to take the activation back. That
    // arrives through the event loop, hence the wait before anything is shown.
    mainWindow->requestActivate();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindow->isActive(), 10000);

    show(0);

    EXPECT_TRUE(system->popups().isEmpty());
    EXPECT_EQ(soundLog->plays, 0);
}

TEST_F(NotificationSystemTest, WithPopupsOffOnlyTheSoundIfItIsOn)
{
    start();
    ApplicationSettings* settings = client().applicationSettings();
    settings->setShowNotifications(false);

    show(0);
    EXPECT_TRUE(system->popups().isEmpty());
    EXPECT_EQ(soundLog->plays, 1);

    // The fake goes on "playing" after play(), and a playing sound is not restarted. Without this
    // reset the count would stay at 1 even if the sound setting were ignored.
    soundLog->playing = false;
    settings->setPlayNotificationSound(false);
    show(1);
    EXPECT_TRUE(system->popups().isEmpty());
    EXPECT_EQ(soundLog->plays, 1);
    settings->setShowNotifications(true);
    settings->setPlayNotificationSound(true);
}

TEST_F(NotificationSystemTest, ASoundStillPlayingIsNotRestarted)
{
    start();
    show(0);
    EXPECT_EQ(soundLog->plays, 1);
    show(1);
    EXPECT_EQ(system->popups().size(), 2);
    EXPECT_EQ(soundLog->plays, 1);

    // With the sound over, the third popup may start it again, and the count goes from 1 to 2.
    soundLog->playing = false;
    show(2);
    EXPECT_EQ(soundLog->plays, 2);
}

TEST_F(NotificationSystemTest, InTheTrayThePopupIsAToolWindowOtherwiseAPopupOnTop)
{
    start();
    ASSERT_TRUE(tray);
    show(0);
    // In Qt's flags this is Popup (0x9), FramelessWindowHint (0x800) and WindowStaysOnTopHint
    // (0x40000) together.
    EXPECT_EQ(int(system->popups().last()->flags()), 0x40809);

    tray->inTray_ = true;
    show(1);
    // Tool (0xB) with FramelessWindowHint (0x800), and no stay-on-top bit. last() is the popup
    // shown after the tray state changed.
    EXPECT_EQ(int(system->popups().last()->flags()), 0x80B);
}

TEST_F(NotificationSystemTest, APopupThatDoesNotLoadIsLoggedAndNothingIsShownOrPlayed)
{
    NotificationSystem::Options broken = options();
    broken.popupUrl = QUrl(QStringLiteral("qrc:/uitest/qml/nothing.qml"));
    start(broken);
    // The capture has to be in place before show(), since the popup's QML is loaded, and its
    // failure logged, during that call.
    LogCapture critical("app.notifications", QtCriticalMsg);

    show(0);

    EXPECT_EQ(critical.lines(), QStringList{"NotificationSystem failed to load NotificationPopup.qml!"});
    EXPECT_TRUE(system->popups().isEmpty());
    EXPECT_EQ(soundLog->plays, 0);
}

TEST_F(NotificationSystemTest, AClickOpensTheChatLinkActivatesTheMainWindowAndCloses)
{
    start();
    show(1);

    ASSERT_TRUE(clickFirstPopup("clickArea"));

    // show(1) used chat 12, and that id ends the link.
    EXPECT_EQ(linkService->opened, QStringList{"app://chat/12"});
    EXPECT_TRUE(system->popups().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(mainWindow->isActive(), 10000);
}

TEST_F(NotificationSystemTest, ThePopupClosesByItsCloseButtonAndAfterItsTimeToLive)
{
    start();
    show(0);

    ASSERT_TRUE(clickFirstPopup("closeButton"));

    EXPECT_TRUE(system->popups().isEmpty());
    // The close button must not also count as a click on the popup's area, which would have opened
    // the chat.
    EXPECT_TRUE(linkService->opened.isEmpty());

    // The short time to live lets the popup close by itself well within the 10000 ms the poll
    // allows.
    system->showNotification(kChatIds[0], messageId(0), 50);
    EXPECT_EQ(system->popups().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(system->popups().isEmpty(), 10000);
}

}  // namespace
