// The program's main window (qrc:/qml/application.qml) as the UI service
// loads it, on the test's X display, with a recording tray presenter.
#include "qmltraypresenter.h"
#include "uiservicetestfixture.h"

#include "../qml/qmlgrab.h"
#include "support/logcapture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

namespace {

// Ties a show call of the UI service to the destination number it must set, the QML file the
// loader must then load and the object name of that file's root item.
struct ViewCase
{
    void (UiService_QML::*show)();
    int destination;
    const char* file;
    const char* objectName;
};

// The view file of each destination, relative to qrc:/qml/.
const ViewCase kViews[] = {
    {&UiService_QML::showSplash, 0, "Splash/SplashView.qml", "splashView"},
    {&UiService_QML::showOnboarding, 1, "Onboarding/OnboardingView.qml", "onboardingView"},
    {&UiService_QML::showRegistrationWizard, 2, "Registration/RegistrationView.qml", "registrationView"},
    {&UiService_QML::showOpenContainer, 3, "OpenContainer/View.qml", "openContainerView"},
    {&UiService_QML::showThisSessionDestroyed, 4, "ThisSessionDestroyed.qml", "sessionDestroyedView"},
    {&UiService_QML::showNeedRecreateContainer, 5, "NeedRecreateContainer.qml", "recreateContainerView"},
    {&UiService_QML::showImportData, 6, "ImportData/ImportDataView.qml", "importDataView"},
    {&UiService_QML::showMainWindow, 7, "MainWindow/MainWindowView.qml", "mainWindowView"},
    {&UiService_QML::showUpdate, 8, "Update/UpdateView.qml", "updateView"},
};

const QString kTrayIconUrl = QStringLiteral("icon:///qml/imports/com/desktop/target/images/linux-tray-icon.svg");

// A tray host on the test's display, while it exists.
class TrayHost
{
public:
    // Starts the external trayer program. Counts as started only when the process runs and Qt also
    // reports a tray; the wait handles events, so Qt can notice the new host.
    TrayHost()
    {
        process_.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
        started_ = process_.waitForStarted(10000)
                   && QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000);
    }
    ~TrayHost()
    {
        // Asks the process to end first and kills it only if it is still there after 5 seconds.
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        // Waits for Qt to see the tray go, as a later case without a tray depends on there being
        // none.
        const bool gone = QTest::qWaitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 10000);
        Q_UNUSED(gone)
    }
    bool started() const { return started_; }

private:
    QProcess process_;
    bool started_ = false;
};

// Runs the real QML with the program's own translations while the tray presenter only records its
// calls. The helpers look up the window, the loader and the view afresh each time, so they follow
// a change of view and a second start.
class MainWindowTest : public UiServiceTestBase
{
protected:
    // Sets the locale before the parts and the service are made, so that the start already sees
    // it. Settings that should count at start must be written before this call.
    UiService_QML& start(const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedStates))
    {
        client();
        systemLocale = locale;
        UiService_QML::Parts serviceParts = parts();
        // The main QML file, the translations and the access manager come from the program; the
        // other parts stay those of the test fixture.
        const UiService_QML::Parts program = UiService_QML::programParts();
        serviceParts.mainQmlUrl = program.mainQmlUrl;
        serviceParts.translationsDirectory = program.translationsDirectory;
        serviceParts.makeAccessManager = program.makeAccessManager;
        // Keeps a pointer to the presenter the service asks for. qmlTray is a QPointer, so it
        // turns null if the presenter is deleted.
        serviceParts.makeTrayPresenter = [this](QObject* parent) {
            qmlTray = new QmlTrayPresenter(parent);
            return qmlTray;
        };
        UiService_QML& service = makeService(serviceParts);
        serviceRef = &service;
        service.start();
        if (service.engine()) {
            // Quitting is what is looked at; the test's own loops go on.
            QObject::disconnect(service.engine(), &QQmlEngine::quit, qApp, nullptr);
            // Can only be made once the engine exists. A second start replaces it, so it counts
            // the quits of the latest engine.
            quitSpy = std::make_unique<QSignalSpy>(service.engine(), &QQmlEngine::quit);
        }
        // Later steps activate, resize or grab the window, which needs it on the screen. Without a
        // window this is skipped, and the tests that need one assert it themselves.
        if (window()) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window()));
        }
        return service;
    }

    QQuickWindow* window() const
    {
        return serviceRef ? qobject_cast<QQuickWindow*>(serviceRef->mainWindow()) : nullptr;
    }

    QQuickItem* loader() const { return window() ? window()->findChild<QQuickItem*>(QStringLiteral("viewLoader")) : nullptr; }

    // Null while the loader holds nothing, which is how a destination without a view shows.
    QQuickItem* currentView() const { return loader() ? loader()->property("item").value<QQuickItem*>() : nullptr; }

    // Lets the scene come to rest first, so that a half-finished frame is not compared. Needs a
    // window.
    QImage grab()
    {
        EXPECT_TRUE(qmlgrab::settle(window()));
        return window()->grabWindow();
    }

    // The window's close button.
    void closeWindow() { window()->close(); }

    QPointer<QmlTrayPresenter> qmlTray;
    std::unique_ptr<QSignalSpy> quitSpy;
    UiService_QML* serviceRef = nullptr;
};

