/*
 * Implements the state dispatcher with an atomic word of flags and a text under a mutex. The
 * setters return whether the word changed, which is also whether callbackStateChanged was emitted.
 * Readers get a snapshot object that later changes do not touch.
 */
#pragma once

#include "core/controllers/statedispatcherinterface.h"

#include <atomic>
#include <memory>
#include <mutex>

class CoreThread;

namespace CoreApi {

// Owns the core state word; safe to call from any thread (every change is
// one compare-and-swap) and announced by the thread that made it. It serves
// calls at any time, initialised or not.
class StateDispatcher : public StateDispatcherInterface
{
    Q_OBJECT

public:
    // The thread may be empty, and the object then stays on the thread that created it. The
    // pointer is not kept, so the dispatcher does not prolong the thread's life.
    explicit StateDispatcher(const std::shared_ptr<CoreThread>& thread);

    bool setOnlineState(bool online) override;
    bool setConnectingToFrontendState(bool connecting) override;
    bool setRingingState(bool ringing) override;
    bool setStartingNewCallState(bool starting) override;
    bool setStartingNewGroupCallState(bool starting) override;
    bool setCallInProcessState(bool inProcess) override;
    bool setSendingMessagesState(bool sending) override;
    bool setSendingFilesState(bool sending) override;
    bool setReceivingMessagesState(bool receiving) override;
    bool setReceivingFilesState(bool receiving) override;
    bool setPlayingAudioMsgState(bool playing) override;
    bool setRecordingAudioMsgState(bool recording) override;
    bool setContainerOpenState(bool open) override;
    bool setContainerLockedByPinState() override;
    // The core phases take no bool: one is left by entering the next.
    bool setCoreIsStartingState() override;
    bool setCoreStartedState() override;
    bool setCoreIsStoppingState() override;
    bool setCoreStoppedState() override;
    bool setFetchingContactDataState(bool fetching) override;
    bool setFetchingGroupsDataState(bool fetching) override;
    bool setWritingContainerFileState(bool writing) override;
    bool setToneIsPlayingState(bool playing) override;
    bool setRingPushRecievedState(bool received) override;
    bool setApplicationInBackgroundState(bool inBackground) override;
    bool setImportingAccountDataState(bool importing) override;

    std::shared_ptr<CoreStateGeneratedInterface> currentState() const override;
    void setOperation(const QString& operation) override;
    QString operation() const override;

private:
    bool changeBit(quint32 bit, bool on);
    bool transition(quint32 setMask, quint32 clearMask);

    // Zero only until the constructor's body stores CoreStopped.
    std::atomic<quint32> bits_{0};
    // Guards operation_ alone, and is mutable so that the const operation() can lock it.
    mutable std::mutex operationMutex_;
    QString operation_;
};

}  // namespace CoreApi
