/*
 * Changes the core state word and announces the changes. The setters come down to two routines:
 * changeBit() switches one flag, while transition() sets and clears flags in a single step, so
 * that no reader sees a state in between. Both answer false and stay silent when the word would
 * stay the same; otherwise they emit a snapshot. The signal is emitted inside the setter, so
 * directly connected listeners run before it returns. The operation text is kept apart from the
 * word and announces nothing.
 */
#include "core/controllers/statedispatcher.h"

#include "core/components/corethread.h"
#include "core/controllers/state.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStateDispatcher, "c.state.  ")

namespace CoreApi {

StateDispatcher::StateDispatcher(const std::shared_ptr<CoreThread>& thread)
    : StateDispatcherInterface(false)
{
    // Decides where queued events for this object run; the setters still run on the caller's
    // thread.
    if (thread)
        moveToThread(thread.get());
    // Stored directly, without a signal, as nothing can be connected yet. The first
    // setCoreIsStartingState() clears this bit.
    bits_.store(State::CoreStopped);
    // Listeners on other threads get the snapshots through queued
    // connections, whichever of the two spellings their signatures use.
    qMetaTypeId<std::shared_ptr<CoreStateGeneratedInterface>>();
}

// Going online ends connecting in the same change: word 1 becomes 2 with one signal. Going offline
// leaves the connecting flag as it is.
bool StateDispatcher::setOnlineState(bool online)
{
    return online ? transition(State::Online, State::ConnectingToFrontend) : changeBit(State::Online, false);
}

bool StateDispatcher::setConnectingToFrontendState(bool connecting)
{
    return changeBit(State::ConnectingToFrontend, connecting);
}

bool StateDispatcher::setRingingState(bool ringing)
{
    return changeBit(State::Ringing, ringing);
}

bool StateDispatcher::setStartingNewCallState(bool starting)
{
    return changeBit(State::StartingNewCall, starting);
}

bool StateDispatcher::setStartingNewGroupCallState(bool starting)
{
    return changeBit(State::StartingNewGroupCall, starting);
}

// A call in progress replaces the flags that led up to it: Ringing with RingPushRecieved, 4 +
// 4194304, becomes 32. Ending the call does not bring them back.
bool StateDispatcher::setCallInProcessState(bool inProcess)
{
    if (!inProcess)
        return changeBit(State::CallInProcess, false);
    return transition(State::CallInProcess,
                      State::Ringing | State::StartingNewCall | State::StartingNewGroupCall | State::RingPushRecieved);
}

bool StateDispatcher::setSendingMessagesState(bool sending)
{
    return changeBit(State::SendingMessages, sending);
}

bool StateDispatcher::setSendingFilesState(bool sending)
{
    return changeBit(State::SendingFiles, sending);
}

bool StateDispatcher::setReceivingMessagesState(bool receiving)
{
    return changeBit(State::ReceivingMessages, receiving);
}

bool StateDispatcher::setReceivingFilesState(bool receiving)
{
    return changeBit(State::ReceivingFiles, receiving);
}

bool StateDispatcher::setPlayingAudioMsgState(bool playing)
{
    return changeBit(State::PlayingAudioMsg, playing);
}

bool StateDispatcher::setRecordingAudioMsgState(bool recording)
{
    return changeBit(State::RecordingAudioMsg, recording);
}

bool StateDispatcher::setContainerOpenState(bool open)
{
    return open ? transition(State::ContainerOpen, State::ContainerLockedByPin)
                : changeBit(State::ContainerOpen, false);
}

// The lock flag has no setter to clear it; setContainerOpenState(true) does that. Closing the
// container leaves it alone.
bool StateDispatcher::setContainerLockedByPinState()
{
    return transition(State::ContainerLockedByPin, State::ContainerOpen);
}

// The four core setters expect the order starting, started, stopping, stopped, since each clears
// only its direct predecessor: 131072, 16384, 32768, 65536 and back to 131072. A skipped step
// would leave the earlier phase's bit set.
bool StateDispatcher::setCoreIsStartingState()
{
    return transition(State::CoreIsStarting, State::CoreStopped);
}

bool StateDispatcher::setCoreStartedState()
{
    return transition(State::CoreStarted, State::CoreIsStarting);
}

bool StateDispatcher::setCoreIsStoppingState()
{
    return transition(State::CoreIsStopping, State::CoreStarted);
}

bool StateDispatcher::setCoreStoppedState()
{
    return transition(State::CoreStopped, State::CoreIsStopping);
}

bool StateDispatcher::setFetchingContactDataState(bool fetching)
{
    return changeBit(State::FetchingContactData, fetching);
}

bool StateDispatcher::setFetchingGroupsDataState(bool fetching)
{
    return changeBit(State::FetchingGroupsData, fetching);
}

bool StateDispatcher::setWritingContainerFileState(bool writing)
{
    return changeBit(State::WritingContainerFile, writing);
}

bool StateDispatcher::setToneIsPlayingState(bool playing)
{
    return changeBit(State::ToneIsPlaying, playing);
}

bool StateDispatcher::setRingPushRecievedState(bool received)
{
    return changeBit(State::RingPushRecieved, received);
}

bool StateDispatcher::setApplicationInBackgroundState(bool inBackground)
{
    return changeBit(State::ApplicationInBackground, inBackground);
}

bool StateDispatcher::setImportingAccountDataState(bool importing)
{
    return changeBit(State::ImportingAccountData, importing);
}

// One load serves for both words, so the snapshot shows no change even if another thread is
// switching flags meanwhile.
std::shared_ptr<CoreStateGeneratedInterface> StateDispatcher::currentState() const
{
    const quint32 bits = bits_.load();
    return std::make_shared<State>(bits, bits);
}

void StateDispatcher::setOperation(const QString& operation)
{
    std::lock_guard<std::mutex> lock(operationMutex_);
    operation_ = operation;
}

// The returned copy is made before the lock is released.
QString StateDispatcher::operation() const
{
    std::lock_guard<std::mutex> lock(operationMutex_);
    return operation_;
}

// With word 2, switching on bit 4 gives 6 and a signal; switching off bit 4 gives 2 again and
// answers false.
bool StateDispatcher::changeBit(quint32 bit, bool on)
{
    quint32 before = bits_.load();
    quint32 after = 0;
    do {
        after = on ? (before | bit) : (before & ~bit);
        // Tested on each round, because a failed exchange reloads the word. If another thread has
        // just made the same change, this call finds nothing to do and only the other one
        // announces it.
        if (after == before)
            return false;
    } while (!bits_.compare_exchange_weak(before, after));
    // The snapshot is made from this change's own two words: another thread
    // may have changed the word again by now.
    auto snapshot = std::make_shared<State>(after, before);
    qCDebug(lcStateDispatcher).noquote() << objectName() << snapshot->describeChange();
    // Emitted after the exchange and outside any lock, so two threads may announce in the opposite
    // order to their changes. currentState() gives the word as it stands.
    emit callbackStateChanged(snapshot);
    return true;
}

// Clearing comes last, so a bit in both masks ends up off. From 1, setting 2 and clearing 1 gives
// (1 | 2) & ~1 = 2. True means that the word changed, which may be only because a bit was cleared.
bool StateDispatcher::transition(quint32 setMask, quint32 clearMask)
{
    quint32 before = bits_.load();
    quint32 after = 0;
    do {
        after = (before | setMask) & ~clearMask;
        if (after == before)
            return false;
    } while (!bits_.compare_exchange_weak(before, after));
    emit callbackStateChanged(std::make_shared<State>(after, before));
    return true;
}

}  // namespace CoreApi
