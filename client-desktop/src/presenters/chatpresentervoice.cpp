// The chat presenter's voice message recording and playback controls.

#include "presenters/chatpresenter.h"
#include "core/rtaudio/audioinputoutputwasapi.h"
#include "repositories/filerepository.h"
#include "repositories/iaudiodevicerepository.h"
#include "serviceregistry.h"
#include "services/ichatservice.h"
#include "services/servicelookup.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

// One clock slot serves the whole process. It is a function-local static, so it exists by the time
// of its first use, and it starts out empty.
ChatPresenter::Clock& voiceClockSlot()
{
    static ChatPresenter::Clock clock;
    return clock;
}

qint64 voiceClockNow()
{
    const ChatPresenter::Clock& clock = voiceClockSlot();
    // With no clock set, the time falls back to the system's seconds since the epoch.
    return clock ? clock() : QDateTime::currentSecsSinceEpoch();
}

// The recordings of one second are told apart by a counter.
QString nextVoiceRecordPath(qint64 chatId)
{
    static qint64 lastSecond = -1;
    static int sameSecond = 0;
    const qint64 second = voiceClockNow();
    // The counter grows while calls fall in the same second and returns to 0 when the second
    // differs from the last call's. Three calls at second 1000 give voice_message_1000.ogg,
    // voice_message_1000_1.ogg and voice_message_1000_2.ogg; a call at 1001 gives
    // voice_message_1001.ogg. Both statics are shared by the chats.
    sameSecond = second == lastSecond ? sameSecond + 1 : 0;
    lastSecond = second;
    QString name = QStringLiteral("/voice_message_") + QString::number(second);
    if (sameSecond > 0)
        name += QLatin1Char('_') + QString::number(sameSecond);
    return containerChatDirectoryUrl(chatId).path() + name + QStringLiteral(".ogg");
}

const char* audioResultName(int result)
{
    // The switch works on the plain number, so a value outside 0 to 5 still yields a printable
    // text for the log.
    switch (result) {
    case 0: return "Ok";
    case 1: return "Busy";
    case 2: return "Interrupted";
    case 3: return "GeneralError";
    case 4: return "NotStarted";
    case 5: return "NotPaused";
    default: return "::CoreApi::AudioRecorderAndPlayerResult(<Invalid>)";
    }
}

// The audio device repository, or a warning naming the operation.
std::shared_ptr<IAudioDeviceRepository> audioDevices(const QObject& presenter, const char* operation)
{
    // The caller gets a shared pointer, which keeps the repository alive while the caller uses it.
    auto devices = ServiceRegistry::instance().get<IAudioDeviceRepository>();
    if (!devices)
        qCWarning(lcChatPresenter).noquote() << presenter.objectName() << operation
                                             << "Audio device repository is unavailable";
    return devices;
}

}  // namespace

// Setting an empty clock brings back the system time.
void ChatPresenter::setVoiceRecordClock(Clock clock) { voiceClockSlot() = std::move(clock); }

void ChatPresenter::startVoiceRecord()
{
    if (voiceRecordState_ != Idle)
        return;
    // Without a microphone it would count up over silence.
    if (!CoreApi::AudioInputOutputWasapi::devicePresence().input) {
        const QString text =
            QCoreApplication::translate("ChatPresenter", "Can't record a voice message. No microphone found.");
        qCWarning(lcChatPresenter).noquote() << objectName() << "startVoiceRecord" << text;
        emit voiceRecordUnavailable(text);
        return;
    }
    const auto devices = audioDevices(*this, "startVoiceRecord");
    if (!devices)
        return;
    // State, chat and path are in place before startRecord, because onVoiceRecordStarted compares
    // its answer with the path and expects Starting. The chat id is kept on its own so that the
    // message goes to the chat where the recording began, even if the presenter is bound to
    // another one by then.
    voiceRecordState_ = Starting;
    voiceRecordChatId_ = boundChatId();
    voiceRecordPath_ = nextVoiceRecordPath(voiceRecordChatId_);
    devices->startRecord(voiceRecordPath_);
}

void ChatPresenter::finishVoiceRecord()
{
    // The state stays Recording here. onVoiceRecordStopped sends the message and ends the
    // recording, and it sends only if it still finds that state.
    if (voiceRecordState_ != Recording)
        return;
    if (const auto devices = audioDevices(*this, "finishVoiceRecord"))
        devices->stopRecord();
}

void ChatPresenter::cancelVoiceRecord()
{
    if (voiceRecordState_ != Recording)
        return;
    const auto devices = audioDevices(*this, "cancelVoiceRecord");
    if (!devices)
        return;
    // The state changes before the request, so a stop answer that comes in meanwhile ends the
    // recording without sending it. Without a repository the method has already returned and the
    // recording goes on.
    voiceRecordState_ = Canceling;
    devices->cancelRecord();
}

void ChatPresenter::warnVoiceAnswer(const char* answer, int result) const
{
    qCWarning(lcChatPresenter).noquote() << objectName() << answer << "Audio device repository request error"
                                         << audioResultName(result);
}

