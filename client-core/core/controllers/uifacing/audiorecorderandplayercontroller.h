#pragma once

#include "core/controllers/uifacing/audiorecorderandplayergeneratedinterface.h"

#include <QString>

#include <memory>

class AudioInputOpusRecorder;
class AudioInputOutputInterface;
class AudioPlayerOggOpusFile;
class QThread;

namespace CoreApi {
class CryptoContainerInterface;
class FileGeneratedInterface;
class StateDispatcherInterface;
}  // namespace CoreApi

// Records voice messages into container files and plays them back on the
// core's one audio device, which it shares with calls: a call's objects
// take precedence (Busy). Lives on the core's execution thread; every
// outcome goes back through the delegate handed over with its request.
class AudioRecorderAndPlayerController : public CoreApi::AudioRecorderAndPlayerGeneratedInterface
{
    Q_OBJECT

public:
    AudioRecorderAndPlayerController(const std::shared_ptr<QThread>& thread,
                                     std::shared_ptr<AudioInputOutputInterface> audioDevice,
                                     std::shared_ptr<CoreApi::CryptoContainerInterface> container,
                                     std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher);
    ~AudioRecorderAndPlayerController() override;

    CoreApi::AudioPlayState currentPlayState() override;

    // The container path of a voice file name, or empty when the name is
    // refused: empty, absolute, with "..", a backslash or a NUL.
    static QString containerPathFor(const QString& fileName);

    // For tests: the recorder and the player the device is given.
    const std::shared_ptr<AudioInputOpusRecorder>& recorder() const { return recorder_; }
    const std::shared_ptr<AudioPlayerOggOpusFile>& player() const { return player_; }

public slots:
    void startRecord(QString fileName, CoreApi::RecordStarted started, CoreApi::RecordStoped stoped,
                     CoreApi::RecordCanceled canceled) override;
    void stopRecord() override;
    void cancelRecord() override;
    void startPlay(QString fileName, CoreApi::PlayStarted started, CoreApi::PlayStoped stoped,
                   CoreApi::ProgressChanged progress) override;
    void stopPlay() override;
    void pausePlay(CoreApi::PlayPaused paused) override;
    void resumePlay(CoreApi::PlayResumed resumed) override;
    void setPlayLoudSpeaker(bool val, CoreApi::SpeakerSet set) override;
    void seekPlay(float progress) override;

    void onAudioPlayerFinished(bool result, bool interrupted);
    void onAudioRecorderFinished(bool result, bool forCancel);
    void onAudioPlayerPausedChanged(bool value);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    // A file of the open container, or none.
    std::shared_ptr<CoreApi::FileGeneratedInterface> openContainerFile(const QString& path);
    void endRecording();
    // The device runs while either a recording or a playback needs it.
    void deactivateDeviceUnlessBusy();

    std::shared_ptr<AudioInputOutputInterface> audioDevice_;
    std::shared_ptr<CoreApi::CryptoContainerInterface> container_;
    CoreApi::RecordStoped recordStoped_;
    CoreApi::RecordCanceled recordCanceled_;
    CoreApi::PlayStoped playStoped_;
    CoreApi::ProgressChanged progress_;
    CoreApi::PlayPaused playPaused_;
    CoreApi::PlayResumed playResumed_;
    std::shared_ptr<AudioInputOpusRecorder> recorder_;
    std::shared_ptr<AudioPlayerOggOpusFile> player_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    bool recording_ = false;
    bool playing_ = false;
    bool paused_ = false;
    qint64 durationMs_ = 0;
    QString recordedFileName_;
};
