#pragma once

#include "core/controllers/uifacing/audiorecorderandplayergeneratedinterface.h"

#include <QObject>
#include <QString>

// Voice-message recording and playback. Every result comes as a signal on the
// GUI thread, tagged with the values of the request it answers.
class IAudioDeviceRepository : public QObject
{
    Q_OBJECT

public:
    using Result = CoreApi::AudioRecorderAndPlayerResult;

    explicit IAudioDeviceRepository(QObject* parent = nullptr)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("IAudioDeviceRepository"));
    }
    ~IAudioDeviceRepository() override = default;

    // The end of a recording, requested or not, comes as recordStopped,
    // a cancel included.
    virtual void startRecord(QString fileName) = 0;
    virtual void stopRecord() = 0;
    virtual void cancelRecord() = 0;
    // The end of a playback, requested or not, comes as playStopped.
    virtual void startPlay(qint64 chatId, qint64 messageId, QString fileName) = 0;
    virtual void stopPlay() = 0;
    virtual void pausePlay(qint64 chatId, qint64 messageId, QString fileName) = 0;
    virtual void resumePlay(qint64 chatId, qint64 messageId, QString fileName) = 0;
    // progress: a percentage of the duration (0 to 100), unlike the fraction
    // that playProgressChanged reports.
    virtual void seekPlay(float progress) = 0;

signals:
    void recordStarted(QString fileName, CoreApi::AudioRecorderAndPlayerResult result);
    void recordStopped(QString fileName, CoreApi::AudioRecorderAndPlayerResult result);
    // Declared for listeners of the interface; a cancel is announced by
    // recordStopped.
    void recordCanceled(QString fileName, CoreApi::AudioRecorderAndPlayerResult result);
    void playStarted(qint64 chatId, qint64 messageId, QString fileName, CoreApi::AudioRecorderAndPlayerResult result);
    void playStopped(qint64 chatId, qint64 messageId, QString fileName, CoreApi::AudioRecorderAndPlayerResult result);
    void playPaused(qint64 chatId, qint64 messageId, QString fileName, CoreApi::AudioRecorderAndPlayerResult result);
    void playResumed(qint64 chatId, qint64 messageId, QString fileName, CoreApi::AudioRecorderAndPlayerResult result);
    // progress: played samples over all samples, 0 to 1.
    void playProgressChanged(qint64 chatId, qint64 messageId, QString fileName, float progress);
};
