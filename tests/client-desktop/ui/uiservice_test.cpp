/*
 * Tests the UI service from start to stop: what it sets up and in which order, what it does with
 * signals from the repositories, and how it handles the main window, themes, languages, fonts and
 * image URLs. The fixture supplies the parts that a service is built from, among them a recording
 * popup system, a recording tray and a clock that the tests move by hand. A small QML main file
 * reports to a probe when it loads, which lets a test look at the state in the middle of start().
 * Repositories have to be registered before the start, since the service connects to them then.
 */
#include "uiservicetestfixture.h"

#include "support/desktop/waituntil.h"
#include "support/logcapture.h"

#include <QDir>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <functional>
#include <thread>

namespace {

using UiServiceTest = UiServiceTestBase;

// Records, in order, the catalogues installed in the application and the
// children the service gets.
class StartSequence : public QObject
{
public:
    explicit StartSequence(QObject* service)
        : service_(service)
    {
        // A filter on the application sees the events of objects on its thread, so this one filter
        // covers both the application and the service.
        qApp->installEventFilter(this);
    }
    ~StartSequence() override { qApp->removeEventFilter(this); }

    // A null entry stands for an installed catalogue, because installing a translator sends
    // LanguageChange to the application. A child is recorded while it may still be under
    // construction, so its address is merely stored. Returning false lets the event go on to its
    // receiver.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::LanguageChange)
            steps.append(nullptr);
        if (watched == service_ && event->type() == QEvent::ChildAdded)
            steps.append(static_cast<QChildEvent*>(event)->child());
        return false;
    }

    // Gives -1 for an object that was not recorded.
    int indexOf(QObject* child) const { return steps.indexOf(child); }
    int firstCatalogue() const { return steps.indexOf(nullptr); }
    int lastCatalogue() const { return steps.lastIndexOf(nullptr); }

    QList<QObject*> steps;

private:
    QObject* service_;
};

