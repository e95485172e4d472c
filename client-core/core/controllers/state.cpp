#include "core/controllers/state.h"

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

}  // namespace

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
    return QString();
}

}  // namespace CoreApi
