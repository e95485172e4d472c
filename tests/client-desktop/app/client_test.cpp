/*
 * Drives the desktop Client through its whole life against a fake core and recorded parts:
 * construction, start, screens, links, container handling, notifications and shutdown. The
 * ClientTest fixture builds the client with recordingClientParts, which log what is made, started,
 * stopped, cleared and deleted, and tests compare those logs with the expected order. Events are
 * emitted on the core's thread and reach the client through the event loop, so tests wait for a
 * condition before they check it. The client, the service registry and the application settings
 * are process-wide, which is why TearDown undoes what a test set up.
 */
#include <gmock/gmock.h>

#include "app/client.h"
#include "applicationsettings.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "clientproperties.h"
#include "design.h"
#include "serviceregistry.h"
#include "services/coreservice.h"
#include "support/desktop/fakecore.h"
#include "support/desktop/fakenotificationsystem.h"
#include "support/desktop/recordingclientparts.h"
#include "ui/navigation.h"
#include "ui/notificationpresenter.h"
#include "ui/traypresenter.h"
#include "ui/uichatrepository.h"
#include "ui/uicontactrepository.h"
#include "ui/uimessagerepository.h"
#include "ui/uiservice_qml.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>

using testing::ElementsAre;
using State = CoreApi::AccountStateResult;

namespace {

// An upper limit only: qWaitFor returns as soon as its condition holds, so a passing test does not
// spend this time.
constexpr int kClientWaitMs = 15000;

// The fake core, telling whether its stop was given a delegate that could
// call anybody back.
class StopWatchingCore : public FakeCore
{
public:
    void stop(CoreApi::OpResultDelegate delegate) override
    {
        stopDelegateEmpty = delegate.isEmpty() && !delegate.receiver();
        FakeCore::stop(delegate);
    }

    // Starts false, so the shutdown test also fails if stop() is never reached.
    std::atomic<bool> stopDelegateEmpty{false};
};

// Every log line ("category: message") while the object lives.
class ClientLogCapture
{
public:
    ClientLogCapture()
    {
        // Set before the handler is installed, so that a message arriving right after the
        // installation already finds its capture. The destructor goes the other way round: it
        // first restores the old handler and then clears the pointer.
        current_ = this;
        previous_ = qInstallMessageHandler(&ClientLogCapture::handle);
    }
    ~ClientLogCapture()
    {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }

    QStringList lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(const QString& text) const
    {
        const QStringList all = lines();
        return std::any_of(all.begin(), all.end(), [&](const QString& line) { return line.contains(text); });
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (ClientLogCapture* capture = current_) {
            {
                // Messages may come from several threads, so the list is guarded. The inner block
                // ends the lock before the message is passed on, so the previous handler runs
                // without it.
                std::lock_guard lock(capture->mutex_);
                capture->lines_.append(QString::fromLatin1(context.category ? context.category : "") + ": " + message);
            }
            if (capture->previous_)
                capture->previous_(type, context, message);
        }
    }

    // Qt takes a plain function as handler, with no room for an object, so the capture is found
    // through this pointer. It holds one capture, so two must not live at the same time.
    static inline std::atomic<ClientLogCapture*> current_{nullptr};
    QtMessageHandler previous_ = nullptr;
    mutable std::mutex mutex_;
    QStringList lines_;
};

// The program's tray presenter, keeping the unread counts it is shown.
class CountingTrayPresenter : public TrayPresenter
{
public:
    using TrayPresenter::TrayPresenter;
    void onTotalUnreadMessageCountChanged(int count) override
    {
        counts.append(count);
        TrayPresenter::onTotalUnreadMessageCountChanged(count);
    }