TEST_F(UiServiceTest, StartPutsEverythingInPlaceBeforeTheMainFileLoads)
{
    // Stored before the service exists, so the QML can see "dark" only if start() passes the
    // setting on in time.
    client().applicationSettings()->setTheme(QStringLiteral("dark"));
    UiService_QML& service = makeService(parts());
    // Has to be in place before start(), or the first children and catalogues would be missed.
    StartSequence sequence(&service);

    struct AtLoad
    {
        QString style;
        QString font;
        bool providers = false;
        QObject* navigation = nullptr;
        QStringList importPaths;
        QQmlNetworkAccessManagerFactory* engineFactory = nullptr;
        QNetworkAccessManager* manager = nullptr;
        Design* design = nullptr;
    } atLoad;
    // Called while the main file loads, inside start(). The values are copied here and checked
    // afterwards, because a look after start() could not tell whether they were ready in time.
    UiTestProbe::instance().onLoaded = [&] {
        QQmlApplicationEngine* engine = service.engine();
        ASSERT_NE(engine, nullptr);
        // The style's directory and name are joined and normalized, so a trailing slash in the
        // path makes no difference.
        atLoad.style = QDir::cleanPath(QQuickStyle::path() + QLatin1Char('/') + QQuickStyle::name());
        atLoad.font = QGuiApplication::font().family();
        atLoad.providers = engine->imageProvider(QStringLiteral("provider")) &&
                           engine->imageProvider(QStringLiteral("zorvek")) &&
                           engine->imageProvider(QStringLiteral("ImageViewerProvider"));
        atLoad.navigation = engine->rootContext()->contextProperty(QStringLiteral("globalNavigation")).value<QObject*>();
        atLoad.importPaths = engine->importPathList();
        atLoad.engineFactory = engine->networkAccessManagerFactory();
        atLoad.manager = engine->networkAccessManager();
        atLoad.design = service.design();
    };

    service.start();

    // Also guards the checks below, which are about values that the load callback filled in.
    ASSERT_EQ(UiTestProbe::instance().loadCount, 1);
    // Catalogues before any QML: the main file's texts come out translated.
    const QVariantMap found = UiTestProbe::instance().found;
    EXPECT_EQ(found.value("hello").toString(), QStringLiteral("Привет"));
    EXPECT_EQ(found.value("destination").toInt(), 0);
    EXPECT_EQ(found.value("mainWindowDestination").toInt(), 7);
    // The stored theme reached the design before the QML read it.
    EXPECT_EQ(found.value("theme").toString(), QStringLiteral("dark"));

    EXPECT_EQ(atLoad.style, QStringLiteral(":/qml/imports/com/desktop/controls"));
    EXPECT_EQ(atLoad.font, QStringLiteral("Lato"));
    EXPECT_TRUE(atLoad.providers);
    EXPECT_EQ(atLoad.navigation, service.navigation());
    EXPECT_TRUE(atLoad.importPaths.contains(QStringLiteral("qrc:/qml/imports")));
    ASSERT_NE(atLoad.manager, nullptr);
    ASSERT_NE(atLoad.design, nullptr);
    {
        // The list of designs is shared with the code that creates access managers, which QML may
        // run on a thread of its own. One entry means that a single manager was made, and that it
        // already had the design.
        std::lock_guard<std::mutex> lock(accessManagerMutex);
        EXPECT_EQ(accessManagerDesigns, QList<Design*>{atLoad.design});
    }
    // The popups load through the main engine's factory.
    ASSERT_TRUE(notificationSystem);
    EXPECT_EQ(popupLog->factory, atLoad.engineFactory);
    ASSERT_EQ(popupLog->windows.size(), 1);
    EXPECT_EQ(popupLog->windows.first(), service.mainWindow());

    // Popups, catalogues, design, tray presenter, engine: in this order.
    const int popups = sequence.indexOf(notificationSystem);
    const int design = sequence.indexOf(service.design());
    const int trayPresenter = sequence.indexOf(tray);
    const int engine = sequence.indexOf(service.engine());
    // An object that was not recorded has position -1 and would pass a plain "less than". With the
    // popups and the first catalogue known to be present, the rising chain that follows proves the
    // others present too.
    ASSERT_GE(popups, 0);
    ASSERT_GE(sequence.firstCatalogue(), 0);
    EXPECT_LT(popups, sequence.firstCatalogue());
    EXPECT_LT(sequence.lastCatalogue(), design);
    EXPECT_LT(design, trayPresenter);
    EXPECT_LT(trayPresenter, engine);

    ASSERT_NE(service.mainWindow(), nullptr);
    EXPECT_EQ(service.mainWindow()->objectName(), QStringLiteral("uiTestMainWindow"));
}

TEST_F(UiServiceTest, StopDropsEngineDesignWindowAndPopupsButKeepsTrayAndNavigation)
{
    UiService_QML& service = makeService(parts());
    // Asked for before the start, when there is no popup system yet. The request is dropped and
    // not kept for later, as the last check shows.
    service.showNotification(1, 2, 300);
    service.start();
    service.showMainWindow();

    // These pointers turn null when their objects are destroyed. They show that stop() really
    // deletes the objects, where the getters alone would merely show that the service forgot them.
    QPointer<QQmlApplicationEngine> engine = service.engine();
    QPointer<Design> design = service.design();
    QPointer<QWindow> window = service.mainWindow();
    ASSERT_TRUE(engine && design && window && notificationSystem && tray);
    service.showNotification(3, 4, 300);

    service.stop();

    EXPECT_FALSE(engine);
    EXPECT_FALSE(design);
    EXPECT_FALSE(window);
    EXPECT_FALSE(notificationSystem);
    EXPECT_EQ(service.engine(), nullptr);
    EXPECT_EQ(service.design(), nullptr);
    EXPECT_EQ(service.mainWindow(), nullptr);
    EXPECT_EQ(service.imageViewerProvider(), nullptr);
    EXPECT_TRUE(tray);
    EXPECT_EQ(service.trayPresenter(), tray.data());
    // The navigation outlives stop() and keeps the destination that showMainWindow() gave it.
    EXPECT_EQ(service.navigation()->destination(), int(Navigation::MainWindow));

    service.showNotification(5, 6, 300);
    // Only the popup asked for while the service ran.
    EXPECT_EQ(popupLog->popups, (QList<FakeNotificationSystem::Popup>{{3, 4, 300}}));
}

