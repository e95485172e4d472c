// The real client as a process on the test's X display, with a fresh profile,
// against the loopback deployment: its screens, closing, size and geometry.
#include "shellprocess.h"

#include "../qml/qmlgrab.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSettings>
#include <QSystemTrayIcon>

#include <algorithm>
#include <memory>

namespace {

const char kLogin[] = "alice";
const char kPassword[] = "secret";

// The view of each destination, by objectName.
const char* const kViewNames[] = {"splashView",           "onboardingView",        "registrationView",
                                  "openContainerView",    "sessionDestroyedView",  "recreateContainerView",
                                  "importDataView",       "mainWindowView",        "updateView"};

class ShellProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        deployment_.addAccount(QLatin1String(kLogin), QLatin1String(kPassword));
        ASSERT_TRUE(deployment_.start());
    }

    // A process on this test's home: the same profile and settings each time.
    std::unique_ptr<ShellProcess> launch()
    {
        auto process = std::make_unique<ShellProcess>(deployment_, home_.path());
        EXPECT_TRUE(process->started());
        EXPECT_EQ(process->waitFor(QStringLiteral("window")), QStringLiteral("window"));
        return process;
    }

    // Waits until the view is loaded.
    static bool reaches(ShellProcess& process, const QString& view)
    {
        return process.waitFor(QStringLiteral("view ") + view) == QStringLiteral("view ") + view;
    }

    QImage grab(ShellProcess& process, const QString& name)
    {
        // A blank and a "%" in the path: the hook takes it whole.
        const QString path = QDir(home_.path()).filePath(name + QStringLiteral(" at 100%.png"));
        process.send(QStringLiteral("grab ") + ShellProcess::encoded(path));
        EXPECT_EQ(process.waitFor(QStringLiteral("grab")), QStringLiteral("grabbed ") + path);
        return QImage(path);
    }

    QTemporaryDir home_;
    LoopbackDeployment deployment_;
};

TEST_F(ShellProgramTest, AFreshProfileShowsTheSplashThenOnboardingFillingA1000By750Window)
{
    auto client = launch();
    EXPECT_EQ(client->waitFor(QStringLiteral("view ")), QStringLiteral("view splashView"));
    ASSERT_TRUE(reaches(*client, QStringLiteral("onboardingView")));
    auto state = client->state();
    EXPECT_EQ(state.value(QStringLiteral("width")), QStringLiteral("1000"));
    EXPECT_EQ(state.value(QStringLiteral("height")), QStringLiteral("750"));
    EXPECT_EQ(state.value(QStringLiteral("viewsize")), QStringLiteral("1000x750"));
    EXPECT_TRUE(qmlgrab::matchesReference(grab(*client, QStringLiteral("onboarding")), QStringLiteral("view_1")));

    // The splash as it was, brought back by hand.
    client->send(QStringLiteral("destination 0"));
    ASSERT_TRUE(reaches(*client, QStringLiteral("splashView")));
    EXPECT_TRUE(qmlgrab::matchesReference(grab(*client, QStringLiteral("splash")), QStringLiteral("view_0")));
}