TEST_F(MainWindowTest, OpensAt1000By750OnTheSplashThatFillsItAndHasTheFocus)
{
    start();
    QQuickWindow* w = window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->size(), QSize(1000, 750));
    EXPECT_EQ(w->minimumSize(), QSize(800, 500));
    EXPECT_TRUE(w->isVisible());
    // Style's windowBackground: palette key 4 of design.json.
    EXPECT_EQ(w->color(), QColor(QStringLiteral("#ffffff")));
    QQuickItem* view = currentView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->objectName(), QStringLiteral("splashView"));
    EXPECT_EQ(QSizeF(view->width(), view->height()), QSizeF(1000, 750));
    // An item has active focus only while its window is the active one, so the focus check has to
    // wait for that.
    w->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_TRUE(view->hasActiveFocus());

    // No events are handled between the change and the check, so the colour has to follow the
    // theme at once.
    serviceRef->design()->setTheme(QStringLiteral("dark"));
    EXPECT_EQ(w->color(), QColor(QStringLiteral("#181d24")));
}

// Every expose the render loop handles holds this thread until its frame is
// drawn; the splash's first frame covers the window's map and its first
// expose alike, and the indicator turns once it is on the screen.
TEST_F(MainWindowTest, TheShownWindowDrawsTheSplashForOneExposeAndThenTurnsTheIndicator)
{
    // The render loop's debug lines are off by default, so they are switched on before the window
    // is made and the first expose is logged.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.scenegraph.renderloop.debug=true"));
    LogCapture renderLoop("qt.scenegraph.renderloop", QtDebugMsg);
    start();
    QQuickItem* view = currentView();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->objectName(), QStringLiteral("splashView"));
    EXPECT_TRUE(QTest::qWaitFor([view] { return view->property("firstFrameSwapped").toBool(); }, 10000));
    // Leaves time for a second expose to reach the log; counting at once could miss it.
    QTest::qWait(100);
    // Empty rules bring back the default filtering for the tests that follow.
    QLoggingCategory::setFilterRules(QString());
    // Anchored at the start, so a line that only mentions the call further on is not counted.
    const QStringList exposures = renderLoop.lines().filter(QRegularExpression(QStringLiteral("^handleExposure\\(\\)")));
    EXPECT_EQ(exposures.size(), 1) << renderLoop.lines().join('\n').toStdString();
    EXPECT_EQ(grab().pixelColor(5, 5), QColor(QStringLiteral("#ffffff")));
}

// Follows each show call through to the navigation's destination, the loader's source and the
// loaded root item, then grabs the window. The grabs are compared with stored references and with
// each other, so two destinations that look alike are noticed.
TEST_F(MainWindowTest, EachDestinationLoadsItsOwnFileIntoTheWholeWindowAndLooksItsOwn)
{
    UiService_QML& service = start();
    ASSERT_TRUE(window());
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    QList<QImage> grabs;
    for (const ViewCase& c : kViews) {
        SCOPED_TRACE(c.file);
        // Away and back, so that every case is a change of destination.
        service.navigation()->setDestination(c.destination == 0 ? 1 : 0);
        (service.*c.show)();
        EXPECT_EQ(service.navigation()->destination(), c.destination);
        EXPECT_EQ(loader()->property("source").toUrl(), QUrl(QStringLiteral("qrc:/qml/") + QLatin1String(c.file)));
        QQuickItem* view = currentView();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->objectName(), QLatin1String(c.objectName));
        EXPECT_EQ(QSizeF(view->width(), view->height()), QSizeF(1000, 750));
        EXPECT_TRUE(view->hasActiveFocus());
        if (c.destination == 6) {
            // With nothing to import the import view goes on to the main view.
            EXPECT_TRUE(QTest::qWaitFor([&] { return service.navigation()->destination() == 7; }, 5000));
            // The import view has already given way to the main view, so there is no lasting
            // picture of it to compare. That leaves 8 grabs from the 9 destinations.
            continue;
        }
        const QImage image = grab();
        EXPECT_TRUE(qmlgrab::matchesReference(image, QStringLiteral("view_%1").arg(c.destination)));
        grabs.append(image);
    }
    // Compares each pair once, 8 * 7 / 2 = 28 in all. The numbers in a failure are places in the
    // list, not destinations: after the skipped import view, 6 is destination 7 and 7 is
    // destination 8.
    for (int i = 0; i < grabs.size(); ++i) {
        for (int j = i + 1; j < grabs.size(); ++j)
            // Beyond what a grab may differ from its reference.
            EXPECT_GT(qmlgrab::differingShare(grabs[i], grabs[j]), 0.004) << i << " and " << j;
    }
}