// One row of the locale test. The first field is the language the system claims to have; the rest
// is what the start must make of it: the default locale, one text from each of three catalogues,
// and the log lines about empty catalogues.
struct LocaleCase
{
    QLocale system;
    QLocale chosen;
    QString hello;
    QString base;
    QString brand;
    QStringList skipped;
};

// Found by GoogleTest through the argument's type, so a failure shows the locale's name.
void PrintTo(const LocaleCase& row, std::ostream* os)
{
    *os << row.system.name().toStdString();
}

class UiServiceLocaleTest : public UiServiceTestBase, public ::testing::WithParamInterface<LocaleCase>
{
};

TEST_P(UiServiceLocaleTest, InstallsTheCataloguesOfTheLocaleOrFallsBackToEnglish)
{
    const LocaleCase& row = GetParam();
    // Must be set before the service starts, since the catalogues are chosen during the start.
    systemLocale = row.system;
    LogCapture debugLines("app.uiService", QtDebugMsg);

    startService();

    // A default-constructed QLocale is the application's default, which the service sets to the
    // language it chose.
    EXPECT_EQ(QLocale(), row.chosen);
    EXPECT_EQ(QCoreApplication::translate("application", "Hello"), row.hello);
    EXPECT_EQ(QCoreApplication::translate("application", "Base"), row.base);
    EXPECT_EQ(QCoreApplication::translate("application", "Brand"), row.brand);
    // Other debug lines may appear during a start, so the comparison is limited to the skipped
    // catalogues.
    EXPECT_EQ(debugLines.lines().filter(QStringLiteral("Skip empty translation")), row.skipped);
}

const QLocale kEnglishUs(QLocale::English, QLocale::UnitedStates);

// The last argument names each case after its system locale, such as ru_RU. GoogleTest allows
// letters, digits and underscores there and needs the names to differ.
INSTANTIATE_TEST_SUITE_P(
    Locales, UiServiceLocaleTest,
    ::testing::Values(
        // No German catalogue: English, whose base and brand catalogues are empty.
        LocaleCase{QLocale(QLocale::German, QLocale::Germany), kEnglishUs, QStringLiteral("Hello (en)"),
                   QStringLiteral("Base"), QStringLiteral("Brand"),
                   {QStringLiteral("initLocale Skip empty translation \":/uitest/i18n/_base_en_US.qm\""),
                    QStringLiteral("initLocale Skip empty translation \":/uitest/i18n/zorvek_en_US.qm\"")}},
        LocaleCase{QLocale(QLocale::Russian, QLocale::Russia), QLocale(QLocale::Russian, QLocale::Russia),
                   QStringLiteral("Привет"), QStringLiteral("База"), QStringLiteral("Зорвек"), {}},
        // The probe looks for ru_UA and ru only: the Russian catalogues exist, yet English it is.
        LocaleCase{QLocale(QLocale::Russian, QLocale::Ukraine), kEnglishUs, QStringLiteral("Hello (en)"),
                   QStringLiteral("Base"), QStringLiteral("Brand"),
                   {QStringLiteral("initLocale Skip empty translation \":/uitest/i18n/_base_en_US.qm\""),
                    QStringLiteral("initLocale Skip empty translation \":/uitest/i18n/zorvek_en_US.qm\"")}}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return info.param.system.name().toStdString(); });

TEST_F(UiServiceTest, AMissingCatalogueIsLoggedAndTheRestInstalled)
{
    // A directory that holds no catalogue at all.
    UiService_QML::Parts serviceParts = parts();
    serviceParts.translationsDirectory = QStringLiteral(":/uitest/i18n-missing");
    LogCapture warnings("app.uiService", QtWarningMsg);

    makeService(serviceParts).start();

    // One line for each of the three catalogues, in loading order. A failure does not end the
    // loop, and the main file still loads with English as the default locale.
    EXPECT_EQ(warnings.lines(),
              (QStringList{QStringLiteral("initLocale Unable to load \"client-desktop\" translation!"),
                           QStringLiteral("initLocale Unable to load \"_base\" translation!"),
                           QStringLiteral("initLocale Unable to load \"zorvek\" translation!")}));
    EXPECT_EQ(QLocale(), kEnglishUs);
    EXPECT_EQ(UiTestProbe::instance().loadCount, 1);
}

