#include "traypresenter.h"

#include "application.h"
#include "services/applinkservice.h"
#include "badgepainter.h"
#include "iuiclient.h"
#include "serviceregistry.h"
#include "services/coreservice.h"
#include "uichatrepository.h"
#include "uiserviceinterface.h"

#include <QAction>
#include <QLoggingCategory>
#include <QMenu>
#include <QPixmap>
#include <QUrl>

namespace {

Q_LOGGING_CATEGORY(lcTrayPresenter, "app.trayPresenter")

}  // namespace

TrayPresenter::TrayPresenter(QObject* parent)
    : ITrayPresenter(parent)
{
    buildMenu(false);
    makeConnection();
}

TrayPresenter::~TrayPresenter()
{
    trayIcon_.setContextMenu(nullptr);
    if (menu_)
        menu_->deleteLater();
}

void TrayPresenter::makeConnection()
{
    IUiClient* client = IUiClient::instance();
    const std::shared_ptr<CoreService> coreService = client ? client->coreService() : nullptr;
    if (!coreService) {
        qCCritical(lcTrayPresenter) << "makeConnection" << "Core service is not available!";
        return;
    }
    connect(coreService.get(), &CoreService::coreStarted, this, &TrayPresenter::onCoreStarted);
    connect(this, &TrayPresenter::iconPathChanged, this, &TrayPresenter::onIconPathChanged);
    connect(this, &TrayPresenter::toolTipChanged, this, &TrayPresenter::onToolTipChanged);
    connect(this, &TrayPresenter::restoreFromTray, this, &TrayPresenter::onRestoredFromTray);
    connect(&trayIcon_, &QSystemTrayIcon::activated, this, &TrayPresenter::onIconActivated);
}

void TrayPresenter::setIconPath(const QString& path)
{
    if (path == iconPath_)
        return;
    iconPath_ = path;
    emit iconPathChanged();
}

void TrayPresenter::setToolTip(const QString& toolTip)
{
    if (toolTip == toolTip_)
        return;
    toolTip_ = toolTip;
    emit toolTipChanged();
}

void TrayPresenter::setInTray(bool inTray)
{
    if (inTray == inTray_)
        return;
    inTray_ = inTray;
    emit inTrayChanged();
}

bool TrayPresenter::isTrayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayPresenter::buildMenu(bool inTray)
{
    if (!menu_)
        menu_ = new QMenu;
    menu_->clear();
    if (inTray) {
        QAction* open = menu_->addAction(Application::openActionText(), this, &TrayPresenter::restoreFromTray);
        open->setShortcut(QKeySequence());
    } else {
        QAction* minimize = menu_->addAction(tr("Minimize to tray"), this, &TrayPresenter::minimizeToTray);
        minimize->setShortcut(QKeySequence());
    }
    QAction* quit = menu_->addAction(Application::quitActionText(), this, &TrayPresenter::quitRequested);
    quit->setShortcut(QKeySequence());
    trayIcon_.setContextMenu(menu_);
}

void TrayPresenter::show()
{
    if (!isTrayAvailable() && !unavailableLogged_) {
        unavailableLogged_ = true;
        qCWarning(lcTrayPresenter) << "show" << "System tray is not available!";
    }
    trayIcon_.show();
}

void TrayPresenter::minimized()
{
    buildMenu(true);
    setInTray(true);
}

void TrayPresenter::restored()
{
    buildMenu(false);
    setInTray(false);
}

void TrayPresenter::onToolTipChanged()
{
    trayIcon_.setToolTip(toolTip_);
}

void TrayPresenter::onIconPathChanged()
{
    updateIcon(0);
}

void TrayPresenter::onTotalUnreadMessageCountChanged(int count)
{
    updateIcon(count);
}

void TrayPresenter::requestUnreadCount(const char* slotName)
{
    const auto chatRepository = ServiceRegistry::instance().get<UiChatRepository>();
    if (!chatRepository) {
        qCCritical(lcTrayPresenter) << slotName << "Chat repository is not available!";
        return;
    }
    chatRepository->requestTotalUnreadMessageCount();
}

void TrayPresenter::onCoreStarted()
{
    requestUnreadCount("onCoreStarted");
}

void TrayPresenter::onRestoredFromTray()
{
    requestUnreadCount("onRestoredFromTray");
}

void TrayPresenter::onIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (inTray_) {
        emit restoreFromTray();
        return;
    }
    IUiClient* client = IUiClient::instance();
    UiServiceInterface* uiService = client ? client->uiService() : nullptr;
    if (uiService && uiService->isMainWindowActive()) {
        emit minimizeToTray();
        return;
    }
    AppLinkService* linkService = client ? client->appLinkService() : nullptr;
    if (linkService && uiService) {
        emit linkService->resetMainView();
        uiService->activateWindow();
    }
}

void TrayPresenter::updateIcon(int count)
{
    // The path names a Qt resource: "icon:///qml/…/x.svg" gives ":/qml/…/x.svg".
    const QString resource = QLatin1Char(':') + QUrl(iconPath_).path(QUrl::FullyDecoded);
    QPixmap pixmap(resource);
    if (!pixmap.isNull()) {
        BadgePainter painter(&pixmap);
        painter.drawBadge(count);
    }
    trayIcon_.setIcon(QIcon(pixmap));
}