TEST_F(ShellProgramTest, EachDestinationLoadsItsViewAndOneWithoutAViewLoadsNothing)
{
    auto client = launch();
    ASSERT_TRUE(reaches(*client, QStringLiteral("onboardingView")));
    QList<QImage> grabs;
    for (int destination = 0; destination < 9; ++destination) {
        SCOPED_TRACE(destination);
        client->send(QStringLiteral("destination %1").arg(destination == 1 ? 0 : 1));
        client->send(QStringLiteral("destination %1").arg(destination));
        const auto state = client->state();
        EXPECT_EQ(state.value(QStringLiteral("view")), QLatin1String(kViewNames[destination]));
        EXPECT_EQ(state.value(QStringLiteral("viewsize")), QStringLiteral("1000x750"));
        if (destination == 2) {
            // The registration prepares the container first; the account
            // state that follows it must not move a later view.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return client->prop(QStringLiteral("registrationStart"), QStringLiteral("preparing")) == QLatin1String("false"); },
                30000));
        }
        if (destination == 6) {
            // With nothing to import the import view goes on to the main view.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return client->state().value(QStringLiteral("view")) == QLatin1String("mainWindowView"); }, 10000));
            continue;
        }
        const QImage image = grab(*client, QStringLiteral("destination_%1").arg(destination));
        EXPECT_EQ(client->state().value(QStringLiteral("view")), QLatin1String(kViewNames[destination]));
        EXPECT_TRUE(qmlgrab::matchesReference(image, QStringLiteral("view_%1").arg(destination)));
        grabs.append(image);
    }
    for (int i = 0; i < grabs.size(); ++i) {
        for (int j = i + 1; j < grabs.size(); ++j)
            EXPECT_GT(qmlgrab::differingShare(grabs[i], grabs[j]), 0.004) << i << " and " << j;
    }
    client->send(QStringLiteral("destination 9"));
    EXPECT_TRUE(reaches(*client, QStringLiteral("-")));
    EXPECT_EQ(client->state().value(QStringLiteral("view")), QStringLiteral("-"));
}

TEST_F(ShellProgramTest, SigningInWithADeploymentAccountReachesTheMainView)
{
    auto client = launch();
    ASSERT_TRUE(reaches(*client, QStringLiteral("onboardingView")));
    client->send(QStringLiteral("signin %1 %2").arg(QLatin1String(kLogin), QLatin1String(kPassword)));
    ASSERT_TRUE(reaches(*client, QStringLiteral("mainWindowView")));
    EXPECT_EQ(client->state().value(QStringLiteral("destination")), QStringLiteral("7"));
    // The own profile comes after the view: the side bar shows its avatar in
    // place of the menu icon, so the signed-in view has a reference of its
    // own and is grabbed once the name is there.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return client->prop(QStringLiteral("mainMenuButton"), QStringLiteral("text")).startsWith(QLatin1String("Menu of ")); },
        30000));
    // A fresh account: the chat list says what to do.
    EXPECT_TRUE(qmlgrab::matchesReference(grab(*client, QStringLiteral("signedin")), QStringLiteral("view_7_signedin")));
}

// Lines sent together run in one turn of the program's loop: the first waits
// for the last, however the writes split them, and each is answered as alone.
TEST_F(ShellProgramTest, LinesSentTogetherRunOnlyOnceAllOfThemHaveCome)
{
    auto client = launch();
    ASSERT_TRUE(reaches(*client, QStringLiteral("onboardingView")));
    client->send(QStringLiteral("together 2\nstate"));
    EXPECT_EQ(client->waitFor(QStringLiteral("state "), QStringLiteral("unknown "), 1000).toStdString(), "");
    client->send(ShellProcess::propCommand(QStringLiteral("onboardingView"), QStringLiteral("visible")));
    EXPECT_TRUE(client->waitFor(QStringLiteral("state "), 10000).contains(QLatin1String(" view=onboardingView")));
    EXPECT_EQ(client->propAnswer(QStringLiteral("onboardingView"), QStringLiteral("visible")), QStringLiteral("true"));
}

// The program itself, not a copy of its start: a profile that cannot be a
// directory (a file, a place below a file) ends it with 1 and the line, and
// no window is made.
TEST_F(ShellProgramTest, AProfileThatCannotBeADirectoryEndsTheProgramWithOneBeforeAnyWindow)
{
    const QString file = QDir(home_.path()).filePath(QStringLiteral("a file"));
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    int run = 0;
    for (const QString& profile : {file, file + QStringLiteral("/below")}) {
        SCOPED_TRACE(profile.toStdString());
        const QString errorFile = QDir(home_.path()).filePath(QStringLiteral("errors%1.log").arg(++run));
        // Given after the profile of the test's home: the last one counts.
        ShellProcess client(deployment_, home_.path(), ShellProcess::Trust::HandedToHook, errorFile,
                            {QStringLiteral("-p"), profile});
        ASSERT_TRUE(client.started());
        EXPECT_EQ(client.waitForExit(), 1);
        // Reads what it wrote; its window would have said so.
        EXPECT_TRUE(client.waitFor(QStringLiteral("window"), 5000).isEmpty()) << qPrintable(client.lines().join('\n'));
        QFile errors(errorFile);
        ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(errors.readAll())
                        .contains(QStringLiteral("Cannot use the profile directory \"%1\"").arg(profile)));
    }
}

