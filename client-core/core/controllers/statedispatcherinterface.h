#pragma once

#include "core/components/corecomponent.h"
#include "core/controllers/corestategeneratedinterface.h"
#include "core/cryptocontainer/containerfilestateinterface.h"

#include <QString>

#include <memory>

namespace CoreApi {

// The holder of the core state flags: components switch flags through it and
// every real change is announced with a new snapshot.
class StateDispatcherInterface : public CoreComponent, public ContainerFileStateInterface
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    // Each setter reports whether the state word changed.
    // True sets Online and clears ConnectingToFrontend in one step.
    virtual bool setOnlineState(bool online) = 0;
    virtual bool setConnectingToFrontendState(bool connecting) = 0;
    virtual bool setRingingState(bool ringing) = 0;
    virtual bool setStartingNewCallState(bool starting) = 0;
    virtual bool setStartingNewGroupCallState(bool starting) = 0;
    // True also ends every ringing and starting flag and a received ring push.
    virtual bool setCallInProcessState(bool inProcess) = 0;
    virtual bool setSendingMessagesState(bool sending) = 0;
    virtual bool setSendingFilesState(bool sending) = 0;
    virtual bool setReceivingMessagesState(bool receiving) = 0;
    virtual bool setReceivingFilesState(bool receiving) = 0;
    virtual bool setPlayingAudioMsgState(bool playing) = 0;
    virtual bool setRecordingAudioMsgState(bool recording) = 0;
    // True sets ContainerOpen and clears ContainerLockedByPin in one step.
    virtual bool setContainerOpenState(bool open) = 0;
    virtual bool setContainerLockedByPinState() = 0;
    virtual bool setCoreIsStartingState() = 0;
    virtual bool setCoreStartedState() = 0;
    virtual bool setCoreIsStoppingState() = 0;
    virtual bool setCoreStoppedState() = 0;
    virtual bool setFetchingContactDataState(bool fetching) = 0;
    virtual bool setFetchingGroupsDataState(bool fetching) = 0;
    bool setWritingContainerFileState(bool writing) override = 0;
    virtual bool setToneIsPlayingState(bool playing) = 0;
    virtual bool setRingPushRecievedState(bool received) = 0;
    virtual bool setApplicationInBackgroundState(bool inBackground) = 0;
    virtual bool setImportingAccountDataState(bool importing) = 0;

    virtual std::shared_ptr<CoreStateGeneratedInterface> currentState() const = 0;
    // The name of the background operation last started, for reports of work
    // that takes too long.
    virtual void setOperation(const QString& operation) = 0;
    virtual QString operation() const = 0;

signals:
    void callbackStateChanged(std::shared_ptr<CoreStateGeneratedInterface> state);
};

}  // namespace CoreApi
