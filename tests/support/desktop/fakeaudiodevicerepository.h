#pragma once

#include "repositories/iaudiodevicerepository.h"

#include <QList>
#include <QString>
#include <QStringList>

// Keeps the recorder and player calls; the test answers with the signals.
class FakeAudioDeviceRepository : public IAudioDeviceRepository
{
public:
    struct Play
    {
        QString operation;
        qint64 chatId = 0;
        qint64 messageId = 0;
        QString path;
    };

    void startRecord(const QString& filePath) override { recordings.append(filePath); }
    void stopRecord() override { calls.append(QStringLiteral("stopRecord")); }
    void cancelRecord() override { calls.append(QStringLiteral("cancelRecord")); }
    void startPlay(qint64 chatId, qint64 messageId, const QString& path) override
    {
        plays.append({QStringLiteral("startPlay"), chatId, messageId, path});
    }
    void pausePlay(qint64 chatId, qint64 messageId, const QString& path) override
    {
        plays.append({QStringLiteral("pausePlay"), chatId, messageId, path});
    }
    void resumePlay(qint64 chatId, qint64 messageId, const QString& path) override
    {
        plays.append({QStringLiteral("resumePlay"), chatId, messageId, path});
    }
    void seekPlay(float position) override { seeks.append(position); }
    void stopPlay() override { calls.append(QStringLiteral("stopPlay")); }

    QStringList recordings;
    QStringList calls;
    QList<Play> plays;
    QList<float> seeks;
};
