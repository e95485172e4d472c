#include "uiservice_qml.h"

#include "appaccessmanager.h"
#include "application.h"
#include "applicationsettings.h"
#include "asyncimageprovider.h"
#include "design.h"
#include "exposecoalescer.h"
#include "globalconstants.h"
#include "imageprovider.h"
#include "imageviewerprovider.h"
#include "inotificationsystem.h"
#include "itraypresenter.h"
#include "notificationsystem.h"
#include "iuiclient.h"
#include "qmlresources.h"
#include "serviceregistry.h"
#include "shellresources.h"
#include "traypresenter.h"
#include "uichatrepository.h"
#include "uimessagerepository.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QOperatingSystemVersion>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QResource>
#include <QTranslator>
#include <QUrlQuery>
#include <QWindow>

// Q_INIT_RESOURCE must be used outside any namespace. Referencing the bundle
// keeps its object, and with it the face, in the link of a static library.
static void initRoundedFontResource()
{
    Q_INIT_RESOURCE(roundedfont);
}

namespace {

Q_LOGGING_CATEGORY(lcUiService, "app.uiService")

const QString kStyleDirectory = QStringLiteral(":/qml/imports/com/desktop/controls");
const QString kImportPath = QStringLiteral("qrc:/qml/imports");
const QString kNavigationProperty = QStringLiteral("globalNavigation");
const QString kImageScheme = QStringLiteral("image");
const QString kImageProviderId = QStringLiteral("provider");
const QString kAsyncImageProviderId = QStringLiteral("zorvek");
const QString kImageViewerProviderId = QStringLiteral("ImageViewerProvider");
constexpr int kMessagePopupLifetimeMsecs = 5000;

// Keeps "qt.qml.connections.warning=false" in force whatever rules the core
// sets later: the rules are applied by the filter this one wraps.
QLoggingCategory::CategoryFilter ruleFilterBeforeUi = nullptr;

void silenceQmlConnectionWarnings(QLoggingCategory* category)
{
    if (ruleFilterBeforeUi)
        ruleFilterBeforeUi(category);
    if (qstrcmp(category->categoryName(), "qt.qml.connections") == 0)
        category->setEnabled(QtWarningMsg, false);
}

void addQmlConnectionsRule()
{
    static const bool added = [] {
        // The default filter first, so that the rules apply in the meantime.
        ruleFilterBeforeUi = QLoggingCategory::installFilter(nullptr);
        QLoggingCategory::installFilter(silenceQmlConnectionWarnings);
        return true;
    }();
    Q_UNUSED(added)
}

ApplicationSettings* clientSettings()
{
    IUiClient* client = IUiClient::instance();
    return client ? client->applicationSettings() : nullptr;
}

bool fontsWanted()
{
#ifdef Q_OS_WIN
    return QOperatingSystemVersion::current() >= QOperatingSystemVersion::Windows10;
#else
    return true;
#endif
}

}  // namespace

UiService_QML::NamFactory::NamFactory(std::function<QNetworkAccessManager*(Design*, QObject*)> makeAccessManager)
    : makeAccessManager_(std::move(makeAccessManager))
{
}

QNetworkAccessManager* UiService_QML::NamFactory::create(QObject* parent)
{
    Design* design = design_.load();
    if (!design)
        qCCritical(lcUiService) << Q_FUNC_INFO << "Design not available at the time of QNAM request";
    return makeAccessManager_ ? makeAccessManager_(design, parent) : new QNetworkAccessManager(parent);
}

UiService_QML::Parts UiService_QML::programParts()
{
    Parts parts;
    parts.makeNotificationSystem = [](QObject* parent) { return new NotificationSystem(parent); };
    parts.makeTrayPresenter = [](QObject* parent) { return new TrayPresenter(parent); };
    parts.makeAccessManager = [](Design* design, QObject* parent) { return new AppAccessManager(design, parent); };
    parts.systemLocale = [] { return QLocale::system(); };
    parts.currentMSecsSinceEpoch = [] { return QDateTime::currentMSecsSinceEpoch(); };
    parts.translationsDirectory = QStringLiteral(":/i18n");
    parts.mainQmlUrl = QUrl(QStringLiteral("qrc:/qml/application.qml"));
    return parts;
}