    QList<int> counts;
};

// The usual order in a test is build(), initialize(), waitForCoreStarted(). initialize() builds a
// default client when the test has not built one, so tests needing special parts call build()
// first.
class ClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        // The new path applies only to QSettings objects created afterwards, so it is set before
        // any client is built. Together with the separate organization name it keeps the tests
        // away from the user's own settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
        savedOrganization_ = QCoreApplication::organizationName();
        QCoreApplication::setOrganizationName(QStringLiteral("ZorvekClientTest"));
    }

    void TearDown() override
    {
        // Covers tests that leave the client running or stop early at a failed assertion. The two
        // flags keep deinitialize() from running a second time or on a client that never started.
        if (client_ && initialized_ && !deinitialized_)
            client_->deinitialize();
        client_.reset();
        // The registry outlives the test, and an import service left in it would be found by the
        // next one.
        ServiceRegistry::instance().remove<ImportAccountDataService>();
        QCoreApplication::setOrganizationName(savedOrganization_);
        QStandardPaths::setTestModeEnabled(false);
    }

    void build(Client::Parts parts)
    {
        client_ = std::make_unique<Client>(std::move(parts));
        client_->setCore(core_);
    }
    void build() { build(recordingClientParts(log_)); }
    // With the program's own tray presenter in the UI service.
    void buildWithTray()
    {
        Client::Parts parts = recordingClientParts(log_);
        parts.makeUiService = [](Client& c) {
            UiService_QML::Parts ui = uiServicePartsForClientTests();
            ui.makeTrayPresenter = [](QObject* parent) { return new CountingTrayPresenter(parent); };
            return new UiService_QML(ui, &c);
        };
        build(std::move(parts));
    }
    // The cast holds only after buildWithTray(), which puts a CountingTrayPresenter in place.
    CountingTrayPresenter* tray() const { return static_cast<CountingTrayPresenter*>(ui()->trayPresenter()); }

    // The container exists and is open unless the test says otherwise.
    void initialize(int containerFlags = 1 | 2)
    {
        // The answers are set before the client starts, because it asks for the container state
        // once the core has started.
        setContainerFlags(containerFlags);
        if (!client_)
            build();
        // A failed ASSERT leaves only this helper and the test body goes on. initialized_ then
        // stays false, so TearDown does not deinitialize.
        ASSERT_TRUE(client_->initialize());
        initialized_ = true;
    }

    void deinitialize()
    {
        client_->deinitialize();
        deinitialized_ = true;
    }

    // Bit 1 means a container exists, bit 2 that it is open, bit 8 that there is a legacy one. The
    // default 1 | 2 is an existing open container, 1 alone an existing closed one, 0 none at all.
    void setContainerFlags(int flags)
    {
        core_->container()->onHasLegacyContainer = [flags] { return (flags & 8) != 0; };
        core_->container()->onIsContainerCreated = [flags] { return (flags & 1) != 0; };
        core_->container()->onIsContainerOpened = [flags] { return (flags & 2) != 0; };
    }

    UiService_QML* ui() const { return static_cast<UiService_QML*>(client_->uiService()); }
    int destination() const { return ui()->navigation()->destination(); }
    bool waitForDestination(int expected)
    {
        return QTest::qWaitFor([&] { return destination() == expected; }, kClientWaitMs);
    }
    // The core service has reported the start and the client has acted on it.
    bool waitForCoreStarted()
    {
        // A container query is the sign that the client has acted on the start. The last condition
        // ends the wait when the core is not running, so a failed start does not use up the
        // timeout. The qWait(0) afterwards lets events already queued be delivered, and the comma
        // expression then yields true.
        return QTest::qWaitFor([&] { return core_->container()->callCount("isContainerCreated") > 0
                                            || core_->container()->callCount("hasLegacyContainer") > 0
                                            || !core_->isStarted(); },
                               kClientWaitMs)
               && (QTest::qWait(0), true);
    }

    void emitAccountState(State state)
    {
        core_->onCoreThread([&] { emit core_->accounts()->callbackCurrentAccountStateChanged(state); });
    }
    // The state has reached the account service and the client.
    bool setAccountState(State state)
    {
        // Connected after the client: when the spy has it, the client has acted.
        QSignalSpy changed(client_->accountService(), &AccountService::accountStateChanged);
        emitAccountState(state);
        return QTest::qWaitFor(
            [&] {
                // Looks through all states received so far instead of taking the last, because
                // another state may arrive before or after the expected one.
                return std::any_of(changed.begin(), changed.end(),
                                   [&](const QList<QVariant>& args) { return args.first().value<State>() == state; });
            },
            kClientWaitMs);
    }

    // Valid once initialize() has made the services, since the recorded parts supply a
    // RecordedAppLinkService.
    RecordedAppLinkService* links() const { return static_cast<RecordedAppLinkService*>(client_->appLinkService()); }

    QTemporaryDir settingsDir_;
    QString savedOrganization_;
    // Declared before client_, like log_, and therefore destroyed after it: the client's parts
    // still write to the log while they are being deleted.
    const std::shared_ptr<StopWatchingCore> core_ = std::make_shared<StopWatchingCore>();
    ClientPartsLog log_;
    std::unique_ptr<Client> client_;
    bool initialized_ = false;
    bool deinitialized_ = false;
};

}  // namespace

TEST_F(ClientTest, ExistsAloneAndHandsOutNothingBeforeItsCore)
{
    EXPECT_EQ(Client::instance(), nullptr);
    // Made directly and not with build(), which would also set the core and so bring the first
    // services into being.
    client_ = std::make_unique<Client>(recordingClientParts(log_));
    EXPECT_EQ(Client::instance(), client_.get());
    EXPECT_EQ(IUiClient::instance(), client_.get());
    EXPECT_NE(client_->features(), nullptr);
    EXPECT_NE(client_->properties(), nullptr);
    EXPECT_EQ(client_->uiService(), nullptr);
    EXPECT_EQ(client_->accountService(), nullptr);
    EXPECT_EQ(client_->chatService(), nullptr);
    EXPECT_EQ(client_->coreService(), nullptr);
    EXPECT_EQ(client_->accountsManager(), nullptr);
    EXPECT_EQ(client_->containerManager(), nullptr);

    client_.reset();
    EXPECT_EQ(Client::instance(), nullptr);
    EXPECT_EQ(IUiClient::instance(), nullptr);
}