TEST_F(ShellProgramTest, ClosingWithStayInTrayOffEndsTheProgramWithZero)
{
    auto client = launch();
    ASSERT_TRUE(reaches(*client, QStringLiteral("onboardingView")));
    client->send(QStringLiteral("set stayInTray false"));
    client->waitFor(QStringLiteral("set "));
    client->send(QStringLiteral("destination 7"));
    ASSERT_TRUE(reaches(*client, QStringLiteral("mainWindowView")));
    client->send(QStringLiteral("close"));
    EXPECT_EQ(client->waitForExit(), 0);
}

TEST_F(ShellProgramTest, ClosingWithStayInTrayOnAnotherViewQuits)
{
    auto client = launch();
    ASSERT_TRUE(reaches(*client, QStringLiteral("onboardingView")));
    client->send(QStringLiteral("close"));
    EXPECT_EQ(client->waitForExit(), 0);
}

TEST_F(ShellProgramTest, TheQuitKeySequenceEndsTheProgramWithZero)
{
    auto client = launch();
    ASSERT_TRUE(reaches(*client, QStringLiteral("onboardingView")));
    client->send(QStringLiteral("quitkey"));
    EXPECT_EQ(client->waitForExit(), 0);
}

TEST_F(ShellProgramTest, ClosingTheMainViewWithStayInTrayAndATrayHostHidesIntoTheTray)
{
    QProcess trayer;
    trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
    ASSERT_TRUE(trayer.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000));
    auto client = launch();
    ASSERT_TRUE(reaches(*client, QStringLiteral("onboardingView")));
    if (client->state().value(QStringLiteral("tray")) != QLatin1String("1")) {
        trayer.kill();
        trayer.waitForFinished(5000);
        GTEST_SKIP() << "the program has no tray presenter yet";
    }
    client->send(QStringLiteral("destination 7"));
    ASSERT_TRUE(reaches(*client, QStringLiteral("mainWindowView")));
    client->send(QStringLiteral("close"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->state().value(QStringLiteral("visible")) == QLatin1String("0"); },
                                10000));
    const auto state = client->state();
    EXPECT_EQ(state.value(QStringLiteral("inTray")), QStringLiteral("1"));
    EXPECT_TRUE(client->running());
    trayer.kill();
    trayer.waitForFinished(5000);
}