TEST_F(UiServiceTest, AnUnreadCountFromAnotherThreadReachesTrayAndBadgeOnTheGuiThread)
{
    FakeUiChatRepository* chats = registerChatRepository();
    UiService_QML& service = startService();
    ASSERT_TRUE(tray);
    QWindow* window = service.mainWindow();
    ASSERT_NE(window, nullptr);
    // The icon is empty at first, so a filled one at the end comes from the count.
    ASSERT_TRUE(window->icon().isNull());

    // The signal is emitted outside the GUI thread. After join() the emission is over, but its
    // effect may still be waiting in the GUI thread's event queue, which is why the next check
    // waits.
    std::thread core([chats] { emit chats->totalUnreadMessageCountChanged(5); });
    core.join();

    EXPECT_TRUE(waitUntil([&] { return tray->counts == QList<int>{5}; }, 10000));
    // The fake tray records the thread of each call. Widgets and windows may be touched from the
    // GUI thread alone, so this must be the test's own thread.
    EXPECT_EQ(tray->threads, QList<QThread*>{QThread::currentThread()});
    EXPECT_FALSE(window->icon().isNull());
}

TEST_F(UiServiceTest, WithoutAChatRepositoryOneCriticalLineAndTheUiStillLoads)
{
    // Leaves the chat repository as the missing one, so that exactly one critical line is
    // expected.
    registerMessageRepository();
    LogCapture critical("app.uiService", QtCriticalMsg);

    UiService_QML& service = startService();

    EXPECT_EQ(critical.lines(), QStringList{QStringLiteral("makeConnection Chat repository is not available!")});
    EXPECT_NE(service.mainWindow(), nullptr);
}

// The last field is the expected outcome, the ones between name and popup are the conditions.
// Taken together the rows say that a message pops up if it is cached and incoming, its chat is
// known, the chat is not muted or the message mentions the user, and the window is out of the tray
// or popups are allowed there.
struct PopupCase
{
    const char* name;
    bool cached;
    bool incoming;
    bool mentioned;
    bool chatKnown;
    bool muted;
    bool inTray;
    bool showInTray;
    bool popup;
};

TEST_F(UiServiceTest, ANewMessagePopsUpOnlyWhenItsRulesAllow)
{
    const PopupCase rows[] = {
        {"incoming, chat not muted", true, true, false, true, false, false, true, true},
        {"incoming, muted chat", true, true, false, true, true, false, true, false},
        {"incoming, muted chat, mentions me", true, true, true, true, true, false, true, true},
        {"outgoing", true, false, false, true, false, false, true, false},
        {"outgoing, mentions me", true, false, true, true, false, false, true, false},
        {"not in the cache", false, true, false, true, false, false, true, false},
        {"no such chat", true, true, false, false, false, false, true, false},
        {"window in the tray, popups in the tray off", true, true, false, true, false, true, false, false},
        {"window in the tray, popups in the tray on", true, true, false, true, false, true, true, true},
        {"popups in the tray off, window shown", true, true, false, true, false, false, false, true},
    };
    FakeUiChatRepository* chats = registerChatRepository();
    FakeUiMessageRepository* messages = registerMessageRepository();
    ApplicationSettings* settings = client().applicationSettings();
    startService();
    ASSERT_TRUE(tray);

    qint64 id = 100;
    for (const PopupCase& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh ids for each row, 101 and 102, then 103 and 104, keep cached messages and chats of
        // earlier rows from having an effect.
        const qint64 chatId = ++id;
        const qint64 messageId = ++id;
        if (row.cached) {
            UiMessageRepository::CachedMessage message;
            message.incoming = row.incoming;
            message.mentioned = row.mentioned;
            messages->cache.insert(messageId, message);
        }
        // An unknown chat is one without an entry here, which differs from a chat whose entry says
        // it is not muted.
        if (row.chatKnown)
            chats->muted.insert(chatId, row.muted);
        tray->inTray_ = row.inTray;
        settings->setShowNotificationInTray(row.showInTray);
        // The log is shared by the rows and has to be emptied before the message arrives.
        popupLog->popups.clear();

        emit messages->messageAdded(chatId, messageId);

        const QList<FakeNotificationSystem::Popup> expected =
            row.popup ? QList<FakeNotificationSystem::Popup>{{chatId, messageId, 5000}}
                      : QList<FakeNotificationSystem::Popup>{};
        EXPECT_EQ(popupLog->popups, expected);
    }
}

