/*
 * Adds the device's description and network state to the desktop base. A NetworkStateMonitor
 * supplies the state; its changes pass through onNetworkConfigManagerOnlineStateChanged and leave
 * as networkOnline or networkOffline, to which connectNetworkListener attaches listeners.
 */
#include "platforminterfacewindows.h"

#include "core/components/networklistenerinterface.h"
#include "core/utils/dcheckmessage.h"

#include <QLoggingCategory>
#include <QSysInfo>

Q_LOGGING_CATEGORY(lcPlatform, "app.platform")

PlatformInterfaceWindows::PlatformInterfaceWindows(const LinuxSystemInfo& systemInfo,
                                                   std::unique_ptr<NetworkStateMonitor> monitor)
    : osDescription(systemInfo.osDescription())
    , monitor_(monitor ? std::move(monitor) : std::make_unique<NetworkStateMonitor>())
{
    // The base constructor has already computed a profile id without the device; this call
    // replaces it.
    setDeviceId(systemInfo.machineId());
    qCDebug(lcPlatform) << "Kernel version" << QSysInfo::kernelVersion();
    qCDebug(lcPlatform) << osDescription;
    connect(monitor_.get(), &NetworkStateMonitor::onlineStateChanged, this,
            &PlatformInterfaceWindows::onNetworkConfigManagerOnlineStateChanged);
}

PlatformInterfaceWindows::~PlatformInterfaceWindows() = default;

QString PlatformInterfaceWindows::deviceName() { return osDescription; }
QString PlatformInterfaceWindows::deviceDescription() { return osDescription; }
bool PlatformInterfaceWindows::isOnline() { return monitor_->isOnline(); }

void PlatformInterfaceWindows::connectNetworkListener(std::shared_ptr<CoreApi::NetworkListenerInterface> listener)
{
    // The interface itself is no QObject, so the cast finds the object behind it; a null listener
    // ends in null as well.
    auto* object = dynamic_cast<QObject*>(listener.get());
    DCHECK(object) << "connectNetworkListener: the listener is not a QObject";
    if (!object)
        return;
    // By name: the listener declares these as slots; automatic connections run
    // them on the listener's thread.
    connect(this, SIGNAL(networkOffline()), object, SLOT(networkOffline()));
    // The connections don't keep the listener alive: Qt drops them when the object is destroyed.
    // The current state isn't sent on connecting, only later changes.
    connect(this, SIGNAL(networkOnline()), object, SLOT(networkOnline()));
}

QList<NetIfaceInfo> PlatformInterfaceWindows::networkConfigurations()
{
    // Real interfaces aren't listed: a single default entry stands for them, and only its bearer
    // varies, 2 when online and 0 when offline.
    NetIfaceInfo info;
    info.id = 1;
    info.bearer = isOnline() ? 2 : 0;
    info.isDefault = true;
    return {info};
}

void PlatformInterfaceWindows::onNetworkConfigManagerOnlineStateChanged(bool online)
{
    qCDebug(lcPlatform) << "onNetworkConfigManagerOnlineStateChanged" << online;
    if (online)
        emit networkOnline();
    else
        emit networkOffline();
}
