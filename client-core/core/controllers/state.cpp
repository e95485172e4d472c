#include "core/controllers/state.h"

namespace CoreApi {

namespace {

// Spelled as the log format has them.
const char* const kBitNames[] = {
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
    for (int bit = 0; bit < int(sizeof kBitNames / sizeof kBitNames[0]); ++bit) {
        if (changed & (1u << bit)) {
            return QStringLiteral("#CORE_STATE_CHANGED %1 %2")
                .arg(QLatin1String(kBitNames[bit]),
                     (bits_ & (1u << bit)) ? QStringLiteral("true") : QStringLiteral("false"));
        }
    }
    return QString();
}

}  // namespace CoreApi
