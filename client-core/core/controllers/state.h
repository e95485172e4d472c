/*
 * Packs the core's activity flags into a 32-bit word, one bit per flag, and answers each interface
 * getter with a mask test. A snapshot also carries the word before the change, which
 * describeChange() compares with the new one. Neither word changes after construction, so several
 * threads can read one snapshot without a lock.
 */
#pragma once

#include "core/controllers/corestategeneratedinterface.h"

#include <QtGlobal>

namespace CoreApi {

// An immutable snapshot of the core state word and the word it replaced.
class State : public CoreStateGeneratedInterface
{
public:
    // Unscoped, so that flags combine into plain quint32 masks: Online and CoreStarted together
    // are 2 + 32768 = 32770. A new flag also needs a getter, a larger bitCount and a name at the
    // same position in kStateBitNames.
    enum Bit : quint32 {
        ConnectingToFrontend = 1u << 0,
        Online = 1u << 1,
        Ringing = 1u << 2,
        StartingNewCall = 1u << 3,
        StartingNewGroupCall = 1u << 4,
        CallInProcess = 1u << 5,
        SendingMessages = 1u << 6,
        SendingFiles = 1u << 7,
        ReceivingMessages = 1u << 8,
        ReceivingFiles = 1u << 9,
        PlayingAudioMsg = 1u << 10,
        RecordingAudioMsg = 1u << 11,
        ContainerOpen = 1u << 12,
        ContainerLockedByPin = 1u << 13,
        // This bit and the next three are the phases of the core's life. They are separate bits,
        // not one number, so nothing in the word itself keeps two from being set together; the
        // dispatcher's transitions swap one for the next.
        CoreIsStarting = 1u << 14,
        CoreStarted = 1u << 15,
        CoreIsStopping = 1u << 16,
        CoreStopped = 1u << 17,
        FetchingContactData = 1u << 18,
        FetchingGroupsData = 1u << 19,
        WritingContainerFile = 1u << 20,
        ToneIsPlaying = 1u << 21,
        RingPushRecieved = 1u << 22,
        ApplicationInBackground = 1u << 23,
        ImportingAccountData = 1u << 24,
    };
    // Highest shift plus one, 24 + 1. It sizes the name table and bounds the loop in
    // describeChange(); a count above the number of names would leave null entries there.
    static constexpr int bitCount = 25;

    // The new word comes first. Both parameters have the same type, so swapped arguments would
    // compile and report each change backwards. Equal words stand for a state without a change.
    State(quint32 bits, quint32 previousBits)
        : bits_(bits)
        , previousBits_(previousBits)
    {
    }

    quint32 bits() const { return bits_; }
    quint32 previousBits() const { return previousBits_; }

    bool isOnlineState() const override { return has(Online); }
    bool isConnectingToFrontendState() const override { return has(ConnectingToFrontend); }
    bool isRingingState() const override { return has(Ringing); }
    bool isStartingNewCallState() const override { return has(StartingNewCall); }
    bool isStartingNewGroupCallState() const override { return has(StartingNewGroupCall); }
    bool isCallInProcessState() const override { return has(CallInProcess); }
    bool isSendingMessagesState() const override { return has(SendingMessages); }
    bool isSendingFilesState() const override { return has(SendingFiles); }
    bool isReceivingMessagesState() const override { return has(ReceivingMessages); }
    bool isReceivingFilesState() const override { return has(ReceivingFiles); }
    bool isPlayingAudioMsgState() const override { return has(PlayingAudioMsg); }
    bool isRecordingAudioMsgState() const override { return has(RecordingAudioMsg); }
    bool isContainerOpenState() const override { return has(ContainerOpen); }
    bool isContainerLockedByPinState() const override { return has(ContainerLockedByPin); }
    bool isCoreIsStartingState() const override { return has(CoreIsStarting); }
    bool isCoreStartedState() const override { return has(CoreStarted); }
    bool isCoreIsStoppingState() const override { return has(CoreIsStopping); }
    bool isCoreStoppedState() const override { return has(CoreStopped); }
    bool isFetchingContactDataState() const override { return has(FetchingContactData); }
    bool isFetchingGroupsDataState() const override { return has(FetchingGroupsData); }
    bool isWritingContainerFileState() const override { return has(WritingContainerFile); }
    bool isToneIsPlayingState() const override { return has(ToneIsPlaying); }
    bool isRingPushRecievedState() const override { return has(RingPushRecieved); }
    bool isApplicationInBackgroundState() const override { return has(ApplicationInBackground); }
    bool isImportingAccountDataState() const override { return has(ImportingAccountData); }
    QString describeChange() const override;

private:
    // Looks at the new word only. With 32770, Online gives 32770 & 2 = 2, so true, and Ringing
    // gives 32770 & 4 = 0, so false.
    bool has(Bit bit) const { return (bits_ & bit) != 0; }

    // Being const, the words also rule out assignment: another state needs another object.
    const quint32 bits_;
    const quint32 previousBits_;
};

}  // namespace CoreApi
