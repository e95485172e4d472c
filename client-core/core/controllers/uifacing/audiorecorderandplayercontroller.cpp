/*
 * Runs one voice recording and one playback on the shared audio device, with files from the
 * container. A start request opens the file, gives the recorder or player to the device and, once
 * that runs, stores the caller's delegates; the signals of the recorder and player come back to
 * the handlers here, which answer them. The flags recording_ and playing_ tell whether the device
 * may be switched off, so they are cleared before the recorder or player is stopped. stopRecord
 * and cancelRecord drop the delegates right after stopping, and so count on the finished signal
 * arriving within that call.
 */
#include "core/controllers/uifacing/audiorecorderandplayercontroller.h"

#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/rtaudio/audioinputopusrecorder.h"
#include "core/rtaudio/audioinputoutputinterface.h"
#include "core/rtaudio/audioplayeroggopusfile.h"
#include "core/utils/dcheckmessage.h"
#include "messenger/text/voicemessagetags.h"

#include <QDir>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcAudioRecorderAndPlayer, "c.audio.cn")

using VoiceResult = CoreApi::AudioRecorderAndPlayerResult;

}  // namespace


AudioRecorderAndPlayerController::AudioRecorderAndPlayerController(
    const std::shared_ptr<QThread>& thread, std::shared_ptr<AudioInputOutputInterface> audioDevice,
    std::shared_ptr<CoreApi::CryptoContainerInterface> container, std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher)
    : CoreApi::AudioRecorderAndPlayerGeneratedInterface(true)
    , audioDevice_(std::move(audioDevice))
    , container_(std::move(container))
    , recorder_(std::make_shared<AudioInputOpusRecorder>())
    , player_(std::make_shared<AudioPlayerOggOpusFile>())
    , stateDispatcher_(std::move(stateDispatcher))
{
    // The recorder and player are not children of this object, so moving the controller does not
    // take them along. With all three on one thread their signals arrive as direct calls. Without
    // a thread they stay on the one that constructed them.
    if (thread) {
        moveToThread(thread.get());
        recorder_->moveToThread(thread.get());
        player_->moveToThread(thread.get());
    }
    // Delegates travel as slot arguments, and a queued call can only carry types registered under
    // the name used in the slot's signature. Without an entry here, Qt drops such a call at run
    // time with a warning. A new delegate type needs its line too.
    qRegisterMetaType<CoreApi::AudioRecorderAndPlayerResult>("CoreApi::AudioRecorderAndPlayerResult");
    qRegisterMetaType<CoreApi::RecordStarted>("CoreApi::RecordStarted");
    qRegisterMetaType<CoreApi::RecordStoped>("CoreApi::RecordStoped");
    qRegisterMetaType<CoreApi::RecordCanceled>("CoreApi::RecordCanceled");
    qRegisterMetaType<CoreApi::PlayStarted>("CoreApi::PlayStarted");
    qRegisterMetaType<CoreApi::PlayStoped>("CoreApi::PlayStoped");
    qRegisterMetaType<CoreApi::PlayPaused>("CoreApi::PlayPaused");
    qRegisterMetaType<CoreApi::PlayResumed>("CoreApi::PlayResumed");
    qRegisterMetaType<CoreApi::ProgressChanged>("CoreApi::ProgressChanged");
    qRegisterMetaType<CoreApi::SpeakerSet>("CoreApi::SpeakerSet");
}

AudioRecorderAndPlayerController::~AudioRecorderAndPlayerController()
{
    // The device outlives this controller: it must not keep our objects.
    if (audioDevice_) {
        audioDevice_->removeInputProcessor(recorder_);
        audioDevice_->removePlayer(player_);
    }
}

