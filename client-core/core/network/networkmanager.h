/*
 * Declares the manager that tracks whether a network is available and which interface is current.
 * The platform reports through the listener slots, holders through the tag slots, and the core
 * asks through the availability methods. The online state is atomic, so it can be read without the
 * lock that guards the interface records.
 */
#pragma once

#include "core/components/netifaceinfo.h"
#include "core/components/networklistenerinterface.h"
#include "core/network/networkmanagerinterface.h"

#include <QMultiMap>
#include <QRecursiveMutex>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

class CoreThread;

namespace CoreApi {
class PlatformInterface;
}

class NetworkManager : public NetworkManagerInterface,
                       public CoreApi::NetworkListenerInterface,
                       public std::enable_shared_from_this<NetworkManager>
{
    Q_OBJECT

public:
    NetworkManager(const std::shared_ptr<CoreThread>& thread, std::shared_ptr<CoreApi::PlatformInterface> platform);
    ~NetworkManager() override;

    void refreshNetworkStateAsync() override;
    bool isNetworkAvailable() const override { return !offline_.load(); }
    bool checkNetworkAvailable() override;
    bool canSwitchNetwork() const override;

    // While no connected default interface exists the platform is asked again
    // after this delay.
    void setRecheckDelayMs(int ms) { recheckDelayMs_ = ms; }

public slots:
    void networkOffline() override;
    void networkOnline() override;
    void networkConfigChanged(QList<NetIfaceInfo> configurations) override;

    void onNeedHoldCurrentNetwork(const QString& tag);
    void onCanSwitchCurrentNetwork(const QString& tag);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    void recheckNetwork();
    bool isKnown(const NetIfaceInfo& info) const;

    std::shared_ptr<CoreApi::PlatformInterface> platform_;
    // Starts offline, so an offline report that comes first emits no callbackNetworkDown.
    std::atomic<bool> offline_{true};
    QSet<QString> heldNetworkTags_;
    std::optional<NetIfaceInfo> currentNetwork_;
    // Recursive because networkConfigChanged() holds it while networkOffline() locks it again.
    mutable QRecursiveMutex lock_;
    QMultiMap<int, NetIfaceInfo> interfacesByBearer_;
    QMultiMap<int, NetIfaceInfo> interfacesById_;
    // Lets the first new connected default be adopted without a reconnect signal.
    bool firstChange_ = true;
    int recheckDelayMs_ = 100;
    QTimer recheckTimer_;
};
