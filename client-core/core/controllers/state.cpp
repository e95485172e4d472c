/*
 * Gives state snapshots their log text and their Qt meta type. The type's copy and destroy
 * functions are written by hand so that the copies Qt makes for queued delivery can be marked for
 * the thread checker. The log text comes from comparing a snapshot's two words and looking up the
 * differing bit by its position, so the name table must keep the order of State::Bit.
 */
#include "core/controllers/state.h"

#include "core/utils/threadsanitizer.h"

#include <new>

namespace CoreApi {

namespace {

// Spelled as the log format has them.
const char* const kStateBitNames[State::bitCount] = {
    "ConnectingToFrontend", "Online", "Ringing", "StartingNewCall", "StartingNewGroupCall",
    "CallInProcess", "SendingMessages", "SendingFiles", "ReceivingMessages", "ReceivingFiles",
    "PlayingAudioMsg", "RecordingAudioMsg", "ContainerOpen", "ContainerLockedByPin", "CoreIsStarting",
    "CoreStarted", "CoreIsStopping", "CoreStopped", "FetchingContactData", "FetchingGroupsData",
    "WritingContainerFile", "ToneIsPlaying", "RingPushRecieved", "ApplicationInBackground",
    "ImportingAccountData",
};

using CoreStateSnapshot = std::shared_ptr<CoreStateGeneratedInterface>;

// Ends the shared pointer only; the storage around it belongs to Qt.
void destructCoreStateSnapshot(void* snapshot)
{
    static_cast<CoreStateSnapshot*>(snapshot)->~CoreStateSnapshot();
}

// Builds in storage that Qt provides. A null source asks for a default value, here an empty
// pointer; otherwise the copy holds a reference that keeps the snapshot alive until delivery.
void* constructCoreStateSnapshot(void* where, const void* copy)
{
    if (!copy)
        return new (where) CoreStateSnapshot();
    auto* made = new (where) CoreStateSnapshot(*static_cast<const CoreStateSnapshot*>(copy));
    // Qt queues this copy for a receiver on another thread.
    tsanRelease(tsanQueuedArgumentsKey());
    return made;
}

}  // namespace

int registerCoreStateSnapshotType()
{
    // Answers the existing id when the name is registered already.
    const int id = QMetaType::registerNormalizedType(
        QByteArrayLiteral("std::shared_ptr<CoreApi::CoreStateGeneratedInterface>"), destructCoreStateSnapshot,
        constructCoreStateSnapshot, int(sizeof(CoreStateSnapshot)),
        QMetaType::NeedsConstruction | QMetaType::NeedsDestruction | QMetaType::WasDeclaredAsMetaType,
        nullptr);
    // Qt looks types up by their spelled name, so the alias has to lead to the same id. It is
    // added only while still unknown.
    if (QMetaType::type("std::shared_ptr<CoreStateGeneratedInterface>") == QMetaType::UnknownType)
        QMetaType::registerNormalizedTypedef(QByteArrayLiteral("std::shared_ptr<CoreStateGeneratedInterface>"), id);
    return id;
}

// XOR leaves the bits that differ, and the loop stops at the lowest. Going from word 1 to word 2
// gives 3, so the text reports ConnectingToFrontend as false and does not mention Online.
QString State::describeChange() const
{
    const quint32 changed = bits_ ^ previousBits_;
    for (int bit = 0; bit < bitCount; ++bit) {
        const quint32 mask = 1u << bit;
        if (changed & mask) {
            return QStringLiteral("#CORE_STATE_CHANGED %1 %2")
                .arg(QLatin1String(kStateBitNames[bit]),
                     (bits_ & mask) ? QStringLiteral("true") : QStringLiteral("false"));
        }
    }
    // Reached when both words are equal, as in a snapshot from StateDispatcher::currentState().
    return QString();
}

}  // namespace CoreApi