bool AudioRecorderAndPlayerController::doInitialize()
{
    connections_ << connect(player_.get(), &AudioPlayerOggOpusFile::finished, this,
                            &AudioRecorderAndPlayerController::onAudioPlayerFinished);
    connections_ << connect(recorder_.get(), &AudioInputOpusRecorder::finished, this,
                            &AudioRecorderAndPlayerController::onAudioRecorderFinished);
    connections_ << connect(player_.get(), &AudioPlayerOggOpusFile::paused, this,
                            &AudioRecorderAndPlayerController::onAudioPlayerPausedChanged);
    // The lambda looks up progress_ at each signal, so a delegate stored by a later startPlay gets
    // the reports from then on without a new connection.
    connections_ << connect(player_.get(), &AudioPlayerOggOpusFile::progressChanged, this,
                            [this](float progress) { progress_(progress); });
    return CoreApi::AudioRecorderAndPlayerGeneratedInterface::doInitialize();
}

void AudioRecorderAndPlayerController::doDeinitialize()
{
    // Emptied first, so that stopping the recorder and player below does not answer callers during
    // shutdown.
    recordStoped_ = {};
    recordCanceled_ = {};
    playStoped_ = {};
    progress_ = {};
    playPaused_ = {};
    playResumed_ = {};
    // Taken before the flags are cleared, since the device is only to be released below if a
    // recording or playback of ours was using it.
    const bool wasActive = recording_ || playing_;
    if (recording_ && !recordedFileName_.isEmpty()) {
        // Removes the unfinished file through onAudioRecorderFinished.
        recording_ = false;
        recorder_->stopRecording(true);
    }
    if (playing_) {
        playing_ = false;
        audioDevice_->removePlayer(player_);
        player_->stopPlaying(false);
    }
    recording_ = false;
    playing_ = false;
    paused_ = false;
    durationMs_ = 0;
    if (wasActive && audioDevice_) {
        audioDevice_->removeInputProcessor(recorder_);
        deactivateDeviceUnlessBusy();
    }
    // Comes last: the finished signal of a stopped recording must still reach
    // onAudioRecorderFinished, or the unfinished file would remain.
    CoreApi::AudioRecorderAndPlayerGeneratedInterface::doDeinitialize();
}

QString AudioRecorderAndPlayerController::containerPathFor(const QString& fileName)
{
    // Names are container paths: rooted at the container ("/.chats/42/x.ogg",
    // as the chat screen records them) or relative to its root.
    if (fileName.isEmpty() || fileName.contains(QLatin1String(".."))
        || fileName.contains(QLatin1Char('\\')) || fileName.contains(QChar(0)))
        return QString();
    // The added slash roots relative names and cleanPath folds the rest: "a/./b.ogg" becomes
    // "/a/b.ogg". The name "." becomes "/", which the size check below refuses because it names
    // the root and no file. Two dots in a row were refused above wherever they stand, so "a..ogg"
    // does not get here.
    const QString path = QDir::cleanPath(QLatin1Char('/') + fileName);
    if (!path.startsWith(QLatin1Char('/')) || path.size() < 2)
        return QString();
    return path;
}

std::shared_ptr<CoreApi::FileGeneratedInterface> AudioRecorderAndPlayerController::openContainerFile(const QString& path)
{
    // A refused name arrives as an empty path, so callers need one null check for a bad name and a
    // closed container alike.
    if (path.isEmpty() || !container_ || !container_->isOpen())
        return nullptr;
    return std::shared_ptr<CoreApi::FileGeneratedInterface>(container_->openFile(path));
}

void AudioRecorderAndPlayerController::deactivateDeviceUnlessBusy()
{
    // Callers clear their own flag before calling this, otherwise their finished work would still
    // count as a user of the device. A priority object on the device also keeps it running.
    if (!recording_ && !playing_ && !audioDevice_->holdsPriorityObject())
        audioDevice_->setActive(false, false);
}

CoreApi::AudioPlayState AudioRecorderAndPlayerController::currentPlayState()
{
    CoreApi::AudioPlayState state;
    // Without a playback the default state is returned. A paused playback still counts as playing,
    // with both flags set.
    if (!playing_)
        return state;
    state.fileName = player_->fileName();
    state.playing = true;
    state.paused = paused_;
    state.progress = player_->progress();
    return state;
}