TEST_F(ClientTest, InitializeMakesRegistersAndStartsInItsOrders)
{
    build();
    // These two exist as soon as the core is set, before initialize(). Clearing the log afterwards
    // leaves only what initialize() itself makes.
    EXPECT_THAT(log_.of("make"), ElementsAre("ContainerService", "ContactService"));
    EXPECT_NE(client_->containerService(), nullptr);
    EXPECT_NE(client_->contactService(), nullptr);
    log_.clear();

    initialize();

    const QStringList services = QStringList({"UiService_QML", "ApplicationSettings", "AccountService",
                                                "AppLinkService", "StatisticService", "ChatService",
                                                "ContainerFileService", "ShareHelper", "DeviceService"});
    const QStringList repositories =
        QStringList({"AudioDeviceRepository", "ContactRepository", "ChatRepository", "FileRepository",
                       "CallRepository", "MessageRepository", "LastMessageProvider"});
    EXPECT_EQ(log_.of("make"), services + repositories);

    // Each repository is made when exactly those before it are registered.
    const QStringList keys = QStringList({"IAudioDeviceRepository", "ContactRepository", "ChatRepository",
                                            "IFileRepository", "ICallRepository", "IMessageRepository",
                                            "LastMessageProvider"});
    // The expected entry is the list of keys before position i. For ChatRepository, at i = 2, it
    // is "IAudioDeviceRepository,ContactRepository"; for the first it is one empty string.
    // Comparing with a list of one element also proves that each repository is made once.
    for (int i = 0; i < repositories.size(); ++i) {
        EXPECT_EQ(log_.of("registered before " + repositories[i]), QStringList{keys.mid(0, i).join(',')})
            << repositories[i].toStdString();
    }
    EXPECT_EQ(ClientPartsLog::registeredRepositories(), keys.join(','));

    // The starting order differs from the making order: ContainerService comes first and
    // UiService_QML near the end. DeviceService is made but not started.
    EXPECT_EQ(log_.of("start"), QStringList({"ContainerService", "AccountService", "ContactService", "ChatService",
                                               "ContainerFileService", "UiService_QML", "StatisticService"}));
    EXPECT_FALSE(log_.of("start").contains("DeviceService"));
    EXPECT_EQ(core_->startCount(), 1);
    EXPECT_NE(client_->shareHelper(), nullptr);
    EXPECT_NE(client_->deviceService(), nullptr);
    // Where the devices dialog's model and presenter find it.
    EXPECT_EQ(ServiceRegistry::instance().get<DeviceService>().get(), client_->deviceService());
    EXPECT_NE(client_->appLinkService(), nullptr);
}

TEST_F(ClientTest, DeinitializeStopsRemovesAndStopsTheCoreWithoutCallback)
{
    initialize();
    ASSERT_TRUE(waitForCoreStarted());
    log_.clear();

    deinitialize();

    // The first five stop in exactly the reverse of their starting order, so a service stops
    // before those started ahead of it. The UI and statistics services follow in the order they
    // were started.
    EXPECT_EQ(log_.of("stop"), QStringList({"ContainerFileService", "ChatService", "ContactService",
                                              "AccountService", "ContainerService", "UiService_QML",
                                              "StatisticService"}));
    // Being logged as deleted, and not just missing from the registry, shows that nothing else
    // still held these repositories when the client let them go.
    EXPECT_EQ(log_.of("delete"), QStringList({"AudioDeviceRepository", "FileRepository", "ChatRepository",
                                                "CallRepository", "ContactRepository", "MessageRepository",
                                                "LastMessageProvider"}));
    const ServiceRegistry& registry = ServiceRegistry::instance();
    EXPECT_EQ(registry.get<IAudioDeviceRepository>(), nullptr);
    EXPECT_EQ(registry.get<IFileRepository>(), nullptr);
    EXPECT_EQ(registry.get<ICallRepository>(), nullptr);
    EXPECT_EQ(registry.get<IMessageRepository>(), nullptr);
    EXPECT_EQ(registry.get<LastMessageProvider>(), nullptr);
    EXPECT_EQ(registry.get<ContactRepository>(), nullptr);
    EXPECT_EQ(registry.get<ChatRepository>(), nullptr);
    EXPECT_EQ(core_->stopCount(), 1);
    // An empty delegate without a receiver means the core cannot call back into a client that is
    // being taken apart.
    EXPECT_TRUE(core_->stopDelegateEmpty);

    // The services stay until the client goes; the members go with it.
    log_.clear();
    client_.reset();
    EXPECT_TRUE(log_.of("delete").contains("ContainerService"));
    EXPECT_TRUE(log_.of("delete").contains("ContactService"));
    EXPECT_TRUE(log_.of("delete").contains("AccountService"));
    EXPECT_TRUE(log_.of("delete").contains("DeviceService"));
    EXPECT_EQ(ServiceRegistry::instance().get<DeviceService>(), nullptr);
}

TEST_F(ClientTest, AClientGoneWithoutDeinitializeLeavesNoRepositoryBehind)
{
    initialize();
    // The destructor alone has to clear the registry here. TearDown finds no client afterwards and
    // skips deinitialize().
    client_.reset();
    EXPECT_EQ(ClientPartsLog::registeredRepositories(), QString());
}

struct ContainerCase
{
    const char* name;
    int flags;
    bool startFails;
    int expectedDestination;
};

class ClientContainerTest : public ClientTest, public ::testing::WithParamInterface<ContainerCase>
{
};

