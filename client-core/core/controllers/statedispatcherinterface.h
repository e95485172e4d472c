#pragma once

#include "core/components/corecomponent.h"
#include "core/controllers/corestategeneratedinterface.h"
#include "core/cryptocontainer/containerfilestateinterface.h"

#include <memory>

namespace CoreApi {

// The holder of the core state flags: components switch flags through it and
// every real change is announced with a new snapshot.
class StateDispatcherInterface : public CoreComponent, public ContainerFileStateInterface
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    // Each setter reports whether the state changed.
    virtual bool setOnlineState(bool online) = 0;
    virtual bool setConnectingToFrontendState(bool connecting) = 0;
    virtual std::shared_ptr<CoreStateGeneratedInterface> currentState() const = 0;

signals:
    void callbackStateChanged(std::shared_ptr<CoreStateGeneratedInterface> state);
};

}  // namespace CoreApi