TEST_F(ShellProgramTest, TheMinimumSizeHoldsAndGeometryAndPanelWidthSurviveARestart)
{
    int panel = 0;
    {
        auto client = launch();
        ASSERT_TRUE(reaches(*client, QStringLiteral("onboardingView")));
        // Nothing kept yet: the window manager places the first window.
        EXPECT_EQ(client->state().value(QStringLiteral("autoplace")), QStringLiteral("1"));
        client->send(QStringLiteral("resize 500 300"));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto state = client->state();
                return state.value(QStringLiteral("width")) == QLatin1String("800")
                       && state.value(QStringLiteral("height")) == QLatin1String("500");
            },
            10000));
        client->send(QStringLiteral("geometry 40 30 900 600"));
        client->send(QStringLiteral("destination 7"));
        ASSERT_TRUE(reaches(*client, QStringLiteral("mainWindowView")));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto state = client->state();
                return state.value(QStringLiteral("x")) == QLatin1String("40")
                       && state.value(QStringLiteral("y")) == QLatin1String("30")
                       && state.value(QStringLiteral("width")) == QLatin1String("900")
                       && state.value(QStringLiteral("height")) == QLatin1String("600");
            },
            10000));
        const int before = client->state().value(QStringLiteral("panel")).toInt();
        client->send(QStringLiteral("drag panelResizer 40"));
        client->waitFor(QStringLiteral("dragged"));
        panel = client->state().value(QStringLiteral("panel")).toInt();
        EXPECT_EQ(panel, before + 40);
        client->send(QStringLiteral("quitkey"));
        ASSERT_EQ(client->waitForExit(), 0);
    }
    auto again = launch();
    ASSERT_TRUE(reaches(*again, QStringLiteral("onboardingView")));
    auto state = again->state();
    EXPECT_EQ(state.value(QStringLiteral("x")), QStringLiteral("40"));
    EXPECT_EQ(state.value(QStringLiteral("y")), QStringLiteral("30"));
    EXPECT_EQ(state.value(QStringLiteral("width")), QStringLiteral("900"));
    EXPECT_EQ(state.value(QStringLiteral("height")), QStringLiteral("600"));
    again->send(QStringLiteral("destination 7"));
    ASSERT_TRUE(reaches(*again, QStringLiteral("mainWindowView")));
    EXPECT_EQ(again->state().value(QStringLiteral("panel")).toInt(), panel);
    again->send(QStringLiteral("quitkey"));
    ASSERT_EQ(again->waitForExit(), 0);

    // A place kept from a larger or another screen (unplugged since) opens
    // the window wholly on this one, not out of reach beyond its edge.
    const QString settingsFile = QDir(home_.path()).filePath(QStringLiteral("config/Zorvek/Zorvek.conf"));
    const struct {
        int x, y, width, height;
    } keptPlaces[] = {{2600, 1500, 900, 600}, {-3000, -200, 2500, 1600}, {1700, 0, 800, 600}};
    for (const auto& kept : keptPlaces) {
        {
            QSettings settings(settingsFile, QSettings::IniFormat);
            settings.setValue(QStringLiteral("ui/x"), kept.x);
            settings.setValue(QStringLiteral("ui/y"), kept.y);
            settings.setValue(QStringLiteral("ui/width"), kept.width);
            settings.setValue(QStringLiteral("ui/height"), kept.height);
        }
        auto moved = launch();
        ASSERT_TRUE(reaches(*moved, QStringLiteral("onboardingView")));
        state = moved->state();
        const QStringList screen = state.value(QStringLiteral("screen")).split(QLatin1Char(','));
        ASSERT_EQ(screen.size(), 4) << qPrintable(state.value(QStringLiteral("screen")));
        const QRect area(screen[0].toInt(), screen[1].toInt(), screen[2].toInt(), screen[3].toInt());
        const QRect window(state.value(QStringLiteral("x")).toInt(), state.value(QStringLiteral("y")).toInt(),
                           state.value(QStringLiteral("width")).toInt(), state.value(QStringLiteral("height")).toInt());
        EXPECT_TRUE(area.contains(window)) << kept.x << "," << kept.y << " " << kept.width << "x" << kept.height
                                           << " opened at " << window.x() << "," << window.y() << " "
                                           << window.width() << "x" << window.height();
        // As little moved as the screen allows: a window that fits keeps its size.
        if (kept.width <= area.width() && kept.height <= area.height()) {
            EXPECT_EQ(window.size(), QSize(kept.width, kept.height));
            // Moved in only by what was off the screen, not centred nor
            // sent to a corner it was not near.
            EXPECT_EQ(window.topLeft(),
                      QPoint(std::min(std::max(kept.x, area.left()), area.right() + 1 - kept.width),
                             std::min(std::max(kept.y, area.top()), area.bottom() + 1 - kept.height)));
        } else {
            EXPECT_TRUE(window == area) << window.x() << "," << window.y() << " " << window.width() << "x"
                                        << window.height();
        }
        moved->send(QStringLiteral("quitkey"));
        ASSERT_EQ(moved->waitForExit(), 0);
    }
}

}  // namespace