TEST_P(ClientContainerTest, TheCoreStartShowsTheScreenOfTheContainerState)
{
    const ContainerCase& c = GetParam();
    // Must come before initialize(), which starts the core.
    core_->setStartFails(c.startFails);
    initialize(c.flags);
    ASSERT_TRUE(waitForCoreStarted());
    // Splash is where the client stays when nothing moves it, so there is no change to wait for.
    // The short wait below then gives an unwanted change of screen time to show itself, in this
    // case and the others.
    if (c.expectedDestination != Navigation::Splash) {
        EXPECT_TRUE(waitForDestination(c.expectedDestination)) << destination();
    }
    QTest::qWait(50);
    EXPECT_EQ(destination(), c.expectedDestination);
    EXPECT_EQ(core_->container()->callCount("openContainer"), 0);
}

// The flags 8, 3 and 0 stand for a legacy container, an existing open one and none. The last case
// has the same flags as "open" but a core that fails to start, and so ends at Onboarding instead
// of Splash. The names given here become part of the test names.
INSTANTIATE_TEST_SUITE_P(Flags, ClientContainerTest,
                         ::testing::Values(ContainerCase{"recreate", 8, false, Navigation::NeedRecreateContainer},
                                           ContainerCase{"open", 1 | 2, false, Navigation::Splash},
                                           ContainerCase{"none", 0, false, Navigation::Onboarding},
                                           ContainerCase{"noManager", 1 | 2, true, Navigation::Onboarding}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, AClosedContainerOpensWithTheDefaultPasswordAndAskesOnlyWhenThatFails)
{
    struct Case
    {
        CoreApi::OpenContainerResult result;
        int expectedDestination;
    };
    // Both results run in one test with a new client each time, while the fake core is shared
    // between the rounds.
    for (const Case c : {Case{CoreApi::OpenContainerResult::WrongPass, Navigation::OpenContainer},
                         Case{CoreApi::OpenContainerResult::Ok, Navigation::Splash}}) {
        SCOPED_TRACE(int(c.result));
        core_->container()->onOpenContainer = [c](const QString&, OpenContainerResultDelegate delegate) {
            delegate(c.result);
        };
        // This state is expected to leave the screen as it is, so after a successful opening
        // Splash remains and only the call to currentAccountState shows that the client went on.
        core_->accounts()->onCurrentAccountState = [] { return State::NeedRepeatAuthorization; };
        initialize(1);
        ASSERT_TRUE(core_->container()->waitForCalls("openContainer", 1));
        const auto call = core_->container()->calls("openContainer").first();
        EXPECT_EQ(call.arguments.first().toString(), ContainerService::defaultPassword());
        EXPECT_FALSE(ContainerService::defaultPassword().isEmpty());
        if (c.result == CoreApi::OpenContainerResult::Ok) {
            // The opened container has the account state read again.
            EXPECT_TRUE(core_->accounts()->waitForCalls("currentAccountState", 1));
            QTest::qWait(50);
        } else {
            EXPECT_TRUE(waitForDestination(c.expectedDestination));
        }
        EXPECT_EQ(destination(), c.expectedDestination);

        // Does by hand what TearDown would do. With client_ empty, the next initialize() builds a
        // new client, and with initialized_ false it starts from a clean state. The recorded calls
        // are cleared because waitForCalls and first() would otherwise be satisfied by the
        // previous round.
        client_->deinitialize();
        client_.reset();
        initialized_ = false;
        core_->container()->clearCalls();
        core_->accounts()->clearCalls();
    }
}

TEST_F(ClientTest, TheAccountStateChoosesTheScreen)
{
    struct Case
    {
        State state;
        int expectedDestination;
    };
    initialize();
    ASSERT_TRUE(waitForCoreStarted());
    // Ready stands between the other states to bring the main window back, so each registration
    // state has to change the screen itself. NeedRepeatAuthorization comes last and leaves both
    // the main window and the status AuthorizationOk untouched.
    const Case cases[] = {{State::NoAccountPresent, Navigation::RegistrationWizard},
                          {State::Ready, Navigation::MainWindow},
                          {State::AccountRegistrationInProcess, Navigation::RegistrationWizard},
                          {State::Ready, Navigation::MainWindow},
                          {State::AccountRegistrationIncomplete, Navigation::RegistrationWizard},
                          {State::Ready, Navigation::MainWindow},
                          {State::NeedSetUserName, Navigation::RegistrationWizard},
                          {State::Ready, Navigation::MainWindow},
                          {State::NeedRepeatAuthorization, Navigation::MainWindow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        ASSERT_TRUE(setAccountState(c.state));
        EXPECT_EQ(destination(), c.expectedDestination);
    }
    EXPECT_EQ(client_->properties()->authorizationStatus(), ClientProperties::AuthorizationOk);

    // Only the repeated authorisation in process changes the status, and the user still stays in
    // the main window.
    ASSERT_TRUE(setAccountState(State::AccountRepeatAuthorizationInProcess));
    EXPECT_EQ(destination(), Navigation::MainWindow);
    EXPECT_EQ(client_->properties()->authorizationStatus(), ClientProperties::ReAuthorizationRequired);
}

TEST_F(ClientTest, AReadyAccountWithDataToImportShowsTheImportWithOneImportService)
{
    core_->importAccountData()->onCurrentState = [] { return CoreApi::ImportAccountDataState(5); };
    initialize();
    ASSERT_TRUE(waitForCoreStarted());

    ASSERT_TRUE(setAccountState(State::Ready));
    EXPECT_EQ(destination(), Navigation::ImportData);
    // Holding the pointer keeps this service alive, so the comparison below cannot be fooled by a
    // new object at the same address.
    const auto registered = ServiceRegistry::instance().get<ImportAccountDataService>();
    ASSERT_NE(registered, nullptr);

    // Moves away from the import screen, so that finding it again proves a new navigation.
    ui()->navigation()->setDestination(Navigation::Splash);
    ASSERT_TRUE(setAccountState(State::NoAccountPresent));
    ASSERT_TRUE(setAccountState(State::Ready));
    EXPECT_EQ(destination(), Navigation::ImportData);
    EXPECT_EQ(ServiceRegistry::instance().get<ImportAccountDataService>(), registered);
    // The second Ready makes another service, but the registered one is kept and the surplus one
    // deleted: two made, one deleted, and the registry still returns the first.
    EXPECT_EQ(log_.of("make").count("ImportAccountDataService"), 2);
    EXPECT_EQ(log_.of("delete").count("ImportAccountDataService"), 1);
}

TEST_F(ClientTest, AnUnsupportedVersionShowsTheUpdateEveryTimeAndHoldsTheLinks)
{
    initialize();
    ASSERT_TRUE(waitForCoreStarted());
    // Asked for before the version notice, so the link is already waiting when the client learns
    // that it may not go on.
    client_->openUrl(QStringLiteral("https://example.org/a"));
    core_->onCoreThread([&] { emit core_->serviceInfo()->callbackClientVersionNotSupported(); });
    ASSERT_TRUE(waitForDestination(Navigation::Update));

    // Ready would normally open the main window and release the links. Resetting to Splash before
    // each state shows that the update screen is chosen anew each time and not merely left
    // standing.
    for (const State state : {State::Ready, State::NoAccountPresent, State::Ready}) {
        ui()->navigation()->setDestination(Navigation::Splash);
        ASSERT_TRUE(setAccountState(state));
        EXPECT_EQ(destination(), Navigation::Update);
    }
    EXPECT_TRUE(links()->opened.isEmpty());
    EXPECT_EQ(client_->pendingUrls().size(), 1);
}

TEST_F(ClientTest, LinksWaitForAReadyAuthorisedAccountAndOpenOnceInOrder)
{
    build();
    // The links arrive before initialize(), when there is no link service yet, so the client has
    // to keep them itself. The plain path comes out later as a file URL.
    for (const char* url : {"app://chat/5", "https://example.org/page", "/tmp/a.txt"})
        client_->openUrl(QString::fromLatin1(url));
    initialize();
    ASSERT_TRUE(waitForCoreStarted());
    EXPECT_TRUE(links()->opened.isEmpty());

    ASSERT_TRUE(setAccountState(State::NoAccountPresent));
    EXPECT_TRUE(links()->opened.isEmpty());

    ASSERT_TRUE(setAccountState(State::Ready));
    EXPECT_THAT(links()->opened, ElementsAre("app://chat/5", "https://example.org/page", "file:///tmp/a.txt"));
    // As links from outside: only they may bring local files in.
    EXPECT_EQ(links()->outsideCount, 3);
    EXPECT_TRUE(client_->pendingUrls().isEmpty());

    // The repeated Ready is sent without waiting for it. The different state after it serves as a
    // marker: when that one has arrived, the earlier one has been handled too, and the count must
    // still be three.
    emitAccountState(State::Ready);
    ASSERT_TRUE(setAccountState(State::NeedSetUserName));
    EXPECT_EQ(links()->opened.size(), 3);

    // Once ready, a new link goes at once.
    ASSERT_TRUE(setAccountState(State::Ready));
    // No wait follows, so a link given to a ready client has to reach the link service within the
    // call.
    client_->openUrl(QStringLiteral("app://support-chat"));
    EXPECT_EQ(links()->opened.last(), "app://support-chat");
    EXPECT_EQ(links()->opened.size(), 4);
}

TEST_F(ClientTest, ARepeatedAuthorisationHoldsLinksUntilTheCertificatesAreRenewed)
{
    initialize();
    ASSERT_TRUE(waitForCoreStarted());
    ASSERT_TRUE(setAccountState(State::AccountRepeatAuthorizationInProcess));
    client_->openUrl(QStringLiteral("app://chat/7"));
    // Ready alone is not enough here: the state before it set the status to
    // ReAuthorizationRequired, and only the certificate update below returns it to AuthorizationOk
    // and lets the link go.
    ASSERT_TRUE(setAccountState(State::Ready));
    EXPECT_TRUE(links()->opened.isEmpty());

    core_->onCoreThread([&] { emit core_->accounts()->callbackCertificatesUpdated(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !links()->opened.isEmpty(); }, kClientWaitMs));
    EXPECT_EQ(client_->properties()->authorizationStatus(), ClientProperties::AuthorizationOk);
    EXPECT_THAT(links()->opened, ElementsAre("app://chat/7"));
}

TEST_F(ClientTest, OnlyInternalWebAndFileLinksReachTheLinkServiceAndDroppedOnesAreLoggedByScheme)
{
    ClientLogCapture log;
    initialize();
    ASSERT_TRUE(waitForCoreStarted());
    const QStringList given{"javascript:alert(1)", "data:,x", "zorvek://chat/5", "ftp://example.org/f",
                            "http:///nohost",    "app://contact-details/9", "HTTPS://Example.org/x",
                            "/tmp/a.txt",        "file:///tmp/b.txt"};
    for (const QString& url : given)
        client_->openUrl(url);
    ASSERT_TRUE(setAccountState(State::Ready));

    EXPECT_THAT(links()->opened, ElementsAre("app://contact-details/9", "https://example.org/x", "file:///tmp/a.txt",
                                             "file:///tmp/b.txt"));
    for (const char* scheme : {"javascript", "data", "zorvek", "ftp"})
        EXPECT_TRUE(log.contains(QStringLiteral("scheme \"%1\"").arg(QLatin1String(scheme)))) << scheme;
    // The dropped links themselves never reach the log.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains("alert")) << line.toStdString();
        EXPECT_FALSE(line.contains("chat/5")) << line.toStdString();
        // This also covers the accepted https link, which ends in the same host, so neither
        // dropped nor opened links may be logged in full.
        EXPECT_FALSE(line.contains("example.org")) << line.toStdString();
    }
}

TEST_F(ClientTest, AtMostAHundredLinksWait)
{
    build();
    // Offers 105 links to a client that is not started, so none can leave the queue. The first
    // hundred, 0 to 99, stay, and the last five are refused; older links are not pushed out by
    // newer ones.
    for (int i = 0; i < Client::kMaxPendingUrls + 5; ++i)
        client_->openUrl(QStringLiteral("app://chat/%1").arg(i));
    ASSERT_EQ(client_->pendingUrls().size(), 100);
    EXPECT_EQ(client_->pendingUrls().first(), "app://chat/0");
    EXPECT_EQ(client_->pendingUrls().last(), "app://chat/99");
}

TEST_F(ClientTest, TheDefaultContainerPasswordNeverReachesTheLog)
{
    ClientLogCapture log;
    core_->container()->onOpenContainer = [](const QString&, OpenContainerResultDelegate delegate) {
        delegate(CoreApi::OpenContainerResult::WrongPass);
    };
    // A closed container makes the client try the default password, and the refusal takes it
    // through the failure path as well.
    initialize(1);
    ASSERT_TRUE(waitForDestination(Navigation::OpenContainer));
    // Deinitialized before the lines are read, so that messages written during shutdown are
    // checked too.
    client_->deinitialize();
    deinitialized_ = true;
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(ContainerService::defaultPassword())) << line.toStdString();
}