void ChatPresenter::endVoiceRecord(bool finished)
{
    // The fields are reset before the signal, so a handler may start a new recording at once:
    // startVoiceRecord accepts only Idle. With the path cleared, a late start or stop answer for
    // the old file no longer matches.
    voiceRecordPath_.clear();
    voiceRecordChatId_ = 0;
    voiceRecordState_ = Idle;
    if (finished)
        emit voiceRecordFinished();
    else
        emit voiceRecordCanceled();
}

void ChatPresenter::onVoiceRecordStarted(QString filePath, CoreApi::AudioRecorderAndPlayerResult answer)
{
    const int result = int(answer);
    // An answer for a different path belongs to another recording and must not change this one's
    // state.
    if (filePath != voiceRecordPath_)
        return;
    if (result == 0 && voiceRecordState_ == Starting) {
        voiceRecordState_ = Recording;
        emit voiceRecordStarted();
        return;
    }
    if (result == 0 && voiceRecordState_ == Canceling) {
        // Rebound while starting: the recording that began is dropped.
        if (const auto devices = audioDevices(*this, "cancelVoiceRecord"))
            devices->cancelRecord();
        // The state stays Canceling; onVoiceRecordCanceled brings it back to Idle.
        return;
    }
    // Reached when the start failed, or when it succeeded in a state other than Starting or
    // Canceling. Listeners are told that the recording was canceled.
    warnVoiceAnswer("onVoiceRecordStarted", result);
    endVoiceRecord(false);
}

void ChatPresenter::onVoiceRecordStopped(QString filePath, CoreApi::AudioRecorderAndPlayerResult answer)
{
    const int result = int(answer);
    if (filePath != voiceRecordPath_)
        return;
    // After a failed stop the file is not sent, and the recording counts as canceled.
    if (result != 0) {
        warnVoiceAnswer("onVoiceRecordStopped", result);
        endVoiceRecord(false);
        return;
    }
    // Sending comes before endVoiceRecord, which resets the chat id that the send needs.
    if (voiceRecordState_ == Recording) {
        if (IChatService* service = ChatServiceLookup::current())
            service->sendVoiceMessage(voiceRecordChatId_, filePath, QString());
        endVoiceRecord(true);
    } else if (voiceRecordState_ == Canceling) {
        endVoiceRecord(false);
    }
}

void ChatPresenter::onVoiceRecordCanceled(QString filePath, CoreApi::AudioRecorderAndPlayerResult answer)
{
    const int result = int(answer);
    // A mismatch only adds a warning. The recording ends in either case, so a failed cancel can't
    // leave the presenter stuck in Canceling.
    if (result != 0 || filePath != voiceRecordPath_
        || (voiceRecordState_ != Recording && voiceRecordState_ != Canceling))
        warnVoiceAnswer("onVoiceRecordCanceled", result);
    endVoiceRecord(false);
}

// Without a speaker it would seem to play over silence.
bool ChatPresenter::voicePlayable(const char* operation)
{
    if (CoreApi::AudioInputOutputWasapi::devicePresence().output)
        return true;
    const QString text = QCoreApplication::translate("ChatPresenter", "Can't play the voice message. No speaker found.");
    qCWarning(lcChatPresenter).noquote() << objectName() << operation << text;
    emit voicePlayUnavailable(text);
    return false;
}

void ChatPresenter::playVoiceMessage(Int64 messageId, QUrl url)
{
    if (!voicePlayable("playVoiceMessage"))
        return;
    if (const auto devices = audioDevices(*this, "playVoiceMessage")) {
        // The id is stored only once there is a repository to play it, and before the call, so it
        // is already set if playback reports back during startPlay.
        voicePlayedId_ = messageId;
        // Decoding turns the URL's path into a plain file path: "/a%20b.ogg" becomes "/a b.ogg".
        devices->startPlay(boundChatId(), messageId, url.path(QUrl::FullyDecoded));
    }
}

void ChatPresenter::pauseVoiceMessage(Int64 messageId, QUrl url)
{
    // Pausing skips the speaker check, so a message can still be paused after the speaker was
    // unplugged.
    if (const auto devices = audioDevices(*this, "pauseVoiceMessage"))
        devices->pausePlay(boundChatId(), messageId, url.path(QUrl::FullyDecoded));
}

void ChatPresenter::resumeVoiceMessage(Int64 messageId, QUrl url)
{
    // The speaker may have gone during the pause, so it is checked again.
    if (!voicePlayable("resumeVoiceMessage"))
        return;
    if (const auto devices = audioDevices(*this, "resumeVoiceMessage")) {
        voicePlayedId_ = messageId;
        devices->resumePlay(boundChatId(), messageId, url.path(QUrl::FullyDecoded));
    }
}

void ChatPresenter::seekVoiceMessage(double position)
{
    // Seeking and stopping pass no message id; they act on whatever the repository is playing.
    if (const auto devices = audioDevices(*this, "seekVoiceMessage"))
        devices->seekPlay(float(position));
}

void ChatPresenter::stopVoiceMessage()
{
    if (const auto devices = audioDevices(*this, "stopVoiceMessage"))
        devices->stopPlay();
}