void AudioRecorderAndPlayerController::startRecord(QString fileName, CoreApi::RecordStarted started, CoreApi::RecordStoped stoped,
                                                   CoreApi::RecordCanceled canceled)
{
    qCDebug(lcAudioRecorderAndPlayer) << objectName() << "startRecord" << fileName;
    DCHECK(!fileName.isEmpty()) << "Name should not be empty";
    // A recording still running is ended and kept, and its caller answered, before the delegates
    // are emptied. Emptying them first would leave that caller without an answer.
    endRecording();
    recordStoped_ = {};
    recordCanceled_ = {};
    const QString path = containerPathFor(fileName);
    std::shared_ptr<CoreApi::FileGeneratedInterface> file = openContainerFile(path);
    if (!file) {
        started(VoiceResult::GeneralError);
        return;
    }
    // Typed as the voice messages received are: the chat's voice files are
    // listed by it.
    file->setFileType(QLatin1String(CoreApi::ApiV2::kVoiceMessageType));
    // The device is asked before the recorder starts; a refusal is reported as Busy.
    if (!audioDevice_->setInputProcessor(recorder_, {})) {
        started(VoiceResult::Busy);
        return;
    }
    if (!recorder_->startRecording(std::move(file))) {
        DCHECK(false) << "Can't start record";
        audioDevice_->removeInputProcessor(recorder_);
        deactivateDeviceUnlessBusy();
        started(VoiceResult::GeneralError);
        return;
    }
    audioDevice_->setActive(true, false);
    recordedFileName_ = path;
    // Stored only now that the recording runs. A start that failed is answered through started
    // alone, and its stoped and canceled are not called.
    recordStoped_ = std::move(stoped);
    recordCanceled_ = std::move(canceled);
    recording_ = true;
    stateDispatcher_->setRecordingAudioMsgState(true);
    started(VoiceResult::Ok);
}

void AudioRecorderAndPlayerController::endRecording()
{
    if (recording_) {
        // Detached from the device first, so that no more input reaches a recorder that is being
        // finished. stopRecording(false) then keeps the file, and onAudioRecorderFinished answers
        // recordStoped_.
        audioDevice_->removeInputProcessor(recorder_);
        recording_ = false;
        deactivateDeviceUnlessBusy();
        recorder_->stopRecording(false);
    } else if (!recordStoped_.isEmpty()) {
        recordStoped_.callAndRelease(VoiceResult::NotStarted);
    }
}

void AudioRecorderAndPlayerController::stopRecord()
{
    qCDebug(lcAudioRecorderAndPlayer) << objectName() << "stopRecord";
    endRecording();
    recordStoped_ = {};
    recordCanceled_ = {};
    stateDispatcher_->setRecordingAudioMsgState(false);
}

void AudioRecorderAndPlayerController::cancelRecord()
{
    // The file is removed and recordCanceled_ answered in onAudioRecorderFinished, which also
    // detaches the recorder from the device. The stop delegate of a cancelled recording is dropped
    // below without an answer.
    if (recording_) {
        recording_ = false;
        recorder_->stopRecording(true);
    } else if (!recordCanceled_.isEmpty()) {
        recordCanceled_.callAndRelease(VoiceResult::NotStarted);
    }
    recordStoped_ = {};
    recordCanceled_ = {};
    stateDispatcher_->setRecordingAudioMsgState(false);
}

void AudioRecorderAndPlayerController::onAudioRecorderFinished(bool result, bool forCancel)
{
    // The recorder may have ended on its own (an encoder error).
    recording_ = false;
    if (forCancel) {
        DCHECK(!recordedFileName_.isEmpty()) << "Name should not be empty";
        // The name is used to remove the file and then forgotten. After a recording that is kept
        // it stays until the next successful startRecord overwrites it.
        if (!recordedFileName_.isEmpty()) {
            const bool removed = container_ && container_->isOpen() && container_->removeFile(recordedFileName_);
            DCHECK(removed) << "Error removing file";
        }
        recordedFileName_.clear();
    }
    // Depends only on the recorder's result: a cancel that went well answers Ok, as a normal stop
    // does.
    const VoiceResult outcome = result ? VoiceResult::Ok : VoiceResult::GeneralError;
    if (forCancel)
        recordCanceled_.callAndRelease(outcome);
    else
        recordStoped_.callAndRelease(outcome);
    audioDevice_->removeInputProcessor(recorder_);
    deactivateDeviceUnlessBusy();
    stateDispatcher_->setRecordingAudioMsgState(false);
}