TEST_F(ClientTest, ADeletedContainerClearsTheCachesInOrderAndResetsTheSettings)
{
    initialize();
    ASSERT_TRUE(waitForCoreStarted());
    client_->applicationSettings()->setTheme(QStringLiteral("dark"));
    // Makes sure the theme really differs from the default, since a reset could not be seen
    // otherwise. The spy is created after the change and therefore counts only the reset.
    ASSERT_NE(client_->applicationSettings()->theme(), Design::defaultTheme());
    QSignalSpy themeSpy(client_->applicationSettings(), &ApplicationSettings::themeChanged);
    const auto contacts = ServiceRegistry::instance().get<ContactRepository>();
    // The pointer is held on purpose: while the old object lives, a new one cannot take its
    // address, so a different pointer later proves that the cache was emptied. The chat below is
    // held for the same reason.
    const QSharedPointer<Contact> cachedContact = contacts->getContactById(42);
    const auto chats = ServiceRegistry::instance().get<ChatRepository>();
    const QSharedPointer<Chat> cachedChat = chats->getChatById(43);

    // Emitted here directly and checked without waiting, so the clearing has to finish within the
    // signal.
    emit client_->coreService()->containerDeleted();

    EXPECT_THAT(log_.of("clear"), ElementsAre("FileRepository", "MessageRepository", "LastMessageProvider"));
    EXPECT_EQ(client_->applicationSettings()->theme(), Design::defaultTheme());
    EXPECT_EQ(themeSpy.count(), 1);
    EXPECT_NE(contacts->getContactById(42), cachedContact);
    EXPECT_NE(chats->getChatById(43), cachedChat);

    // A repository that is gone is passed over.
    log_.clear();
    ServiceRegistry::instance().remove<IFileRepository>();
    emit client_->coreService()->containerDeleted();
    EXPECT_THAT(log_.of("clear"), ElementsAre("MessageRepository", "LastMessageProvider"));
}

