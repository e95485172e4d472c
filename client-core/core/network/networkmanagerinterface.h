#pragma once

#include "core/components/corecomponent.h"

#include <QString>

// Tells the core whether the machine is online and when the network in use
// changed so that server connections must be made anew.
class NetworkManagerInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    virtual void refreshNetworkStateAsync() = 0;
    // Safe from any thread.
    virtual bool isNetworkAvailable() const = 0;
    virtual bool checkNetworkAvailable() = 0;
    virtual bool canSwitchNetwork() const = 0;

signals:
    // Emitted by holders (such as running calls) to keep or release the network.
    void sigNeedHoldCurrentNetwork(const QString& tag);
    void sigCanSwitchCurrentNetwork(const QString& tag);

    void callbackNetworkFree();
    void callbackNetworkDown();
    void callbackMustReconnect();
};
