#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <optional>

// The system's online state: polled from the network interfaces, or forced
// by a test (the test servers live on 127.0.0.1, where a machine with only a
// loopback interface must count as online).
class NetworkStateMonitor : public QObject
{
    Q_OBJECT

public:
    using Probe = std::function<bool()>;

    // intervalMs <= 0: no polling, only recheck() asks the probe.
    explicit NetworkStateMonitor(Probe probe = &NetworkStateMonitor::hasConnectedInterface, int intervalMs = 5000,
                                 QObject* parent = nullptr);

    // Any thread.
    bool isOnline() const { return online_.load(); }

    // A forced state holds until cleared with std::nullopt; the probe decides
    // again from then on.
    void setForcedState(std::optional<bool> online);

    // An interface other than loopback that is up, running and has an address.
    static bool hasConnectedInterface();

public slots:
    void recheck();

signals:
    void onlineStateChanged(bool online);

private:
    void apply(bool online);

    Probe probe_;
    QTimer timer_;
    std::optional<bool> forced_;
    std::atomic<bool> online_{false};
};