TEST_F(ClientTest, ThisDeviceDeletedByTheUserShowsTheEndOfTheSessionAndDeletesTheContainer)
{
    initialize();
    ASSERT_TRUE(waitForCoreStarted());
    // Created before the callback is sent, because the container may be deleted while the test is
    // still waiting for the screen.
    QSignalSpy deleted(client_->coreService().get(), &CoreService::containerDeleted);

    core_->onCoreThread([&] { emit core_->serviceInfo()->callbackDeviceDeletedByUser(); });

    ASSERT_TRUE(waitForDestination(Navigation::ThisSessionDestroyed));
    // The old session's account state, still on its way, leaves the notice.
    ASSERT_TRUE(setAccountState(State::Ready));
    EXPECT_EQ(destination(), Navigation::ThisSessionDestroyed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return core_->deleteContainerCount() == 1; }, kClientWaitMs));
    // The restart waits for the profile screen. The signal may have come
    // already: a wait for the next one would run out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !deleted.isEmpty(); }, kClientWaitMs));
    EXPECT_EQ(deleted.count(), 1);
    // After the deletion the core stays stopped, and the start count is still the one from
    // initialize().
    EXPECT_FALSE(core_->isStarted());
    EXPECT_EQ(core_->startCount(), 1);
}

TEST_F(ClientTest, TheSupportChatOpensWithTheSupportContactOrIsOnlyLogged)
{
    ClientLogCapture log;
    initialize();
    ASSERT_TRUE(waitForCoreStarted());
    QSignalSpy openChat(client_->appLinkService(), &AppLinkService::openChatWithContact);

    core_->contacts()->onGetSupportContactId = [] {
        CoreApi::Int64Result result;
        result.code = CoreApi::APIResult::Ok;
        result.value = 77;
        return result;
    };
    emit client_->appLinkService()->openSupportChat();
    ASSERT_TRUE(openChat.wait(kClientWaitMs));
    // The contact id from the fake core, 77, must arrive unchanged as the argument of the signal
    // that opens the chat.
    EXPECT_EQ(qint64(openChat.first().first().value<Int64>()), 77);

    core_->contacts()->onGetSupportContactId = [] {
        CoreApi::Int64Result result;
        result.code = CoreApi::APIResult::InvalidId;
        return result;
    };
    emit client_->appLinkService()->openSupportChat();
    // The calls are counted from the start of the test, so the second request is the one to wait
    // for. The log line then marks the end of the failure path, after which the chat signal must
    // still have come only once.
    ASSERT_TRUE(core_->contacts()->waitForCalls("getSupportContactId", 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("Something went wrong..."); }, kClientWaitMs));
    EXPECT_EQ(openChat.count(), 1);
}