UiService_QML::UiService_QML(QObject* parent)
    : UiService_QML(programParts(), parent)
{
}

UiService_QML::UiService_QML(Parts parts, QObject* parent)
    : UiServiceInterface(parent)
    , parts_(std::move(parts))
    , namFactory_(std::make_unique<NamFactory>(parts_.makeAccessManager))
{
    initRoundedFontResource();
}

UiService_QML::~UiService_QML()
{
    notificationSystem_.reset();
    // Before the navigation object, which the engine's root context names.
    delete engine_;
    engine_ = nullptr;
}

void UiService_QML::start()
{
    // The catalogues of initLocale and every QML file come from these.
    registerQmlResources();
    registerShellResources();
    if (parts_.makeNotificationSystem) {
        if (INotificationSystem* system = parts_.makeNotificationSystem(this)) {
            notificationSystem_.reset(system);
            system->setNetworkAccessManagerFactory(namFactory_.get());
        }
    }
    lastUserActionTime_ = 0;
    initLocale();

    design_ = new Design(this);
    namFactory_->setDesign(design_);

    if (parts_.makeTrayPresenter) {
        trayPresenter_ = parts_.makeTrayPresenter(this);
        if (trayPresenter_)
            connect(trayPresenter_, &ITrayPresenter::quitRequested, qApp, &QCoreApplication::quit);
    }

    if (ApplicationSettings* settings = clientSettings()) {
        design_->setTheme(settings->theme());
        connect(design_, &Design::themeChanged, settings, &ApplicationSettings::setTheme);
        connect(settings, &ApplicationSettings::themeChanged, design_, &Design::setTheme);
    }

    // Once for the process, as the type registrations: a second start (a
    // restart) finds the style set, and setting it again after QML has
    // loaded only draws Qt's complaint.
    static const bool styled = [] {
        QQuickStyle::setStyle(kStyleDirectory);
        return true;
    }();
    Q_UNUSED(styled)
    if (fontsWanted())
        loadFonts();
    registerQmlTypes();

    engine_ = new QQmlApplicationEngine(this);
    connect(engine_, &QQmlEngine::quit, qApp, &QCoreApplication::quit);
    setupEngine(*engine_);
    addQmlConnectionsRule();
    makeConnection();
    loadUi();
    onUiLoaded();
}

void UiService_QML::stop()
{
    notificationSystem_.reset();
    delete engine_;
    engine_ = nullptr;
    mainWindow_ = nullptr;
    // A late request then takes the path without a design, not a dangling one.
    namFactory_->setDesign(nullptr);
    delete design_;
    design_ = nullptr;
}

void UiService_QML::initLocale()
{
    QLocale locale = parts_.systemLocale ? parts_.systemLocale() : QLocale::system();
    const QString directory = parts_.translationsDirectory;
    {
        QTranslator probe;
        if (!probe.load(directory + QStringLiteral("/client-desktop_") + locale.name()))
            locale = GlobalConstants::kDefaultLocale;
    }
    QLocale::setDefault(locale);

    QCoreApplication* application = QCoreApplication::instance();
    const QStringList catalogues{QStringLiteral("client-desktop"), QStringLiteral("_base"), QStringLiteral("zorvek")};
    for (const QString& name : catalogues) {
        auto* translator = new QTranslator(application);
        if (!translator->load(locale, name, QStringLiteral("_"), directory)) {
            qCWarning(lcUiService) << "initLocale" << "Unable to load" << name << "translation!";
            delete translator;
            continue;
        }
        if (translator->isEmpty()) {
            qCDebug(lcUiService) << "initLocale" << "Skip empty translation" << translator->filePath();
            delete translator;
            continue;
        }
        if (!QCoreApplication::installTranslator(translator))
            qCWarning(lcUiService) << "initLocale" << "Unable to install" << translator->filePath() << "translation!";
    }

    auto* qtTranslator = new QTranslator(application);
    qtTranslator->load(QStringLiteral("qt_") + locale.name(), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    QCoreApplication::installTranslator(qtTranslator);
}

void UiService_QML::loadFonts()
{
    const QDir directory(GlobalConstants::kFontDirectory);
    for (const QString& pattern : {QStringLiteral("*.ttf"), QStringLiteral("*.otf")}) {
        const QFileInfoList files = directory.entryInfoList({pattern}, QDir::Files, QDir::Unsorted);
        for (const QFileInfo& file : files) {
            // A face added by its resource path is read into a copy, and each
            // face opened from it reads another; the stored bytes of an
            // uncompressed resource serve both without any copy.
            const QResource resource(file.absoluteFilePath());
            if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data())
                QFontDatabase::addApplicationFontFromData(
                    QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), int(resource.size())));
            else
                QFontDatabase::addApplicationFont(file.absoluteFilePath());
        }
    }
    // Emoji come from the colour font before any other: a system face with
    // monochrome emoji would otherwise take them first, and a modifier (skin
    // tone, flag letters) that falls to another face splits its sequence.
    QFont::insertSubstitution(QStringLiteral("Lato"), QStringLiteral("Noto Color Emoji"));
    QGuiApplication::setFont(QFont(QStringLiteral("Lato"), -1, -1, false));
}

