#pragma once

#include "core/core/apigeneratedinterface.h"
#include "repositories/iaudiodevicerepository.h"

#include <memory>

// Records and plays voice messages through the core's recorder and player,
// which lives on the core thread. Keeps no state of its own.
class AudioDeviceRepository : public IAudioDeviceRepository
{
    Q_OBJECT

public:
    AudioDeviceRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> core, QObject* parent = nullptr);
    ~AudioDeviceRepository() override;

    void startRecord(QString fileName) override;
    void stopRecord() override;
    void cancelRecord() override;
    void startPlay(qint64 chatId, qint64 messageId, QString fileName) override;
    void stopPlay() override;
    void pausePlay(qint64 chatId, qint64 messageId, QString fileName) override;
    void resumePlay(qint64 chatId, qint64 messageId, QString fileName) override;
    void seekPlay(float progress) override;

private:
    using Recorder = CoreApi::AudioRecorderAndPlayerGeneratedInterface;

    // Runs fn(recorder) on the core thread; without a recorder there, the
    // warning. Nothing at all without a core.
    template <typename Fn> void postToRecorder(const char* operation, const char* warning, Fn fn) const;
    // A delegate that emits the signal with the request's values and the
    // recorder's result, here and while this repository exists.
    template <typename Signal, typename... Values> Delegate<void(Result)> emitting(Signal signal, Values... values);

    const std::weak_ptr<CoreApi::ApiGeneratedInterface> core_;
};
