/*
 * Turns the platform's lists of network interfaces into an online flag, a current interface and
 * signals that make the core drop or remake its connections. Pushed reports and recheckNetwork()
 * both end in networkConfigChanged(), which decides what has changed. A new connected default
 * passes through networkOffline() and networkOnline() before callbackMustReconnect goes out. The
 * tags of holders decide whether the network may be switched, and going offline drops them all.
 */
#include "core/network/networkmanager.h"

#include "core/components/corethread.h"
#include "core/components/platforminterface.h"
#include "core/components/postfunc.h"

#include <QLoggingCategory>
#include <QMutexLocker>

Q_LOGGING_CATEGORY(lcNetworkManager, "c.front.nt")

namespace {

// The identity of an interface; its connection state is not part of it.
bool sameInterface(const NetIfaceInfo& a, const NetIfaceInfo& b)
{
    return a.id == b.id && a.name == b.name && a.humanName == b.humanName;
}

}  // namespace

NetworkManager::NetworkManager(const std::shared_ptr<CoreThread>& thread,
                               std::shared_ptr<CoreApi::PlatformInterface> platform)
    : NetworkManagerInterface(true)
    , platform_(std::move(platform))
    , recheckTimer_(this)
{
    qRegisterMetaType<NetIfaceInfo>("NetIfaceInfo");
    qRegisterMetaType<QList<NetIfaceInfo>>("QList<NetIfaceInfo>");
    recheckTimer_.setSingleShot(true);
    connect(&recheckTimer_, &QTimer::timeout, this, &NetworkManager::recheckNetwork);
    // The timer is a child of this object and moves with it; otherwise it would stay on the
    // constructing thread.
    if (thread)
        moveToThread(thread.get());
}

NetworkManager::~NetworkManager() = default;

bool NetworkManager::doInitialize()
{
    connections_ << connect(this, &NetworkManagerInterface::sigNeedHoldCurrentNetwork, this,
                            &NetworkManager::onNeedHoldCurrentNetwork);
    connections_ << connect(this, &NetworkManagerInterface::sigCanSwitchCurrentNetwork, this,
                            &NetworkManager::onCanSwitchCurrentNetwork);
    // shared_from_this() needs an owning shared_ptr, which does not exist yet in the constructor,
    // so the listener is registered here.
    if (platform_)
        platform_->connectNetworkListener(shared_from_this());
    recheckNetwork();
    return NetworkManagerInterface::doInitialize();
}

void NetworkManager::doDeinitialize()
{
    recheckNetwork();
    // Stopped after the recheck, which may just have started it.
    recheckTimer_.stop();
    NetworkManagerInterface::doDeinitialize();
}

void NetworkManager::refreshNetworkStateAsync()
{
    postFunc(this, [this] { recheckNetwork(); }, "recheckNetwork");
}

bool NetworkManager::checkNetworkAvailable()
{
    recheckNetwork();
    return !offline_.load();
}

bool NetworkManager::canSwitchNetwork() const
{
    return offline_.load() || heldNetworkTags_.isEmpty();
}

void NetworkManager::networkOffline()
{
    // The exchange lets only the step from online to offline clear the records and emit; a
    // repeated offline report passes by.
    if (!offline_.exchange(true)) {
        {
            QMutexLocker lock(&lock_);
            currentNetwork_.reset();
            interfacesByBearer_.clear();
            interfacesById_.clear();
        }
        emit callbackNetworkDown();
    }
    if (!heldNetworkTags_.isEmpty()) {
        heldNetworkTags_.clear();
        emit callbackNetworkFree();
    }
}

void NetworkManager::networkOnline()
{
    offline_.store(false);
}

void NetworkManager::networkConfigChanged(QList<NetIfaceInfo> configurations)
{
    QMutexLocker lock(&lock_);
    if (configurations.isEmpty()) {
        // An empty list returns before the timer code, so it schedules no recheck.
        networkOffline();
        return;
    }

    interfacesByBearer_.clear();
    interfacesById_.clear();
    std::optional<NetIfaceInfo> defaultInterface;
    bool anyConnected = false;
    for (const NetIfaceInfo& info : configurations) {
        interfacesByBearer_.insert(info.bearer, info);
        interfacesById_.insert(info.id, info);
        if (info.isDefault)
            defaultInterface = info;
        anyConnected = anyConnected || info.bearer == 2;
    }
    if (anyConnected)
        networkOnline();
    else
        networkOffline();

    if (currentNetwork_ && !isKnown(*currentNetwork_))
        currentNetwork_.reset();

    const bool connectedDefault = defaultInterface && defaultInterface->bearer == 2;
    bool changeHandled = false;
    if (connectedDefault) {
        const bool same = currentNetwork_ && sameInterface(*currentNetwork_, *defaultInterface);
        if (!same) {
            changeHandled = true;
            if (firstChange_) {
                firstChange_ = false;
            } else {
                qCDebug(lcNetworkManager).noquote()
                    << objectName() << "networkConfigChanged"
                    << "\nDefault Iface: " << defaultInterface->name
                    << "\nCurrent Iface: " << (currentNetwork_ ? currentNetwork_->name : QStringLiteral("NULL"));
                // The flag is already online here, so this emits callbackNetworkDown and frees
                // held tags ahead of the reconnect signal.
                networkOffline();
                networkOnline();
                emit callbackMustReconnect();
            }
        }
    } else {
        // Each report without a connected default restarts the single-shot timer, which keeps the
        // platform polled until a default is connected or the list is empty.
        recheckTimer_.start(recheckDelayMs_);
    }

    // A default that is still connecting does not displace a known current interface. With A
    // current and still connected, a report naming unconnected B as default leaves A in place;
    // once B connects, it differs from A and triggers the reconnect.
    if (changeHandled || !currentNetwork_ || (defaultInterface && sameInterface(*currentNetwork_, *defaultInterface)))
        currentNetwork_ = defaultInterface;
}

void NetworkManager::onNeedHoldCurrentNetwork(const QString& tag)
{
    heldNetworkTags_.insert(tag);
}

void NetworkManager::onCanSwitchCurrentNetwork(const QString& tag)
{
    // Tags form a set, so one release undoes any number of holds under the same tag.
    heldNetworkTags_.remove(tag);
    if (heldNetworkTags_.isEmpty())
        emit callbackNetworkFree();
}

void NetworkManager::recheckNetwork()
{
    if (platform_)
        networkConfigChanged(platform_->networkConfigurations());
}

bool NetworkManager::isKnown(const NetIfaceInfo& info) const
{
    // Several interfaces may share an id. QMultiMap keeps equal keys adjacent, so the walk can end
    // at the first other id.
    for (auto it = interfacesById_.constFind(info.id); it != interfacesById_.cend() && it.key() == info.id; ++it) {
        if (sameInterface(it.value(), info))
            return true;
    }
    return false;
}
