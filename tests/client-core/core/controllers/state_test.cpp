/*
 * Pins down the state word: which bit each getter reads and how describeChange() puts a change
 * into words. A State holds the current word and the one before it; the getters look at the first,
 * and the description comes from comparing both. One table of bit, name and getter drives the
 * first two tests, so a new bit needs a row there, and the 25-bit mask 0x1ffffff has to grow with
 * it.
 */
#include "core/controllers/state.h"

#include <gtest/gtest.h>

using CoreApi::CoreStateGeneratedInterface;
using CoreApi::State;

namespace {

struct StateBitRow
{
    int bit;
    const char* name;
    // Pointer to a member of the interface, called on a State with the .* operator.
    bool (CoreStateGeneratedInterface::*getter)() const;
};

// Bit numbers, names and getters as the state word defines them.
const StateBitRow kStateBitRows[] = {
    {0, "ConnectingToFrontend", &CoreStateGeneratedInterface::isConnectingToFrontendState},
    {1, "Online", &CoreStateGeneratedInterface::isOnlineState},
    {2, "Ringing", &CoreStateGeneratedInterface::isRingingState},
    {3, "StartingNewCall", &CoreStateGeneratedInterface::isStartingNewCallState},
    {4, "StartingNewGroupCall", &CoreStateGeneratedInterface::isStartingNewGroupCallState},
    {5, "CallInProcess", &CoreStateGeneratedInterface::isCallInProcessState},
    {6, "SendingMessages", &CoreStateGeneratedInterface::isSendingMessagesState},
    {7, "SendingFiles", &CoreStateGeneratedInterface::isSendingFilesState},
    {8, "ReceivingMessages", &CoreStateGeneratedInterface::isReceivingMessagesState},
    {9, "ReceivingFiles", &CoreStateGeneratedInterface::isReceivingFilesState},
    {10, "PlayingAudioMsg", &CoreStateGeneratedInterface::isPlayingAudioMsgState},
    {11, "RecordingAudioMsg", &CoreStateGeneratedInterface::isRecordingAudioMsgState},
    {12, "ContainerOpen", &CoreStateGeneratedInterface::isContainerOpenState},
    {13, "ContainerLockedByPin", &CoreStateGeneratedInterface::isContainerLockedByPinState},
    {14, "CoreIsStarting", &CoreStateGeneratedInterface::isCoreIsStartingState},
    {15, "CoreStarted", &CoreStateGeneratedInterface::isCoreStartedState},
    {16, "CoreIsStopping", &CoreStateGeneratedInterface::isCoreIsStoppingState},
    {17, "CoreStopped", &CoreStateGeneratedInterface::isCoreStoppedState},
    {18, "FetchingContactData", &CoreStateGeneratedInterface::isFetchingContactDataState},
    {19, "FetchingGroupsData", &CoreStateGeneratedInterface::isFetchingGroupsDataState},
    {20, "WritingContainerFile", &CoreStateGeneratedInterface::isWritingContainerFileState},
    {21, "ToneIsPlaying", &CoreStateGeneratedInterface::isToneIsPlayingState},
    {22, "RingPushRecieved", &CoreStateGeneratedInterface::isRingPushRecievedState},
    {23, "ApplicationInBackground", &CoreStateGeneratedInterface::isApplicationInBackgroundState},
    {24, "ImportingAccountData", &CoreStateGeneratedInterface::isImportingAccountDataState},
};

}  // namespace

TEST(StateTest, EachGetterReadsItsOwnBitOnly)
{
    for (const StateBitRow& row : kStateBitRows) {
        // Only this row's bit is set, so every other getter must say false.
        const State only(1u << row.bit, 0);
        // The reverse: all 25 bits but this one, for bit 1 the word 0x1fffffd. The previous word
        // has the bit set, so a getter reading the wrong word would be caught.
        const State allButIt(0x1ffffffu & ~(1u << row.bit), 0x1ffffffu);
        // Every getter is tried against every bit, 625 pairs, which also catches two getters
        // sharing a bit.
        for (const StateBitRow& other : kStateBitRows) {
            EXPECT_EQ((only.*other.getter)(), other.bit == row.bit) << row.name << " / " << other.name;
            EXPECT_EQ((allButIt.*other.getter)(), other.bit != row.bit) << row.name << " / " << other.name;
        }
    }
}

TEST(StateTest, ChangeOfEachSingleBitIsNamedExactly)
{
    for (const StateBitRow& row : kStateBitRows) {
        const quint32 mask = 1u << row.bit;
        EXPECT_EQ(State(mask, 0).describeChange(),
                  QStringLiteral("#CORE_STATE_CHANGED %1 true").arg(QLatin1String(row.name)));
        // A cleared bit among other set ones.
        EXPECT_EQ(State(0x20000u & ~mask, 0x20000u | mask).describeChange(),
                  QStringLiteral("#CORE_STATE_CHANGED %1 false").arg(QLatin1String(row.name)));
    }
}

// Several bits may change in one step, yet the text names one. Take 0x20 after 0x400004: the words
// differ in 0x400024, whose lowest bit is 2, and that bit is now clear, hence "Ringing false".
TEST(StateTest, OnlyTheLowestChangedBitIsNamed)
{
    const struct
    {
        // The new word comes first and the one it replaced second, in the order of State's
        // constructor.
        quint32 bits;
        quint32 previousBits;
        const char* text;
    } rows[] = {
        // Online on, ConnectingToFrontend off: bit 0 is the lowest change.
        {0x2u, 0x1u, "#CORE_STATE_CHANGED ConnectingToFrontend false"},
        // CallInProcess on, Ringing and RingPushRecieved off.
        {0x20u, 0x400004u, "#CORE_STATE_CHANGED Ringing false"},
        {0x4000u, 0x20000u, "#CORE_STATE_CHANGED CoreIsStarting true"},
        {0x20000u, 0x10000u, "#CORE_STATE_CHANGED CoreIsStopping false"},
        {0x1ffffffu, 0x0u, "#CORE_STATE_CHANGED ConnectingToFrontend true"},
        {0x1000000u | 0x800000u, 0x0u, "#CORE_STATE_CHANGED ApplicationInBackground true"},
        {0x0u, 0x1000000u, "#CORE_STATE_CHANGED ImportingAccountData false"},
        // Equal words, however many bits they hold, describe no change.
        {0x0u, 0x0u, ""},
        {0x20000u, 0x20000u, ""},
        {0x1ffffffu, 0x1ffffffu, ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(State(row.bits, row.previousBits).describeChange(), QLatin1String(row.text))
            << std::hex << row.bits << " from " << row.previousBits;
    }
}