TEST_F(MainWindowTest, ADestinationWithoutAViewLogsUnknownViewAndLoadsNothing)
{
    UiService_QML& service = start();
    ASSERT_TRUE(currentView());
    // Made after the start, so it holds only what the change of destination logs.
    LogCapture log;
    service.navigation()->setDestination(Navigation::DestinationCount);
    // The earlier view has to go as well, not stay on the screen behind an unknown destination.
    EXPECT_EQ(currentView(), nullptr);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Unknown view")).size() == 1) << log.lines().join('\n').toStdString();

    // A valid destination afterwards loads as usual, so the loader is not left stuck.
    service.showOnboarding();
    ASSERT_TRUE(currentView());
    EXPECT_EQ(currentView()->objectName(), QStringLiteral("onboardingView"));
}

// Leaves the setting as it is by default, which already shows the icon at start.
TEST_F(MainWindowTest, WithStayInTrayTheTrayShowsTheThemedTrayIconAndTheProductName)
{
    start();
    ASSERT_TRUE(qmlTray);
    EXPECT_EQ(qmlTray->calls, QStringList{QStringLiteral("show")});
    EXPECT_EQ(qmlTray->iconPath, kTrayIconUrl);
    EXPECT_EQ(qmlTray->toolTip, QGuiApplication::applicationDisplayName());
}

// Follows the setting while the window runs: off at start makes no call, switching it on shows the
// icon without a restart, and switching it off again adds no further call.
TEST_F(MainWindowTest, TheTrayIconShowsWhenStayInTrayIsSwitchedOnAndStaysWhenOff)
{
    client().applicationSettings()->setStayInTray(false);
    start();
    ASSERT_TRUE(qmlTray);
    EXPECT_TRUE(qmlTray->calls.isEmpty());
    client().applicationSettings()->setStayInTray(true);
    EXPECT_EQ(qmlTray->calls, QStringList{QStringLiteral("show")});
    EXPECT_EQ(qmlTray->iconPath, kTrayIconUrl);
    client().applicationSettings()->setStayInTray(false);
    EXPECT_EQ(qmlTray->calls, QStringList{QStringLiteral("show")});
}

// One way of closing the window. The three conditions are the setting, the current view and a tray
// on the display; hides is the expected outcome, and name becomes the test's suffix.
struct CloseCase
{
    const char* name;
    bool stayInTray;
    int destination;
    bool trayHost;
    bool hides;
};

// GoogleTest finds this overload through the argument's type and prints the name in place of the
// struct's raw bytes.
void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

class MainWindowCloseTest : public MainWindowTest, public ::testing::WithParamInterface<CloseCase>
{
};

// Closing hides the window only when the setting is on, the main view is current and a tray
// exists. If one of these is missing, the engine's quit signal is emitted instead.
TEST_P(MainWindowCloseTest, ClosingHidesIntoTheTrayOnlyFromTheMainViewWithATrayElseQuits)
{
    const CloseCase c = GetParam();
    std::unique_ptr<TrayHost> host;
    if (c.trayHost) {
        // Started before the window, so that the tray is already there when the service starts and
        // when the close is decided. The host lives until the end of the test.
        host = std::make_unique<TrayHost>();
        ASSERT_TRUE(host->started()) << "trayer did not take the tray";
    }
    client().applicationSettings()->setStayInTray(c.stayInTray);
    UiService_QML& service = start();
    ASSERT_TRUE(window() && qmlTray);
    service.navigation()->setDestination(c.destination);
    // Drops the show call from the start, so that the lists below hold only what closing causes.
    qmlTray->calls.clear();

    closeWindow();
    if (c.hides) {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window()->isVisible(); }, 5000));
        EXPECT_EQ(quitSpy->count(), 0);
        EXPECT_EQ(qmlTray->calls, QStringList{QStringLiteral("minimized")});
        EXPECT_TRUE(qmlTray->inTray());

        // The tray brings it back, and sends it away again.
        emit qmlTray->restoreFromTray();
        // The handlers run within the emit, so the window's state can be checked with no wait.
        EXPECT_TRUE(window()->isVisible());
        EXPECT_FALSE(qmlTray->inTray());
        emit qmlTray->minimizeToTray();
        EXPECT_FALSE(window()->isVisible());
        // The list grows over the whole round trip, which also checks the order and that each
        // change is reported once.
        EXPECT_EQ(qmlTray->calls,
                  (QStringList{QStringLiteral("minimized"), QStringLiteral("restored"), QStringLiteral("minimized")}));
    } else {
        EXPECT_EQ(quitSpy->count(), 1);
        EXPECT_FALSE(qmlTray->calls.contains(QStringLiteral("minimized")));
        EXPECT_FALSE(qmlTray->inTray());
    }
}