void AudioRecorderAndPlayerController::startPlay(QString fileName, CoreApi::PlayStarted started, CoreApi::PlayStoped stoped,
                                                 CoreApi::ProgressChanged progress)
{
    qCDebug(lcAudioRecorderAndPlayer) << objectName() << "startPlay" << fileName;
    // The previous caller is told at once that its playback was interrupted. callAndRelease leaves
    // the delegate empty, so onAudioPlayerFinished does not answer it a second time when the
    // player is stopped below.
    if (!playStoped_.isEmpty()) {
        playStoped_.callAndRelease(VoiceResult::Interrupted);
        progress_ = {};
    }
    if (recording_) {
        started(VoiceResult::Busy);
        return;
    }
    if (playing_) {
        // Cleared before stopping, so that onAudioPlayerFinished does not take this for the end of
        // the file and switch the device off between two playbacks.
        playing_ = false;
        paused_ = false;
        player_->stopPlaying(true);
    }
    const QString path = containerPathFor(fileName);
    std::shared_ptr<CoreApi::FileGeneratedInterface> file = openContainerFile(path);
    // Opened a second time so that reading the duration leaves the player's own handle untouched.
    // This handle is given up before playback starts.
    std::shared_ptr<CoreApi::FileGeneratedInterface> tagsFile = file ? openContainerFile(path) : nullptr;
    if (!file || !tagsFile) {
        started(VoiceResult::GeneralError);
        return;
    }
    // The callback captures a copy of the name instead of this, because the device outlives the
    // controller and may still hold the callback then.
    const QString name = objectName();
    const bool installed =
        audioDevice_->setPlayer(player_, [name](const std::shared_ptr<AudioPlayerInterface>& replaced) {
            qCDebug(lcAudioRecorderAndPlayer) << name << "Player replaced lambda. Old Player" << replaced.get();
        });
    if (!installed) {
        started(VoiceResult::Busy);
        return;
    }
    audioDevice_->setActive(true, false);
    // Kept for seekPlay, which turns a percentage into a position in the file.
    durationMs_ = CoreApi::readOggOpusDuration(tagsFile);
    tagsFile.reset();
    if (!player_->startPlaying(std::move(file))) {
        DCHECK(false) << "Can't start playing";
        audioDevice_->removePlayer(player_);
        deactivateDeviceUnlessBusy();
        started(VoiceResult::GeneralError);
        return;
    }
    stateDispatcher_->setPlayingAudioMsgState(true);
    // As with a recording, the delegates are stored only after a successful start, so a failed one
    // is answered through started alone.
    playStoped_ = std::move(stoped);
    progress_ = std::move(progress);
    playing_ = true;
    paused_ = false;
    started(VoiceResult::Ok);
}

void AudioRecorderAndPlayerController::stopPlay()
{
    qCDebug(lcAudioRecorderAndPlayer) << objectName() << "stopPlay";
    stateDispatcher_->setPlayingAudioMsgState(false);
    // playing_ is false by the time the player reports its end, so onAudioPlayerFinished answers
    // the caller but leaves switching the device off to the last line here.
    if (playing_) {
        audioDevice_->removePlayer(player_);
        playing_ = false;
        paused_ = false;
        player_->stopPlaying(false);
    } else if (!playStoped_.isEmpty()) {
        playStoped_.callAndRelease(VoiceResult::NotStarted);
        progress_ = {};
    }
    deactivateDeviceUnlessBusy();
}

