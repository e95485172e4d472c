/*
 * Offers the dispatcher's state to the desktop: changes leave through a forwarded signal, while
 * reads and the two setters go straight to the dispatcher on the caller's thread. Without a
 * dispatcher, reads give null and the setters do nothing.
 */
#include "core/controllers/statedispatchercontroller.h"

#include "core/components/corethread.h"
#include "core/controllers/statedispatcherinterface.h"

namespace CoreApi {

StateDispatcherController::StateDispatcherController(const std::shared_ptr<CoreThread>& thread,
                                                     std::shared_ptr<StateDispatcherInterface> stateDispatcher)
    : StatesGeneratedInterface(false)
    , stateDispatcher_(std::move(stateDispatcher))
{
    if (thread)
        moveToThread(thread.get());
    // Made for the controller's whole life, not per initialisation: the
    // desktop hears of changes from the moment the controller exists.
    if (stateDispatcher_) {
        // Signal to signal, with Qt's automatic connection: a change made on a thread other than
        // the controller's is queued and re-emitted on the controller's thread, so it can arrive
        // after the setter has returned.
        connect(stateDispatcher_.get(), &StateDispatcherInterface::callbackStateChanged, this,
                &StatesGeneratedInterface::callbackStateChanged);
    }
}

std::shared_ptr<CoreStateGeneratedInterface> StateDispatcherController::currentState() const
{
    return stateDispatcher_ ? stateDispatcher_->currentState() : nullptr;
}

void StateDispatcherController::setToneIsPlayingState(bool isRingOrBeepIsPlaying)
{
    if (stateDispatcher_)
        stateDispatcher_->setToneIsPlayingState(isRingOrBeepIsPlaying);
}

void StateDispatcherController::setRingPushRecievedState(bool isRingPushRecieved)
{
    if (stateDispatcher_)
        stateDispatcher_->setRingPushRecievedState(isRingPushRecieved);
}

}  // namespace CoreApi