// Each of the three quitting cases differs from the hiding one in a single condition: the setting,
// the view or the tray. The names end up in test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowCloseTest,
    ::testing::Values(CloseCase{"stayInTrayOff_mainView", false, Navigation::MainWindow, true, false},
                      CloseCase{"stayInTrayOn_mainView_tray", true, Navigation::MainWindow, true, true},
                      CloseCase{"stayInTrayOn_onboarding_tray", true, Navigation::Onboarding, true, false},
                      CloseCase{"stayInTrayOn_mainView_noTray", true, Navigation::MainWindow, false, false}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, WithStayInTrayOffTheTraysSignalsLeaveTheWindowAlone)
{
    client().applicationSettings()->setStayInTray(false);
    start();
    ASSERT_TRUE(window() && qmlTray);
    emit qmlTray->minimizeToTray();
    EXPECT_TRUE(window()->isVisible());
    // Even a window hidden by other means is not reported to the presenter as minimized while the
    // setting is off.
    window()->hide();
    EXPECT_TRUE(qmlTray->calls.isEmpty());
}

TEST_F(MainWindowTest, TheQuitKeySequenceQuits)
{
    start();
    ASSERT_TRUE(window());
    // The key sequence is handled as a shortcut, which needs the active window.
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitSpy->count(), 1);
}

TEST_F(MainWindowTest, TheWindowNeverGetsSmallerThan800By500)
{
    client();
    {
        // The inner scope ends the QSettings object, so the values are stored before the service
        // reads them.
        QSettings settings;
        settings.setValue(QStringLiteral("ui/width"), 500);
        settings.setValue(QStringLiteral("ui/height"), 300);
    }
    start();
    ASSERT_TRUE(window());
    // The saved 500 x 300 is below the minimum in both directions, so each is raised to its own
    // limit.
    EXPECT_EQ(window()->size(), QSize(800, 500));
    // Grows the window first, so that the return to 800 x 500 is a real change; otherwise the last
    // check would hold before the resize had any effect.
    window()->resize(1200, 900);
    EXPECT_TRUE(QTest::qWaitFor([this] { return window()->size() == QSize(1200, 900); }, 5000));
    window()->resize(640, 480);
    EXPECT_TRUE(QTest::qWaitFor([this] { return window()->size() == QSize(800, 500); }, 5000)) << window()->width() << "x"
                                                                                             << window()->height();
}