TEST_F(UiServiceTest, UserActivityInTheMainWindowIsReportedOncePerMillisecondAndNeverConsumed)
{
    UiService_QML& service = startService();
    QWindow* window = service.mainWindow();
    ASSERT_NE(window, nullptr);
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QSignalSpy actions(&service, &UiServiceInterface::userLastActionTimeChanged);
    EXPECT_EQ(service.lastUserActionTime(), 0);

    // The test clock stands still between the two keys, so both fall in the same millisecond and
    // give one report. Moving the clock by 1 is enough for the next action to count again.
    QTest::keyClick(window, Qt::Key_A);
    QTest::keyClick(window, Qt::Key_B);
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions.at(0).at(0).toLongLong(), now);
    EXPECT_EQ(service.lastUserActionTime(), now);

    now += 1;
    QTest::mouseMove(window, QPoint(40, 30));
    // A simulated mouse move may be delivered later, unlike the keys, so this one is waited for.
    EXPECT_TRUE(waitUntil([&] { return actions.count() == 2; }));
    EXPECT_EQ(actions.at(1).at(0).toLongLong(), now);

    now += 1;
    QTest::keyClick(window, Qt::Key_C);
    ASSERT_EQ(actions.count(), 3);
    // Every key still reached the QML.
    QObject* root = service.engine()->rootObjects().first();
    // Three keys arrived although two were reported: limiting the reports must not hold back the
    // events themselves.
    EXPECT_EQ(root->property("keyCount").toInt(), 3);
}

// A user back at the window who reads by the wheel or a touchpad, clicks
// without moving or touches the screen is at work there too.
TEST_F(UiServiceTest, AWheelAPressAndATouchInTheMainWindowAreUserActions)
{
    UiService_QML& service = startService();
    QWindow* window = service.mainWindow();
    ASSERT_NE(window, nullptr);
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const QPointF at(40, 30);
    QTouchDevice touchscreen;
    touchscreen.setType(QTouchDevice::TouchScreen);
    QTouchEvent::TouchPoint point(1);
    point.setState(Qt::TouchPointPressed);
    point.setPos(at);
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"wheel",
         [&] {
             // An angle of -120 is one notch of an ordinary wheel, turned towards the user.
             QWheelEvent wheel(at, window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(window, &wheel);
         }},
        {"button press",
         [&] {
             QMouseEvent press(QEvent::MouseButtonPress, at, window->mapToGlobal(at.toPoint()), Qt::LeftButton,
                               Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(window, &press);
         }},
        {"touch",
         [&] {
             QTouchEvent touch(QEvent::TouchBegin, &touchscreen, Qt::NoModifier, Qt::TouchPointPressed, {point});
             QCoreApplication::sendEvent(window, &touch);
         }},
    };
    QSignalSpy reported(&service, &UiServiceInterface::userLastActionTimeChanged);
    for (const auto& action : actions) {
        SCOPED_TRACE(action.first);
        // Moves to a new millisecond, as the action would otherwise be taken for part of the one
        // before. sendEvent() delivers at once, so the report can be counted without waiting.
        now += 1000;
        reported.clear();
        action.second();
        ASSERT_EQ(reported.count(), 1);
        EXPECT_EQ(reported.at(0).at(0).toLongLong(), now);
    }
}