void UiService_QML::setupEngine(QQmlEngine& engine)
{
    engine.setNetworkAccessManagerFactory(namFactory_.get());
    // The ids are what the QML's image URLs name.
    engine.addImageProvider(kImageProviderId, new ImageProvider);
    engine.addImageProvider(kAsyncImageProviderId, new AsyncImageProvider);
    engine.addImageProvider(kImageViewerProviderId, new ImageViewerProvider);
    engine.rootContext()->setContextProperty(kNavigationProperty, &navigation_);
    engine.addImportPath(kImportPath);
}

void UiService_QML::makeConnection()
{
    const auto chatRepository = ServiceRegistry::instance().get<UiChatRepository>();
    if (!chatRepository) {
        qCCritical(lcUiService) << "makeConnection" << "Chat repository is not available!";
        return;
    }
    // The count comes from a core thread too: automatic connections queue it.
    connect(chatRepository.get(), &UiChatRepository::totalUnreadMessageCountChanged, this,
            &UiService_QML::onTotalUnreadMessageCountChanged, Qt::UniqueConnection);
    if (const auto messageRepository = ServiceRegistry::instance().get<UiMessageRepository>())
        connect(messageRepository.get(), &UiMessageRepository::messageAdded, this, &UiService_QML::onMessageAdded,
                Qt::UniqueConnection);
}

void UiService_QML::onTotalUnreadMessageCountChanged(int count)
{
    if (trayPresenter_)
        trayPresenter_->onTotalUnreadMessageCountChanged(count);
    if (qobject_cast<Application*>(QCoreApplication::instance()))
        Application::setBadgeCount(count);
}

void UiService_QML::onMessageAdded(qint64 chatId, qint64 messageId)
{
    const auto messageRepository = ServiceRegistry::instance().get<UiMessageRepository>();
    if (!messageRepository)
        return;
    const auto message = messageRepository->cachedMessage(messageId);
    if (!message || !message->incoming)
        return;
    if (trayPresenter_ && trayPresenter_->inTray()) {
        const ApplicationSettings* settings = clientSettings();
        if (settings && !settings->showNotificationInTray())
            return;
    }
    const auto chatRepository = ServiceRegistry::instance().get<UiChatRepository>();
    if (!chatRepository)
        return;
    const auto muted = chatRepository->isChatMuted(chatId);
    if (!muted)
        return;
    if (!*muted || message->mentioned)
        showNotification(chatId, messageId, kMessagePopupLifetimeMsecs);
}

void UiService_QML::loadUi()
{
    if (!engine_)
        return;
    engine_->load(parts_.mainQmlUrl);
    const QList<QObject*> roots = engine_->rootObjects();
    if (roots.isEmpty())
        return;
    mainWindow_ = qobject_cast<QWindow*>(roots.first());
    if (notificationSystem_)
        notificationSystem_->setApplicationWindow(mainWindow_);
    if (mainWindow_)
        mainWindow_->installEventFilter(this);
    if (auto* quickWindow = qobject_cast<QQuickWindow*>(mainWindow_))
        new ExposeCoalescer(quickWindow);
}

