#pragma once

#include "core/controllers/statesgeneratedinterface.h"

#include <memory>

class CoreThread;

namespace CoreApi {

class StateDispatcherInterface;

// The desktop's face of the state dispatcher. Like the dispatcher it serves
// calls at any time, initialised or not.
class StateDispatcherController : public StatesGeneratedInterface
{
    Q_OBJECT

public:
    StateDispatcherController(const std::shared_ptr<CoreThread>& thread,
                              std::shared_ptr<StateDispatcherInterface> stateDispatcher);

    std::shared_ptr<CoreStateGeneratedInterface> currentState() const override;

public slots:
    void setToneIsPlayingState(bool isRingOrBeepIsPlaying) override;
    void setRingPushRecievedState(bool isRingPushRecieved) override;

private:
    std::shared_ptr<StateDispatcherInterface> stateDispatcher_;
};

}  // namespace CoreApi
