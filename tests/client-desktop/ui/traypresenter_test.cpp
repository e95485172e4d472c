/*
 * Tests the tray presenter as the UI service creates it: the icon with its unread badge, the
 * context menu, the tool tip and the reaction to clicks. A started service connects the presenter
 * to the chat repository and the core service, which the tests drive by emitting their signals by
 * hand. The presenter is told through minimized() and restored() where the window is, and that
 * state decides the menu and the meaning of a click. Pictures are compared pixel by pixel at a
 * fixed size, and failures to find a service are checked through captured log lines.
 */
#include "uiservicetestfixture.h"

#include "services/coreservice.h"
#include "support/logcapture.h"
#include "ui/traypresenter.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

namespace {

const QColor kIconColour(0x20, 0x60, 0xc0);
const QColor kBadgeRed(255, 60, 60);

class TrayPresenterTest : public UiServiceTestBase
{
protected:
    void SetUp() override
    {
        UiServiceTestBase::SetUp();
        client().setCoreService(std::make_shared<CoreService>(nullptr));
    }

    // Starts a service whose factory makes a real TrayPresenter and keeps a pointer to it for the
    // helpers below. The service passes in the parent. A chat repository has to be registered
    // before this call if the presenter is to receive its counts.
    TrayPresenter& startWithTray()
    {
        UiService_QML::Parts serviceParts = parts();
        serviceParts.makeTrayPresenter = [this](QObject* parent) {
            presenter = new TrayPresenter(parent);
            return presenter.data();
        };
        makeService(serviceParts).start();
        EXPECT_TRUE(presenter);
        return *presenter;
    }

    // The fixed 64 x 64 size keeps the pixel positions in the tests valid.
    QImage iconImage() const { return presenter->trayIcon().icon().pixmap(64, 64).toImage(); }

    QStringList menuTexts() const
    {
        QStringList texts;
        for (QAction* action : presenter->trayIcon().contextMenu()->actions())
            texts << action->text();
        return texts;
    }