TEST_F(UiServiceTest, EveryFocusLossOfTheMainWindowIsReported)
{
    UiService_QML& service = startService();
    QWindow* window = service.mainWindow();
    ASSERT_NE(window, nullptr);
    QWindow other;
    other.setGeometry(400, 300, 80, 60);
    other.show();
    QSignalSpy lost(&service, &UiServiceInterface::userFocusLost);

    // A second round shows that the report is not given just for the first loss. The spy is not
    // cleared, so its count equals the round.
    for (int round = 1; round <= 2; ++round) {
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        other.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        EXPECT_TRUE(waitUntil([&] { return lost.count() == round; }));
    }
}

TEST_F(UiServiceTest, ShowOperationsSetTheirDestinationAndSignalOnlyOnAChange)
{
    // The service is not started: the destination lives in the navigation, which works without an
    // engine or a window.
    UiService_QML& service = makeService(parts());
    QSignalSpy changes(service.navigation(), &Navigation::destinationChanged);
    const std::pair<void (UiService_QML::*)(), int> rows[] = {
        {&UiService_QML::showOnboarding, 1},           {&UiService_QML::showRegistrationWizard, 2},
        {&UiService_QML::showOpenContainer, 3},        {&UiService_QML::showThisSessionDestroyed, 4},
        {&UiService_QML::showNeedRecreateContainer, 5}, {&UiService_QML::showImportData, 6},
        {&UiService_QML::showMainWindow, 7},           {&UiService_QML::showUpdate, 8},
        {&UiService_QML::showSplash, 0},
    };
    // The first call of a row must add one change and the repeated call none. The splash row with
    // destination 0 stands last, because navigation is at 0 when the main file loads and the call
    // would change nothing at the beginning.
    int expectedChanges = 0;
    for (const auto& [show, destination] : rows) {
        (service.*show)();
        EXPECT_EQ(service.navigation()->destination(), destination);
        EXPECT_EQ(changes.count(), ++expectedChanges);
        (service.*show)();
        EXPECT_EQ(changes.count(), expectedChanges);
    }
}

TEST_F(UiServiceTest, ImageUrlsCarryTheKindTheIdAndForEntitiesTheMillisecond)
{
    UiService_QML& service = makeService(parts());

    const QUrl first = service.makeImageUrl(QStringLiteral("chat"), 42);
    // One millisecond on the test clock changes the unique part from ...000 to ...001, so the two
    // URLs differ and QML does not show a cached picture for the second.
    now += 1;
    const QUrl second = service.makeImageUrl(QStringLiteral("chat"), 42);

    EXPECT_EQ(first.toString(), QStringLiteral("image://zorvek/chat?unique=1700000000000&id=42"));
    EXPECT_EQ(second.toString(), QStringLiteral("image://zorvek/chat?unique=1700000000001&id=42"));
    // Thumbnails carry no unique part. The flag chooses the image provider, and a negative id
    // keeps its sign.
    EXPECT_EQ(service.makeThumbnailUrl(7, true).toString(), QStringLiteral("image://provider/thumbnail?id=7"));
    EXPECT_EQ(service.makeThumbnailUrl(-7, false).toString(), QStringLiteral("image://zorvek/thumbnail?id=-7"));
}

TEST_F(UiServiceTest, TheProgramsClockMakesEntityImageUrlsOfDifferentMillisecondsDiffer)
{
    // Built without the fixture's parts, so it reads the real clock.
    UiService_QML service;
    const QUrl first = service.makeImageUrl(QStringLiteral("contact"), 9);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // "after" is taken once the first URL exists, so the first time stamp cannot be larger.
    // Waiting for the clock to pass it puts the second URL in a later millisecond.
    EXPECT_TRUE(waitUntil([&] { return QDateTime::currentMSecsSinceEpoch() > after; }));
    const QUrl second = service.makeImageUrl(QStringLiteral("contact"), 9);

    EXPECT_NE(first, second);
    const qint64 unique = QUrlQuery(first).queryItemValue(QStringLiteral("unique")).toLongLong();
    EXPECT_GT(unique, 0);
    EXPECT_LE(unique, after);
}

