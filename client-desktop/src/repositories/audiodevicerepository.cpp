/*
 * Forwards recording and playback requests to the core's recorder and reports its results as
 * signals. Each request goes through postToRecorder, which looks up the recorder inside the posted
 * task and not beforehand. Requests that expect an answer first build delegates holding the chat,
 * message or file they concern, because the recorder reports only a result or a progress value.
 * Stopping, cancelling and seeking pass no delegate.
 */
#include "repositories/audiodevicerepository.h"

#include "core/components/postfunc.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAudioDeviceRepository, "app.repositories.audioDeviceRepository", QtWarningMsg)

AudioDeviceRepository::AudioDeviceRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> core, QObject* parent)
    : IAudioDeviceRepository(parent)
    , core_(core)
{
    setObjectName(QStringLiteral("AudioDeviceRepository"));
    // Queued signal connections can copy the result only if its type is registered.
    qRegisterMetaType<CoreApi::AudioRecorderAndPlayerResult>("CoreApi::AudioRecorderAndPlayerResult");
}

AudioDeviceRepository::~AudioDeviceRepository() = default;

template <typename Fn>
void AudioDeviceRepository::postToRecorder(const char* operation, const char* warning, Fn fn) const
{
    const std::shared_ptr<CoreApi::ApiGeneratedInterface> core = core_.lock();
    if (!core)
        return;
    // The task holds the core weakly, so waiting in the queue does not keep it alive, and it
    // copies the object name because the repository may be gone when it runs. The operation and
    // warning are kept as bare pointers, so callers have to pass string literals or other text
    // that outlives the task.
    auto run = [weakCore = core_, name = objectName(), operation, warning, fn = std::move(fn)]() {
        const std::shared_ptr<CoreApi::ApiGeneratedInterface> core = weakCore.lock();
        if (!core)
            return;
        const std::shared_ptr<Recorder> recorder = core->audioRecorderAndPlayerManager();
        if (!recorder) {
            qCWarning(lcAudioDeviceRepository).noquote() << name << operation << warning;
            return;
        }
        // The local shared pointer keeps the recorder alive while fn uses the reference; fn must
        // not store that reference.
        fn(*recorder);
    };
    postFunc(core.get(), std::move(run));
}

template <typename Signal, typename... Values>
Delegate<void(IAudioDeviceRepository::Result)> AudioDeviceRepository::emitting(Signal signal, Values... values)
{
    // The values are captured by copy, since the result can come long after the request has
    // returned.
    return Delegate<void(Result)>(this,
                                  [this, signal, values...](Result result) { emit(this->*signal)(values..., result); });
}

void AudioDeviceRepository::startRecord(QString fileName)
{
    // The file name is bound to all three delegates, so each signal names the recording it was
    // started for, even if another has been requested since.
    const CoreApi::RecordStarted started = emitting(&AudioDeviceRepository::recordStarted, fileName);
    const CoreApi::RecordStoped stoped = emitting(&AudioDeviceRepository::recordStopped, fileName);
    // The cancel's result is told as the end of the recording.
    const CoreApi::RecordCanceled canceled = emitting(&AudioDeviceRepository::recordStopped, fileName);
    postToRecorder("startRecord", "Start record failed to acquire audio device",
                   [fileName, started, stoped, canceled](Recorder& recorder) {
                       recorder.startRecord(fileName, started, stoped, canceled);
                   });
}

void AudioDeviceRepository::stopRecord()
{
    // No delegate goes along: recordStopped is emitted only through the delegates that startRecord
    // handed over.
    postToRecorder("stopRecord", "Stop record failed to acquire audio device",
                   [](Recorder& recorder) { recorder.stopRecord(); });
}

void AudioDeviceRepository::cancelRecord()
{
    postToRecorder("cancelRecord", "Cancel record failed to acquire audio device",
                   [](Recorder& recorder) { recorder.cancelRecord(); });
}

void AudioDeviceRepository::startPlay(qint64 chatId, qint64 messageId, QString fileName)
{
    // The recorder gets just the file name. The chat and message ids stay in the delegates and
    // return in the signals, where they tell which message is playing.
    const CoreApi::PlayStarted started = emitting(&AudioDeviceRepository::playStarted, chatId, messageId, fileName);
    const CoreApi::PlayStoped stoped = emitting(&AudioDeviceRepository::playStopped, chatId, messageId, fileName);
    // Built by hand because this callback delivers a float, while emitting makes delegates for a
    // result.
    const CoreApi::ProgressChanged progress(this, [this, chatId, messageId, fileName](float value) {
        emit playProgressChanged(chatId, messageId, fileName, value);
    });
    postToRecorder("startPlay", "Start play failed to acquire audio device",
                   [fileName, started, stoped, progress](Recorder& recorder) {
                       recorder.startPlay(fileName, started, stoped, progress);
                   });
}

void AudioDeviceRepository::stopPlay()
{
    postToRecorder("stopPlay", "Stop play failed to acquire audio device",
                   [](Recorder& recorder) { recorder.stopPlay(); });
}

void AudioDeviceRepository::pausePlay(qint64 chatId, qint64 messageId, QString fileName)
{
    // The ids and file name only label the playPaused signal and do not select what is paused, so
    // the caller has to pass those of the message being played.
    const CoreApi::PlayPaused paused = emitting(&AudioDeviceRepository::playPaused, chatId, messageId, fileName);
    postToRecorder("pausePlay", "Pause play failed to acquire audio device",
                   [paused](Recorder& recorder) { recorder.pausePlay(paused); });
}

void AudioDeviceRepository::resumePlay(qint64 chatId, qint64 messageId, QString fileName)
{
    const CoreApi::PlayResumed resumed = emitting(&AudioDeviceRepository::playResumed, chatId, messageId, fileName);
    // The recorder's missing-device text is shared with pausing and seeking.
    postToRecorder("resumePlay", "Pause play failed to acquire audio device",
                   [resumed](Recorder& recorder) { recorder.resumePlay(resumed); });
}

void AudioDeviceRepository::seekPlay(float progress)
{
    // The position is passed on as given, without a range check here.
    postToRecorder("seekPlay", "Pause play failed to acquire audio device",
                   [progress](Recorder& recorder) { recorder.seekPlay(progress); });
}