    // Searches the menu as it is now and returns null for an unknown text. The callers use the
    // result at once, so the text has to match the current state.
    QAction* menuAction(const QString& text) const
    {
        for (QAction* action : presenter->trayIcon().contextMenu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // Emits the icon's own signal in place of a real click. The cast is needed because trayIcon()
    // gives const access and a signal is a non-const member.
    void click(QSystemTrayIcon::ActivationReason reason = QSystemTrayIcon::Trigger)
    {
        emit const_cast<QSystemTrayIcon&>(presenter->trayIcon()).activated(reason);
    }

    // Turns null by itself when the presenter is destroyed.
    QPointer<TrayPresenter> presenter;
};

TEST_F(TrayPresenterTest, TheCountIsDrawnAsABadgeInTheBottomRightCornerAndInfinityAbove99)
{
    FakeUiChatRepository* chats = registerChatRepository();
    TrayPresenter& tray = startWithTray();
    tray.setIconPath(QStringLiteral("icon:///uitest/qml/trayicon.svg"));

    const QImage plain = iconImage();
    ASSERT_EQ(plain.size(), QSize(64, 64));
    EXPECT_EQ(plain.pixelColor(10, 10), kIconColour);
    EXPECT_EQ(plain.pixelColor(25, 44), kIconColour);

    // Through the UI service, as the repository reports it.
    emit chats->totalUnreadMessageCountChanged(5);
    const QImage five = iconImage();
    // The badge: an ellipse of 42 x 38 at (21, 25); its inside is red, the
    // rest of the icon untouched.
    EXPECT_EQ(five.pixelColor(25, 44), kBadgeRed);
    // The ellipse spans x 21 to 63 and y 25 to 63. This point lies 2 pixels below its top and (25,
    // 44) 4 pixels from its left edge, while (62, 62) is in the corner that the curve leaves free.
    EXPECT_EQ(five.pixelColor(42, 27), kBadgeRed);
    EXPECT_EQ(five.pixelColor(10, 10), kIconColour);
    EXPECT_EQ(five.pixelColor(62, 62), kIconColour);

    // 100 and 250 must give the same picture and 99 a different one, which puts the switch from
    // digits to infinity between 99 and 100.
    tray.onTotalUnreadMessageCountChanged(100);
    const QImage hundred = iconImage();
    tray.onTotalUnreadMessageCountChanged(250);
    EXPECT_EQ(iconImage(), hundred);
    tray.onTotalUnreadMessageCountChanged(99);
    EXPECT_NE(iconImage(), hundred);
    EXPECT_NE(iconImage(), five);

    // A new icon path starts without a badge.
    tray.setIconPath(QStringLiteral("icon:///uitest/qml/trayicon.svg?again"));
    EXPECT_EQ(iconImage(), plain);
}

TEST_F(TrayPresenterTest, AMissingIconResourceGivesAnEmptyIcon)
{
    TrayPresenter& tray = startWithTray();
    tray.setIconPath(QStringLiteral("icon:///uitest/qml/nothing.svg"));
    // A count must not paint a badge where there is no icon to carry it.
    tray.onTotalUnreadMessageCountChanged(3);
    EXPECT_TRUE(tray.trayIcon().icon().isNull());
}

TEST_F(TrayPresenterTest, OnlyASingleClickCountsAndWhatItDoesDependsOnTheWindow)
{
    FakeUiChatRepository* chats = registerChatRepository();
    TrayPresenter& tray = startWithTray();
    UiService_QML* service = qobject_cast<UiService_QML*>(client().uiService());
    ASSERT_NE(service, nullptr);
    QWindow* window = service->mainWindow();
    ASSERT_NE(window, nullptr);
    window->requestActivate();
    // Activation is granted by the window system after a delay, and the meaning of a click depends
    // on it.
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);

    QSignalSpy minimize(&tray, &TrayPresenter::minimizeToTray);
    QSignalSpy restore(&tray, &TrayPresenter::restoreFromTray);
    QSignalSpy reset(client().appLinkService(), &AppLinkService::resetMainView);

    // These three reasons must do nothing: one sum covers the three spies.
    for (auto reason : {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick})
        click(reason);
    EXPECT_EQ(minimize.count() + restore.count() + reset.count(), 0);

    // Shown and active, the window goes to the tray; in the tray, a click brings it back.
    click();
    EXPECT_EQ(minimize.count(), 1);

    tray.minimized();
    click();
    EXPECT_EQ(restore.count(), 1);
    EXPECT_EQ(minimize.count(), 1);
    // Back from the tray, the count is asked for again.
    EXPECT_EQ(chats->unreadCountRequests, 1);

    tray.restored();
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    QTRY_VERIFY_WITH_TIMEOUT(other.isActive(), 10000);
    // The window is shown but another one has the focus. The click now resets the main view and
    // activates the window instead of minimizing it.
    click();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(minimize.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
}

TEST_F(TrayPresenterTest, TheMenuFollowsTheStateAndItsActionsEmitTheirSignals)
{
    TrayPresenter& tray = startWithTray();
    // Cuts the link to the application, so that triggering Exit below is counted without quitting
    // the test run.
    QObject::disconnect(&tray, &ITrayPresenter::quitRequested, qApp, nullptr);
    QSignalSpy minimize(&tray, &TrayPresenter::minimizeToTray);
    QSignalSpy restore(&tray, &TrayPresenter::restoreFromTray);
    QSignalSpy quit(&tray, &TrayPresenter::quitRequested);
    QSignalSpy inTray(&tray, &TrayPresenter::inTrayChanged);

    EXPECT_EQ(menuTexts(), (QStringList{"Minimize to tray", "Exit"}));
    menuAction("Minimize to tray")->trigger();
    EXPECT_EQ(minimize.count(), 1);

    tray.minimized();
    // The repeated call changes nothing and must not signal a second time.
    tray.minimized();
    EXPECT_TRUE(tray.inTray());
    EXPECT_EQ(inTray.count(), 1);
    EXPECT_EQ(menuTexts(), (QStringList{"Open", "Exit"}));
    menuAction("Open")->trigger();
    EXPECT_EQ(restore.count(), 1);
    menuAction("Exit")->trigger();
    EXPECT_EQ(quit.count(), 1);

    tray.restored();
    EXPECT_FALSE(tray.inTray());
    EXPECT_EQ(inTray.count(), 2);
    EXPECT_EQ(menuTexts(), (QStringList{"Minimize to tray", "Exit"}));
}

TEST_F(TrayPresenterTest, TheToolTipReachesTheIconAndSettersSignalOnlyOnAChange)
{
    TrayPresenter& tray = startWithTray();
    QSignalSpy toolTip(&tray, &TrayPresenter::toolTipChanged);
    tray.setToolTip(QStringLiteral("Zorvek Messenger"));
    tray.setToolTip(QStringLiteral("Zorvek Messenger"));
    EXPECT_EQ(toolTip.count(), 1);
    EXPECT_EQ(tray.trayIcon().toolTip(), QStringLiteral("Zorvek Messenger"));
}

TEST_F(TrayPresenterTest, TheStartedCoreAsksForTheUnreadCount)
{
    FakeUiChatRepository* chats = registerChatRepository();
    startWithTray();
    emit client().coreService()->coreStarted();
    EXPECT_EQ(chats->unreadCountRequests, 1);
}

TEST_F(TrayPresenterTest, MissingCoreServiceOrChatRepositoryIsLoggedAndSkipped)
{
    {
        // The inner block ends this capture before the second one begins, which keeps the two
        // expected lines apart. No chat repository is registered here, so the signal finds nobody
        // to ask.
        LogCapture critical("app.trayPresenter", QtCriticalMsg);
        startWithTray();
        emit client().coreService()->coreStarted();
        EXPECT_EQ(critical.lines(), QStringList{"onCoreStarted Chat repository is not available!"});
    }
    client().setCoreService(nullptr);
    LogCapture critical("app.trayPresenter", QtCriticalMsg);
    // Without a core service the constructor itself logs, as it has nothing to connect to.
    TrayPresenter orphan;
    EXPECT_EQ(critical.lines(), QStringList{"makeConnection Core service is not available!"});
}

}  // namespace

namespace {

TEST_F(TrayPresenterTest, WithoutASystemTrayShowSaysSoOnce)
{
    // The warning can be seen just where no tray exists, so other displays skip the test.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this display has a system tray";
    TrayPresenter& tray = startWithTray();
    // Begins after the start, so that the lines counted come from the two show() calls; the second
    // one stays silent.
    LogCapture warnings("app.trayPresenter", QtWarningMsg);
    tray.show();
    tray.show();
    EXPECT_EQ(warnings.lines(), QStringList{"show System tray is not available!"});
    EXPECT_FALSE(tray.isTrayAvailable());
}

}  // namespace