// Moves the window and drags the panel's edge, stops the service, reads the stored values directly
// and then starts a second service that has to come up the same way.
TEST_F(MainWindowTest, GeometryAndTheCentralPanelWidthSurviveARestartUnderUi)
{
    UiService_QML& first = start();
    ASSERT_TRUE(window());
    // The panel and its resizer belong to the main view, so that view has to be loaded before they
    // can be found.
    first.showMainWindow();
    window()->setGeometry(40, 30, 900, 600);
    // The window system applies a new geometry in its own time, so the test waits until it is
    // reported back.
    ASSERT_TRUE(QTest::qWaitFor([this] { return window()->geometry() == QRect(40, 30, 900, 600); }, 5000))
        << window()->x() << "," << window()->y();
    ASSERT_TRUE(qmlgrab::settle(window()));
    QQuickItem* panel = window()->findChild<QQuickItem*>(QStringLiteral("centralPanel"));
    QQuickItem* resizer = window()->findChild<QQuickItem*>(QStringLiteral("panelResizer"));
    ASSERT_TRUE(panel && resizer);
    const qreal before = panel->width();
    // The middle of the resizer in scene coordinates, which are the window coordinates that the
    // mouse events take.
    const QPoint grip = resizer->mapToScene(QPointF(resizer->width() / 2, resizer->height() / 2)).toPoint();
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, grip);
    // Two moves of 30 pixels make up one drag of 60, the amount by which the panel has to grow.
    QTest::mouseMove(window(), grip + QPoint(30, 0));
    QTest::mouseMove(window(), grip + QPoint(60, 0));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, grip + QPoint(60, 0));
    EXPECT_EQ(panel->width(), before + 60);
    first.stop();

    {
        // The values are read straight after stop, so they have to be stored by the time it
        // returns. A new QSettings object reads them apart from the service.
        QSettings settings;
        settings.beginGroup(QStringLiteral("ui"));
        EXPECT_EQ(settings.value(QStringLiteral("x")).toInt(), 40);
        EXPECT_EQ(settings.value(QStringLiteral("y")).toInt(), 30);
        EXPECT_EQ(settings.value(QStringLiteral("width")).toInt(), 900);
        EXPECT_EQ(settings.value(QStringLiteral("height")).toInt(), 600);
        EXPECT_EQ(settings.value(QStringLiteral("centralPanelWidth")).toReal(), before + 60);
    }

    // serviceRef now names the second service, so window() gives the new window from here on.
    UiService_QML& second = start();
    ASSERT_TRUE(window());
    EXPECT_TRUE(QTest::qWaitFor([this] { return window()->geometry() == QRect(40, 30, 900, 600); }, 5000))
        << window()->x() << "," << window()->y() << " " << window()->width() << "x" << window()->height();
    second.showMainWindow();
    // The panel found earlier belongs to the first window, so it is looked up again.
    panel = window()->findChild<QQuickItem*>(QStringLiteral("centralPanel"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->width(), before + 60);
}

TEST_F(MainWindowTest, InRussianTheViewsSpeakRussian)
{
    UiService_QML& service = start(QLocale(QLocale::Russian, QLocale::Russia));
    service.showOnboarding();
    QQuickItem* next = window()->findChild<QQuickItem*>(QStringLiteral("onboardingNext"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->property("text").toString(), QStringLiteral("Далее"));
    // The texts differ from the English view, so the Russian one has a reference picture of its
    // own.
    EXPECT_TRUE(qmlgrab::matchesReference(grab(), QStringLiteral("view_1_ru_RU")));
}

TEST_F(MainWindowTest, OnEnglishTheShellCatalogueIsInstalledAndTheEmptyModuleCataloguesSkipped)
{
    // Captures from before the start, as the catalogues are loaded during it.
    LogCapture log("app.uiService", QtDebugMsg);
    // German has no catalogue here, so the service falls back to en_US, which the default locale
    // then shows.
    start(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
    const QStringList skipped = log.lines().filter(QStringLiteral("Skip empty translation"));
    // Asserted rather than expected, because the next lines index both entries. Their order is the
    // order in which the catalogues are tried.
    ASSERT_EQ(skipped.size(), 2) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(skipped[0].contains(QStringLiteral("_base_en_US.qm")));
    EXPECT_TRUE(skipped[1].contains(QStringLiteral("zorvek_en_US.qm")));
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Unable to load")).isEmpty());
}

// What the application code and the QML share: every view file compiles, each
// module declares itself, and the theme files parse.
TEST_F(MainWindowTest, EveryViewFileModuleDeclarationAndThemeFileLoads)
{
    UiService_QML& service = start();
    ASSERT_TRUE(service.engine());
    QStringList files{QStringLiteral("application.qml")};
    for (const ViewCase& c : kViews)
        files.append(QLatin1String(c.file));
    // A component compiles its file without creating an object. Files in the resources load at
    // once, so the state is final when the constructor returns, and errorString names what failed.
    for (const QString& file : files) {
        QQmlComponent component(service.engine(), QUrl(QStringLiteral("qrc:/qml/") + file));
        EXPECT_TRUE(component.isReady()) << file.toStdString() << ": " << component.errorString().toStdString();
    }
    for (const char* module : {"controls", "common", "target"}) {
        QFile qmldir(QStringLiteral(":/qml/imports/com/desktop/%1/qmldir").arg(QLatin1String(module)));
        ASSERT_TRUE(qmldir.open(QIODevice::ReadOnly)) << module;
        // readLine keeps the line's end, so the start is compared and not the whole line; for
        // "controls" it has to be "module com.desktop.controls".
        EXPECT_TRUE(qmldir.readLine().startsWith("module com.desktop." + QByteArray(module))) << module;
    }
    for (const char* json : {":/qml/imports/com/desktop/target/design.json",
                             ":/qml/imports/com/desktop/target/images/keys.json"}) {
        QFile file{QLatin1String(json)};
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << json;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
        // An array would parse without an error too, so the top level is checked on its own.
        EXPECT_TRUE(document.isObject()) << json;
    }
}

}  // namespace