TEST_F(ClientTest, RepeatedAuthorisationReasonsMapToTheirStatuses)
{
    initialize();
    ASSERT_TRUE(waitForCoreStarted());
    struct Case
    {
        int reason;
        ClientProperties::AuthorizationStatus status;
    };
    for (const Case c : {Case{0, ClientProperties::CertificateExpired}, Case{1, ClientProperties::DeviceSessionRevoked},
                         Case{2, ClientProperties::ReAuthorizationRequired}}) {
        SCOPED_TRACE(c.reason);
        // Each round starts from AuthorizationOk, so the expected status cannot be left over from
        // the round before.
        client_->properties()->onAuthorizationStatusChanged(ClientProperties::AuthorizationOk);
        core_->onCoreThread([&] {
            emit core_->serviceInfo()->callbackNeedRepeatAuthorization(CoreApi::ReauthorizeReason(c.reason));
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return client_->properties()->authorizationStatus() == c.status; },
                                    kClientWaitMs));
    }
    // An unknown reason changes nothing.
    core_->onCoreThread(
        [&] { emit core_->serviceInfo()->callbackNeedRepeatAuthorization(CoreApi::ReauthorizeReason(9)); });
    // Nothing is expected to change, so there is no condition to wait for and a fixed time has to
    // do. The status compared is the one the last case of the loop left.
    QTest::qWait(50);
    EXPECT_EQ(client_->properties()->authorizationStatus(), ClientProperties::ReAuthorizationRequired);
}

TEST_F(ClientTest, TheRegistrationServiceIsMadeAndStartedOnceOnFirstUse)
{
    initialize();
    EXPECT_FALSE(log_.of("make").contains("RegistrationService"));
    RegistrationService* first = client_->registrationService();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(client_->registrationService(), first);
    // With the client as parent, the service is deleted together with it and the caller must not
    // delete it.
    EXPECT_EQ(first->parent(), client_.get());
    EXPECT_EQ(log_.of("make").count("RegistrationService"), 1);
    EXPECT_EQ(log_.of("start").count("RegistrationService"), 1);
}

TEST_F(ClientTest, ManagersComeOnlyOnTheGuiThreadWhileTheCoreRuns)
{
    initialize();
    ASSERT_TRUE(waitForCoreStarted());
    EXPECT_EQ(client_->accountsManager(), core_->accounts());
    EXPECT_EQ(client_->containerManager(), core_->container());
    EXPECT_EQ(client_->chatsManager(), core_->chats());
    EXPECT_EQ(client_->filesManager(), core_->files());

    // Filled with a real manager first, so that the null afterwards can only come from the call on
    // the worker thread. wait() returns when that thread has finished, so the pointer is not read
    // while it is being written.
    std::shared_ptr<CoreApi::ChatsGeneratedInterface> offThread = core_->chats();
    QThread* worker = QThread::create([&] { offThread = client_->chatsManager(); });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(offThread, nullptr);
}