TEST_F(UiServiceTest, TheAccessManagerFactoryLogsEachManagerAskedForWithoutADesign)
{
    QList<Design*> designs;
    // The maker notes which design it was given, null included, and the factory must still return
    // a manager when there is none.
    UiService_QML::NamFactory factory([&](Design* design, QObject* parent) {
        designs.append(design);
        return new QNetworkAccessManager(parent);
    });
    LogCapture critical("app.uiService", QtCriticalMsg);
    QObject owner;

    EXPECT_NE(factory.create(&owner), nullptr);
    EXPECT_NE(factory.create(&owner), nullptr);
    ASSERT_EQ(critical.lines().size(), 2);
    // The line begins with the name of the function as the compiler writes it, so the fixed end
    // and the class and method name are checked separately.
    EXPECT_TRUE(critical.lines().at(0).endsWith(QStringLiteral(" Design not available at the time of QNAM request")))
        << critical.lines().at(0).toStdString();
    EXPECT_TRUE(critical.lines().at(0).contains(QStringLiteral("UiService_QML::NamFactory::create")));

    Design design;
    factory.setDesign(&design);
    QNetworkAccessManager* manager = factory.create(&owner);
    // The count is still 2: once a design is set, nothing more is logged.
    EXPECT_EQ(critical.lines().size(), 2);
    EXPECT_EQ(manager->parent(), &owner);
    EXPECT_EQ(designs, (QList<Design*>{nullptr, nullptr, &design}));
}

TEST_F(UiServiceTest, QmlConnectionWarningsStayOffWhateverRulesFollow)
{
    startService();
    // setFilterRules() replaces the rules set by an earlier call of it, so the switch for this
    // category has to survive that.
    QLoggingCategory connections("qt.qml.connections");
    EXPECT_FALSE(connections.isWarningEnabled());

    // The core applies its per-area rules later: both hold.
    QLoggingCategory::setFilterRules(QStringLiteral("uitest.area.debug=false"));
    QLoggingCategory area("uitest.area");
    EXPECT_FALSE(area.isDebugEnabled());
    EXPECT_TRUE(area.isWarningEnabled());
    EXPECT_FALSE(connections.isWarningEnabled());
    EXPECT_TRUE(connections.isCriticalEnabled());
    // The rules hold for the whole process, so they are emptied for the tests that follow.
    QLoggingCategory::setFilterRules(QString());
}

// Counts how many loaded application fonts offer each family. Qt gives out ids but no list of
// them, so the ids from 0 to 999 are tried; one without a font adds nothing.
QMap<QString, int> applicationFontFamilies()
{
    QMap<QString, int> families;
    for (int id = 0; id < 1000; ++id) {
        for (const QString& family : QFontDatabase::applicationFontFamilies(id))
            ++families[family];
    }
    return families;
}

TEST_F(UiServiceTest, StartAddsTheSixLatoFacesAndTheRoundedFaceAndUsesLato)
{
    // Application fonts stay loaded for the process, and earlier starts may have added the same
    // faces. Comparing with the state before gives the number added by this start.
    const QMap<QString, int> before = applicationFontFamilies();

    startService();

    QMap<QString, int> after = applicationFontFamilies();
    EXPECT_EQ(after.value(QStringLiteral("Lato")) - before.value(QStringLiteral("Lato")), 6);
    EXPECT_EQ(after.value(QStringLiteral("Dosis")) - before.value(QStringLiteral("Dosis")), 1);
    EXPECT_EQ(QGuiApplication::font().family(), QStringLiteral("Lato"));
    EXPECT_FALSE(QGuiApplication::font().italic());
}

