#pragma once

#include "core/components/corecomponent.h"
#include "core/components/delegate.h"

#include <QString>

namespace CoreApi {

enum class AudioRecorderAndPlayerResult : int {
    Ok = 0,
    // The audio device is taken, for example by a call.
    Busy = 1,
    // The playback was replaced by another one.
    Interrupted = 2,
    GeneralError = 3,
    // Nothing is being recorded or played.
    NotStarted = 4,
    NotPaused = 5,
};

// What is playing now; an empty name when nothing is.
struct AudioPlayState {
    QString fileName;
    bool playing = false;
    bool paused = false;
    float progress = 0.0f;
};

using RecordStarted = Delegate<void(AudioRecorderAndPlayerResult)>;
using RecordStoped = Delegate<void(AudioRecorderAndPlayerResult)>;
using RecordCanceled = Delegate<void(AudioRecorderAndPlayerResult)>;
using PlayStarted = Delegate<void(AudioRecorderAndPlayerResult)>;
using PlayStoped = Delegate<void(AudioRecorderAndPlayerResult)>;
using PlayPaused = Delegate<void(AudioRecorderAndPlayerResult)>;
using PlayResumed = Delegate<void(AudioRecorderAndPlayerResult)>;
// Played samples over all samples, 0 to 1.
using ProgressChanged = Delegate<void(float)>;
using SpeakerSet = Delegate<void(bool)>;

// The desktop's entry to voice messages: records into and plays from files
// of the encrypted container on the core's shared audio device. Every
// outcome arrives through a delegate handed over with the request.
class AudioRecorderAndPlayerGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    // Synchronous, on the component's thread.
    virtual AudioPlayState currentPlayState() = 0;

public slots:
    virtual void startRecord(QString fileName, CoreApi::RecordStarted started, CoreApi::RecordStoped stoped,
                             CoreApi::RecordCanceled canceled) = 0;
    virtual void stopRecord() = 0;
    virtual void cancelRecord() = 0;
    virtual void startPlay(QString fileName, CoreApi::PlayStarted started, CoreApi::PlayStoped stoped,
                           CoreApi::ProgressChanged progress) = 0;
    virtual void stopPlay() = 0;
    virtual void pausePlay(CoreApi::PlayPaused paused) = 0;
    virtual void resumePlay(CoreApi::PlayResumed resumed) = 0;
    virtual void setPlayLoudSpeaker(bool val, CoreApi::SpeakerSet set) = 0;
    // progress: a percentage of the duration.
    virtual void seekPlay(float progress) = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::AudioRecorderAndPlayerResult)