void AudioRecorderAndPlayerController::onAudioPlayerFinished(bool result, bool interrupted)
{
    qCDebug(lcAudioRecorderAndPlayer) << objectName() << "AudioRecorderAndPlayer::onAudioPlayerFinished" << result;
    // Still playing: the file came to its end.
    const bool endedByItself = playing_;
    if (!playStoped_.isEmpty()) {
        // An interruption outranks the result: result true with interrupted true is answered as
        // Interrupted, not Ok.
        playStoped_.callAndRelease(interrupted ? VoiceResult::Interrupted : result ? VoiceResult::Ok : VoiceResult::GeneralError);
        progress_ = {};
    }
    audioDevice_->removePlayer(player_);
    stateDispatcher_->setPlayingAudioMsgState(false);
    if (endedByItself) {
        playing_ = false;
        paused_ = false;
        deactivateDeviceUnlessBusy();
    }
}

void AudioRecorderAndPlayerController::pausePlay(CoreApi::PlayPaused paused)
{
    qCDebug(lcAudioRecorderAndPlayer) << objectName() << "AudioRecorderAndPlayer::pausePlay";
    if (!playing_) {
        paused(VoiceResult::NotStarted);
        return;
    }
    stateDispatcher_->setPlayingAudioMsgState(false);
    // Answered later, when the player's paused signal reaches onAudioPlayerPausedChanged. paused_
    // is set without waiting for it.
    playPaused_ = std::move(paused);
    paused_ = true;
    player_->pause();
}

void AudioRecorderAndPlayerController::resumePlay(CoreApi::PlayResumed resumed)
{
    qCDebug(lcAudioRecorderAndPlayer) << objectName() << "AudioRecorderAndPlayer::resumePlay";
    if (!playing_) {
        resumed(VoiceResult::NotStarted);
        return;
    }
    if (!paused_) {
        resumed(VoiceResult::NotPaused);
        return;
    }
    // Unlike pausing, resuming leaves paused_ alone until the player confirms, so currentPlayState
    // keeps reporting a pause until then.
    playResumed_ = std::move(resumed);
    player_->resume();
    stateDispatcher_->setPlayingAudioMsgState(true);
}

void AudioRecorderAndPlayerController::onAudioPlayerPausedChanged(bool value)
{
    qCDebug(lcAudioRecorderAndPlayer) << objectName() << "AudioRecorderAndPlayer::onAudioPlayerPausedChanged"
                                      << value;
    // Both delegates are called without being released: they stay stored until the next request of
    // their kind replaces them or doDeinitialize empties them.
    if (value && !playPaused_.isEmpty()) {
        playPaused_(VoiceResult::Ok);
        stateDispatcher_->setPlayingAudioMsgState(false);
    } else if (!value && !playResumed_.isEmpty()) {
        paused_ = false;
        stateDispatcher_->setPlayingAudioMsgState(true);
        playResumed_(VoiceResult::Ok);
    }
}

void AudioRecorderAndPlayerController::setPlayLoudSpeaker(bool val, CoreApi::SpeakerSet set)
{
    // The answer true only says that the setting was handed to the device; no outcome is read
    // back.
    audioDevice_->setLoudSpeaker(val);
    set(true);
}

void AudioRecorderAndPlayerController::seekPlay(float progress)
{
    DCHECK(playing_) << "Can't seek something that is not playing";
    // Only NaN differs from itself. It becomes 0 here, because clamp would let it through and
    // converting it to int is undefined. With a duration of 8050 ms, 50 gives 80.5 * 50 = 4025 ms,
    // where integer division would lose the half and give 4000; 150 is clamped to 100 and gives
    // 8050.
    const float percent = progress == progress ? std::clamp(progress, 0.0f, 100.0f) : 0.0f;
    // A paused player plays no frame that would tell the new place: it is
    // told here, so that the message shows where it will go on.
    if (player_->seek(int(double(durationMs_) / 100.0 * double(percent))))
        progress_(player_->progress());
}