TEST_F(UiServiceTest, ThemeChosenOnEitherSideReachesTheOther)
{
    ApplicationSettings* settings = client().applicationSettings();
    UiService_QML& service = startService();
    Design* design = service.design();
    ASSERT_NE(design, nullptr);
    EXPECT_EQ(design->theme(), QStringLiteral("light"));

    // The first change goes from the design to the settings, the second the other way. Each uses a
    // value different from the current one, so a link that is missing in one direction shows up.
    design->setTheme(QStringLiteral("dark"));
    EXPECT_EQ(settings->theme(), QStringLiteral("dark"));
    settings->setTheme(QStringLiteral("light"));
    EXPECT_EQ(design->theme(), QStringLiteral("light"));
}

TEST_F(UiServiceTest, AMainFileThatGivesNoWindowLeavesTheServiceWithoutOne)
{
    for (const QString& file : {QStringLiteral("notawindow.qml"), QStringLiteral("missing.qml")}) {
        SCOPED_TRACE(file.toStdString());
        // A new log for each file keeps the calls of the first service out of the second count.
        popupLog = std::make_shared<FakeNotificationSystem::Log>();
        UiService_QML& service = startService(file);

        EXPECT_EQ(service.mainWindow(), nullptr);
        EXPECT_FALSE(service.isMainWindowActive());
        // Must do nothing when there is no window.
        service.activateWindow();
        EXPECT_NE(service.engine(), nullptr);
        EXPECT_NE(service.imageViewerProvider(), nullptr);
        // A file that loads but has no window as its root tells the popups so, with one call that
        // passes null. A file that cannot be loaded makes no call at all.
        const int expectedWindowCalls = file == QStringLiteral("notawindow.qml") ? 1 : 0;
        EXPECT_EQ(popupLog->windowCalls, expectedWindowCalls);
        if (expectedWindowCalls) {
            EXPECT_EQ(popupLog->windows.first(), nullptr);
        }
    }
}

TEST_F(UiServiceTest, ActivateWindowBringsAMinimizedWindowBackInItsFormerState)
{
    UiService_QML& service = startService();
    QWindow* window = service.mainWindow();
    ASSERT_NE(window, nullptr);

    // Both states are set and the window is hidden too. Activation has to show it and remove the
    // minimized state alone, which leaves it maximized; minimized by itself becomes the normal
    // state below.
    window->setWindowStates(Qt::WindowMinimized | Qt::WindowMaximized);
    window->hide();
    service.activateWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowStates(), Qt::WindowStates(Qt::WindowMaximized));

    window->setWindowStates(Qt::WindowMinimized);
    service.activateWindow();
    EXPECT_EQ(window->windowStates(), Qt::WindowStates(Qt::WindowNoState));
    EXPECT_TRUE(waitUntil([&] { return service.isMainWindowActive(); }, 10000));
}

TEST_F(UiServiceTest, AlertWritesTheGivenTextAtDebugLevel)
{
    UiService_QML& service = makeService(parts());
    LogCapture debugLines("app.uiService", QtDebugMsg);

    service.alert(QStringLiteral("Unable to send"), 3000);

    // The text appears in quotes, as QDebug writes a QString. The 3000 leaves no trace in the
    // line.
    EXPECT_EQ(debugLines.lines(), QStringList{QStringLiteral("ALERT!  \"Unable to send\"")});
}

TEST_F(UiServiceTest, QuitFromTheTrayMenuOrFromQmlQuitsTheApplication)
{
    UiService_QML& service = startService();
    ASSERT_TRUE(tray);
    const std::function<void()> quitRequests[] = {
        [this] { emit tray->quitRequested(); },
        [&service] { emit service.engine()->quit(); },
    };
    // The application's own loop: a quit leaves a mark that only it clears,
    // which would end every later local loop of the process at once.
    for (const auto& request : quitRequests) {
        // Destroyed at the end of the round together with its timers, so the time limit of one
        // round cannot fire in the next.
        QObject context;
        // Runs once the loop has started, since a quit before exec() would have no effect on it.
        QTimer::singleShot(0, &context, request);
        // Ends the loop after 20 seconds if the request does not. The code 99 differs from the 0
        // of a normal quit, so the test fails instead of hanging.
        QTimer::singleShot(20000, &context, [] { QCoreApplication::exit(99); });
        EXPECT_EQ(QCoreApplication::exec(), 0);
    }
}

}  // namespace
