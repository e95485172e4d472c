#pragma once

#include "core/components/corecomponent.h"
#include "core/controllers/corestategeneratedinterface.h"

#include <memory>

namespace CoreApi {

// The core state as the desktop side sees it: the current snapshot, every
// change, and the two flags that only the desktop knows about.
class StatesGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    virtual std::shared_ptr<CoreStateGeneratedInterface> currentState() const = 0;

public slots:
    virtual void setToneIsPlayingState(bool isRingOrBeepIsPlaying) = 0;
    virtual void setRingPushRecievedState(bool isRingPushRecieved) = 0;

signals:
    void callbackStateChanged(std::shared_ptr<CoreStateGeneratedInterface> currentState);
};

}  // namespace CoreApi
