#pragma once

#include "linuxsysteminfo.h"
#include "networkstatemonitor.h"
#include "platforminterfacedesktop.h"

#include <memory>

// The desktop platform of this build: the machine identity comes from the
// Linux system files in place of the Windows registry, the online state from
// NetworkStateMonitor in place of the network configuration manager.
class PlatformInterfaceWindows : public PlatformInterfaceDesktop
{
    Q_OBJECT

public:
    explicit PlatformInterfaceWindows(const LinuxSystemInfo& systemInfo = LinuxSystemInfo(),
                                      std::unique_ptr<NetworkStateMonitor> monitor = nullptr);
    ~PlatformInterfaceWindows() override;

    QString deviceName() override;
    QString deviceDescription() override;
    bool isOnline() override;
    void connectNetworkListener(std::shared_ptr<CoreApi::NetworkListenerInterface> listener) override;
    QList<NetIfaceInfo> networkConfigurations() override;

    // Tests force the online state through it.
    NetworkStateMonitor& networkStateMonitor() { return *monitor_; }

signals:
    void networkOffline();
    void networkOnline();
    // Declared for listeners that connect to it; never emitted here.
    void networkConfigChanged(int bearerType, QString name);

public slots:
    void onNetworkConfigManagerOnlineStateChanged(bool online);

private:
    const QString osDescription;
    std::unique_ptr<NetworkStateMonitor> monitor_;
};