TEST_F(ClientTest, TheTraysUnreadCountComesFromTheChatRepositoryOverTheCore)
{
    // Set before the client starts, so that no earlier query can get a different count.
    core_->chats()->onGetTotalUnreadMessagesCount = [] { return 7; };
    buildWithTray();
    initialize();
    ASSERT_TRUE(waitForCoreStarted());
    ASSERT_NE(tray(), nullptr);

    emit tray()->restoreFromTray();
    // Looks for 7 anywhere in the list, because the tray may be shown other counts before the
    // core's answer arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray()->counts.contains(7); }, kClientWaitMs));
    EXPECT_GT(core_->chats()->callCount("getTotalUnreadMessagesCount"), 0);
}

TEST_F(ClientTest, ANotificationShowsTheChatTheChatRepositoryLoads)
{
    core_->chats()->onGetChatName = [](qlonglong id) {
        CoreApi::StringResult name;
        name.value = QStringLiteral("Chat %1").arg(id);
        return name;
    };
    initialize();
    ASSERT_TRUE(waitForCoreStarted());

    // The presenter is given only the chat id. The name comes from the core through the client's
    // repositories, and later than the call, hence the wait.
    NotificationPresenter presenter;
    presenter.setChatId(Int64{5});
    EXPECT_TRUE(QTest::qWaitFor([&] { return presenter.chatName() == QStringLiteral("Chat 5"); }, kClientWaitMs));
}

TEST_F(ClientTest, TheUiViewsOfTheRepositoriesLiveAsLongAsTheRepositories)
{
    initialize();
    // The registry itself is process-wide, so this reference stays valid after the client has
    // removed its entries.
    const ServiceRegistry& registry = ServiceRegistry::instance();
    EXPECT_NE(registry.get<UiChatRepository>(), nullptr);
    EXPECT_NE(registry.get<UiContactRepository>(), nullptr);
    EXPECT_NE(registry.get<UiMessageRepository>(), nullptr);

    deinitialize();
    EXPECT_EQ(registry.get<UiChatRepository>(), nullptr);
    EXPECT_EQ(registry.get<UiContactRepository>(), nullptr);
    EXPECT_EQ(registry.get<UiMessageRepository>(), nullptr);
}

TEST_F(ClientTest, AnIncomingGroupMessageRaisesAPopupThatNamesItsAuthor)
{
    core_->chats()->onGetChatTypeV2 = [](qlonglong) {
        CoreApi::ChatTypeResultV2 type;
        type.type = CoreApi::GroupChat;
        return type;
    };
    core_->chats()->onGetChatName = [](qlonglong) {
        CoreApi::StringResult name;
        name.value = QStringLiteral("Team");
        return name;
    };
    core_->chats()->onGetMessageInfo = [](qlonglong id) {
        CoreApi::MessageInfoResult info;
        // Only message 31 exists, and below only contact 9 has a name. A popup or presenter that
        // asked for another id would get an error instead of a text that happens to fit.
        if (id != 31) {
            info.code = CoreApi::APIResult::InvalidId;
            return info;
        }
        info.value.messageId = id;
        info.value.chatId = 5;
        info.value.contactId = 9;
        info.value.text = QStringLiteral("Hello");
        info.value.kind = 0;  // incoming
        info.value.mimeType = 0;  // text
        return info;
    };
    core_->contacts()->onGetContactDisplayName = [](qlonglong id) {
        CoreApi::StringResult name;
        if (id == 9)
            name.value = QStringLiteral("Ann");
        else
            name.code = CoreApi::APIResult::InvalidId;
        return name;
    };
    // Shared between the test and the fake notification system, so the recorded popups can be read
    // whatever the lifetime of the UI service that owns the system.
    const auto popups = std::make_shared<FakeNotificationSystem::Log>();
    Client::Parts parts = recordingClientParts(log_);
    parts.makeUiService = [popups](Client& c) {
        UiService_QML::Parts ui = uiServicePartsForClientTests();
        ui.makeNotificationSystem = [popups](QObject* parent) { return new FakeNotificationSystem(popups, parent); };
        return new UiService_QML(ui, &c);
    };
    build(std::move(parts));
    initialize();
    ASSERT_TRUE(waitForCoreStarted());

    // The core announces message 31 in chat 5. The popup is expected to carry just these ids,
    // while its texts are fetched by the presenter below.
    core_->onCoreThread([&] { emit core_->chats()->callbackMessageAdded3(5, 31, false); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popups->popups.isEmpty(); }, kClientWaitMs));
    EXPECT_EQ(popups->popups, QList<FakeNotificationSystem::Popup>({{5, 31, 5000}}));

    // What the popup's presenter shows, the author's name arriving last.
    NotificationPresenter presenter;
    presenter.setChatId(Int64{5});
    // The chat's name is awaited before the message is set, so the presenter already knows its
    // chat when it puts the text together: the author "Ann", a colon and "Hello".
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.chatName() == QStringLiteral("Team"); }, kClientWaitMs));
    presenter.setMessageId(Int64{31});
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return presenter.messageText() == QStringLiteral("Ann: Hello"); }, kClientWaitMs))
        << presenter.messageText().toStdString();
}
