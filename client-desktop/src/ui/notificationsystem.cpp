/*
 * Shows message popups, each a QQuickView with its own engine, and keeps the open ones in popups_,
 * oldest first. showNotification checks the settings and the main window, makes room, has
 * createPopup load the view, then stacks and shows it. A popup that gets hidden comes back through
 * onPopupHidden, which removes it and closes the gap. Margins and spacing come from the QML root
 * of the popup loaded last and are shared by all positions. Code that takes popups down itself
 * first empties the list or takes the view out of it, so that handler has nothing left to restack.
 */
#include "notificationsystem.h"

#include "applicationsettings.h"
#include "int64.h"
#include "itraypresenter.h"
#include "iuiclient.h"
#include "notificationsound.h"
#include "asyncimageprovider.h"
#include "qmlresources.h"
#include "uiservice_qml.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

// Q_INIT_RESOURCE must be used outside any namespace; referencing the bundle
// keeps it in the link of a static library.
static void initNotificationPopupResource()
{
    Q_INIT_RESOURCE(notifications);
}

namespace {

Q_LOGGING_CATEGORY(lcNotifications, "app.notifications")

const QString kPopupImportPath = QStringLiteral("qrc:/qml/imports");
const QString kPopupImageProviderId = QStringLiteral("zorvek");

ApplicationSettings* notificationSettings()
{
    IUiClient* client = IUiClient::instance();
    return client ? client->applicationSettings() : nullptr;
}

UiService_QML* clientUiService()
{
    IUiClient* client = IUiClient::instance();
    // The cast gives null when the UI service is of another class, and callers treat that like
    // having no service.
    return client ? qobject_cast<UiService_QML*>(client->uiService()) : nullptr;
}

bool mainWindowInTray()
{
    UiService_QML* service = clientUiService();
    ITrayPresenter* tray = service ? service->trayPresenter() : nullptr;
    return tray && tray->inTray();
}

bool isBottomPlacement(ApplicationSettings::NotificationPlacement placement)
{
    return placement == ApplicationSettings::BottomLeft || placement == ApplicationSettings::BottomRight;
}

ApplicationSettings::NotificationPlacement currentPlacement()
{
    const ApplicationSettings* settings = notificationSettings();
    // Without settings the popups go to the bottom right corner.
    return settings ? settings->notificationPlacement() : ApplicationSettings::BottomRight;
}

}  // namespace

NotificationSystem::NotificationSystem(QObject* parent)
    : NotificationSystem(Options(), parent)
{
}

NotificationSystem::NotificationSystem(Options options, QObject* parent)
    : INotificationSystem(parent)
    , options_(std::move(options))
{
    // The resources must be in place before a popup is loaded, since its default URL and import
    // path are qrc paths.
    initNotificationPopupResource();
    registerQmlResources();
}

NotificationSystem::~NotificationSystem()
{
    // At once: the system goes at the program's end too, when no event loop
    // turns any more to delete a popup later.
    const QList<QQuickView*> popups = std::exchange(popups_, {});
    for (QQuickView* view : popups) {
        // Deleting a visible window hides it, and without this its signal would call onPopupHidden
        // on a view being destroyed.
        view->disconnect(this);
        delete view;
    }
}

void NotificationSystem::setNetworkAccessManagerFactory(QQmlNetworkAccessManagerFactory* factory)
{
    // Not owned, and used only for popups created after this call.
    factory_ = factory;
}

void NotificationSystem::setApplicationWindow(QWindow* window)
{
    // Held in a QPointer, so it turns null by itself when the window is destroyed; the primary
    // screen is used from then on.
    applicationWindow_ = window;
}

void NotificationSystem::showNotification(qlonglong chatId, qlonglong messageId)
{
    showNotification(chatId, messageId, kDefaultTtlMsecs);
}

void NotificationSystem::showNotification(qlonglong chatId, qlonglong messageId, int ttlMsecs)
{
    const ApplicationSettings* settings = notificationSettings();
    if (!settings)
        return;
    // Turning popups off does not turn the sound off: it has its own setting.
    if (!settings->showNotifications()) {
        if (settings->playNotificationSound())
            playSound();
        return;
    }
    // A user already in the main window gets neither popup nor sound.
    if (applicationWindow_ && applicationWindow_->isActive())
        return;

    // With a limit of 3 and three popups open, the oldest makes way for the fourth. The check for
    // an empty list matters for a limit of 0, where takeFirst would have nothing to take.
    if (!popups_.isEmpty() && popups_.size() >= settings->notificationCount()) {
        // Taken out of the list before hiding: hide calls onPopupHidden directly, which then finds
        // no entry and skips a needless restack.
        QQuickView* oldest = popups_.takeFirst();
        oldest->hide();
        oldest->deleteLater();
    }

    QVariantMap properties;
    properties.insert(QStringLiteral("chatId"), QVariant::fromValue(Int64(chatId)));
    properties.insert(QStringLiteral("messageId"), QVariant::fromValue(Int64(messageId)));
    properties.insert(QStringLiteral("ttlMsec"), ttlMsecs);
    QQuickView* view = createPopup(properties);
    if (!view)
        return;

    popups_.append(view);
    restackPopups();
    if (settings->playNotificationSound())
        playSound();
    // Shown last, so the popup first appears at its final place in the stack.
    view->show();
}

