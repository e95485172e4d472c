#pragma once

#include <QMetaType>
#include <QString>

#include <memory>

namespace CoreApi {

// A read-only view of the core's activity flags, one getter per flag.
class CoreStateGeneratedInterface
{
public:
    virtual ~CoreStateGeneratedInterface() = default;
    virtual bool isOnlineState() const = 0;
    virtual bool isConnectingToFrontendState() const = 0;
    virtual bool isRingingState() const = 0;
    virtual bool isStartingNewCallState() const = 0;
    virtual bool isStartingNewGroupCallState() const = 0;
    virtual bool isCallInProcessState() const = 0;
    virtual bool isSendingMessagesState() const = 0;
    virtual bool isSendingFilesState() const = 0;
    virtual bool isReceivingMessagesState() const = 0;
    virtual bool isReceivingFilesState() const = 0;
    virtual bool isPlayingAudioMsgState() const = 0;
    virtual bool isRecordingAudioMsgState() const = 0;
    virtual bool isContainerOpenState() const = 0;
    virtual bool isContainerLockedByPinState() const = 0;
    virtual bool isCoreIsStartingState() const = 0;
    virtual bool isCoreStartedState() const = 0;
    virtual bool isCoreIsStoppingState() const = 0;
    virtual bool isCoreStoppedState() const = 0;
    virtual bool isFetchingContactDataState() const = 0;
    virtual bool isFetchingGroupsDataState() const = 0;
    virtual bool isWritingContainerFileState() const = 0;
    virtual bool isToneIsPlayingState() const = 0;
    virtual bool isRingPushRecievedState() const = 0;
    virtual bool isApplicationInBackgroundState() const = 0;
    virtual bool isImportingAccountDataState() const = 0;
    // Names the lowest flag that changed, or empty when none did.
    virtual QString describeChange() const = 0;
};

// Registers the snapshot type for queued signals under
// "std::shared_ptr<CoreApi::CoreStateGeneratedInterface>" and the alias
// "std::shared_ptr<CoreStateGeneratedInterface>", once; answers its id.
int registerCoreStateSnapshotType();

}  // namespace CoreApi

// Declared by hand rather than with Q_DECLARE_METATYPE, so that whoever
// needs the type first registers it with the copies the thread checker can
// follow across threads.
template <>
struct QMetaTypeId<std::shared_ptr<CoreApi::CoreStateGeneratedInterface>>
{
    enum { Defined = 1 };
    static int qt_metatype_id()
    {
        static const int id = CoreApi::registerCoreStateSnapshotType();
        return id;
    }
};
