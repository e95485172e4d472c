#pragma once

// The network manager with its answers set by the test, which emits its
// signals itself. Header-only: only tests that link the network library use it.

#include "core/network/networkmanagerinterface.h"

#include <atomic>

class FakeNetworkManager : public NetworkManagerInterface
{
public:
    FakeNetworkManager()
        : NetworkManagerInterface(false)
    {
    }

    void refreshNetworkStateAsync() override {}
    bool isNetworkAvailable() const override { return available.load(); }
    bool checkNetworkAvailable() override { return available.load(); }
    bool canSwitchNetwork() const override { return canSwitch.load(); }

    std::atomic<bool> available{true};
    std::atomic<bool> canSwitch{false};
};