bool UiService_QML::eventFilter(QObject* watched, QEvent* event)
{
    if (!mainWindow_ || watched != mainWindow_)
        return false;
    switch (event->type()) {
    // Reading by the wheel or a touchpad, a click without a move and a touch
    // are the user's actions as much as a move or a key.
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate: {
        const qint64 now =
            parts_.currentMSecsSinceEpoch ? parts_.currentMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
        if (now != lastUserActionTime_) {
            lastUserActionTime_ = now;
            emit userLastActionTimeChanged(now);
        }
        break;
    }
    case QEvent::FocusOut:
        emit userFocusLost();
        break;
    default:
        break;
    }
    return false;
}

void UiService_QML::activateWindow()
{
    if (!mainWindow_)
        return;
    const Qt::WindowStates states = mainWindow_->windowStates() & ~Qt::WindowMinimized;
    mainWindow_->setWindowStates(states);
    if (states & Qt::WindowMaximized)
        mainWindow_->showMaximized();
    else
        mainWindow_->showNormal();
    mainWindow_->raise();
    mainWindow_->requestActivate();
}

int UiService_QML::onUiLoaded()
{
    return 0;
}

void UiService_QML::showSplash()
{
    navigation_.setDestination(Navigation::Splash);
}

void UiService_QML::showOnboarding()
{
    navigation_.setDestination(Navigation::Onboarding);
}

void UiService_QML::showRegistrationWizard()
{
    navigation_.setDestination(Navigation::RegistrationWizard);
}

void UiService_QML::showOpenContainer()
{
    navigation_.setDestination(Navigation::OpenContainer);
}

void UiService_QML::showThisSessionDestroyed()
{
    navigation_.setDestination(Navigation::ThisSessionDestroyed);
}

void UiService_QML::showNeedRecreateContainer()
{
    navigation_.setDestination(Navigation::NeedRecreateContainer);
}

void UiService_QML::showImportData()
{
    navigation_.setDestination(Navigation::ImportData);
}

void UiService_QML::showMainWindow()
{
    navigation_.setDestination(Navigation::MainWindow);
}

void UiService_QML::showUpdate()
{
    navigation_.setDestination(Navigation::Update);
}

void UiService_QML::alert(const QString& text, int)
{
    qCDebug(lcUiService) << "ALERT! " << text;
}

void UiService_QML::showNotification(qint64 chatId, qint64 messageId, int lifetimeMsecs)
{
    if (notificationSystem_)
        notificationSystem_->showNotification(chatId, messageId, lifetimeMsecs);
}

void UiService_QML::closeAllNotifications()
{
    if (notificationSystem_)
        notificationSystem_->closeAllNotifications();
}

QUrl UiService_QML::makeImageUrl(const QString& kind, Int64 id)
{
    const qint64 now =
        parts_.currentMSecsSinceEpoch ? parts_.currentMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("unique"), QString::number(now));
    query.addQueryItem(QStringLiteral("id"), QString::number(id.value));
    QUrl url;
    url.setScheme(kImageScheme);
    url.setHost(kAsyncImageProviderId);
    url.setPath(QLatin1Char('/') + kind);
    url.setQuery(query);
    return url;
}

QUrl UiService_QML::makeThumbnailUrl(Int64 id, bool fromThumbnailProvider)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), QString::number(id.value));
    QUrl url;
    url.setScheme(kImageScheme);
    url.setHost(fromThumbnailProvider ? kImageProviderId : kAsyncImageProviderId);
    url.setPath(QStringLiteral("/thumbnail"));
    url.setQuery(query);
    return url;
}

QQmlImageProviderBase* UiService_QML::imageViewerProvider()
{
    return engine_ ? engine_->imageProvider(kImageViewerProviderId) : nullptr;
}

QWindow* UiService_QML::mainWindow()
{
    return mainWindow_;
}

qint64 UiService_QML::lastUserActionTime()
{
    return lastUserActionTime_;
}