QQuickView* NotificationSystem::createPopup(const QVariantMap& initialProperties)
{
    auto* view = new QQuickView;
    QQmlEngine* engine = view->engine();
    // Import path, image provider, network factory and initial properties all have to be set
    // before setSource, which loads the QML and uses them. The engine takes ownership of the
    // provider but not of the factory.
    engine->addImportPath(kPopupImportPath);
    // Stands in for the asynchronous provider until it is part of the program.
    engine->addImageProvider(kPopupImageProviderId, new AsyncImageProvider);
    if (factory_)
        engine->setNetworkAccessManagerFactory(factory_);
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    if (mainWindowInTray())
        view->setFlags(Qt::Tool | Qt::FramelessWindowHint);
    else
        view->setFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    view->setColor(Qt::transparent);
    view->setInitialProperties(initialProperties);
    view->setSource(options_.popupUrl);

    QQuickItem* root = view->rootObject();
    if (!root) {
        qCCritical(lcNotifications) << "NotificationSystem failed to load NotificationPopup.qml!";
        delete view;
        return nullptr;
    }
    // Read before popupPosition is called below, which uses the margins. A property the root lacks
    // counts as 0.
    marginX_ = root->property("marginX").toInt();
    marginY_ = root->property("marginY").toInt();
    spacing_ = root->property("spacing").toInt();
    // The root's signals are declared in QML and have no C++ member to point to, hence the string
    // form. A close request closes the view, which hides it and so leads to onPopupHidden.
    connect(root, SIGNAL(clicked()), this, SLOT(onClicked()));
    connect(root, SIGNAL(closeRequested()), view, SLOT(close()));

    view->setPosition(popupPosition(view->size()));
    connect(
        view, &QWindow::visibilityChanged, this,
        [this, view](QWindow::Visibility visibility) {
            if (visibility == QWindow::Hidden)
                onPopupHidden(view);
        },
        Qt::DirectConnection);
    return view;
}

void NotificationSystem::onPopupHidden(QQuickView* view)
{
    // This runs inside the view's own signal, so the view must not be deleted until control is
    // back in the event loop.
    view->deleteLater();
    if (popups_.removeAll(view) > 0)
        restackPopups();
}

QPoint NotificationSystem::popupPosition(const QSize& size) const
{
    QScreen* screen = applicationWindow_ ? applicationWindow_->screen() : QGuiApplication::primaryScreen();
    QRect area;
    // The supplied function can be handed a null screen when there is no primary screen.
    if (options_.availableGeometry)
        area = options_.availableGeometry(screen);
    else if (screen)
        area = screen->availableGeometry();

    const ApplicationSettings::NotificationPlacement placement = currentPlacement();
    const bool right =
        placement == ApplicationSettings::TopRight || placement == ApplicationSettings::BottomRight;
    // Left plus width is used because QRect::right() is one less. In an area of 1920x1040 at the
    // origin, a 300x100 popup with margins of 10 lands bottom right at 1610, 930.
    const int x = right ? area.left() + area.width() - size.width() - marginX_ : area.left() + marginX_;
    const int y = isBottomPlacement(placement) ? area.top() + area.height() - size.height() - marginY_
                                               : area.top() + marginY_;
    return QPoint(x, y);
}

void NotificationSystem::restackPopups()
{
    if (popups_.isEmpty())
        return;
    // Every step uses the oldest popup's height.
    const QSize size = popups_.first()->size();
    const int step = size.height() + spacing_;
    const bool bottom = isBottomPlacement(currentPlacement());
    QPoint point = popupPosition(size);
    // The oldest popup sits at the corner and newer ones move away from it: with height 100 and
    // spacing 8, a bottom stack starting at 930 goes on at 822 and 714.
    for (QQuickView* view : qAsConst(popups_)) {
        view->setPosition(point);
        point.ry() += bottom ? -step : step;
    }
}

void NotificationSystem::playSound()
{
    if (!sound_) {
        // Made on first use and kept. If the supplied function gives null, the next sound tries
        // again.
        sound_ = options_.makeSound ? options_.makeSound(this) : new MediaPlayerNotificationSound(this);
        if (!sound_)
            return;
    }
    // A sound still playing is neither restarted nor doubled.
    if (sound_->isStopped())
        sound_->play();
}

void NotificationSystem::onClicked()
{
    IUiClient* client = IUiClient::instance();
    if (UiServiceInterface* service = client ? client->uiService() : nullptr)
        service->activateWindow();
}

void NotificationSystem::closeAllNotifications()
{
    // The list is emptied and the views disconnected first, so closing them one by one neither
    // changes the list being walked nor restacks the rest.
    const QList<QQuickView*> popups = std::exchange(popups_, {});
    for (QQuickView* view : popups) {
        view->disconnect(this);
        view->close();
        view->deleteLater();
    }
}
