/*
 * Keeps one online flag, fed by a probe or by a forced value, and signals its changes. The timer,
 * setForcedState and outside callers all go through recheck, which picks the source and hands the
 * result to apply.
 */
#include "networkstatemonitor.h"

#include <QNetworkInterface>

NetworkStateMonitor::NetworkStateMonitor(Probe probe, int intervalMs, QObject* parent)
    : QObject(parent)
    , probe_(std::move(probe))
{
    // Sets the starting state without a signal; a missing probe counts as offline.
    online_ = probe_ && probe_();
    if (intervalMs > 0) {
        connect(&timer_, &QTimer::timeout, this, &NetworkStateMonitor::recheck);
        timer_.start(intervalMs);
    }
}

void NetworkStateMonitor::setForcedState(std::optional<bool> online)
{
    forced_ = online;
    recheck();
}

void NetworkStateMonitor::recheck()
{
    // Tests whether a value is present, not what it is, so a forced false also overrides the
    // probe.
    apply(forced_ ? *forced_ : (probe_ && probe_()));
}

void NetworkStateMonitor::apply(bool online)
{
    // The exchange returns the old value: online polled twice in a row signals once at most.
    if (online_.exchange(online) != online)
        emit onlineStateChanged(online);
}

bool NetworkStateMonitor::hasConnectedInterface()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        if (!iface.addressEntries().isEmpty())
            return true;
    }
    return false;
}
