#pragma once

#include "repositories/iaudiodevicerepository.h"

#include <QStringList>

// An audio device repository whose signals the test emits itself; the
// operations are only counted by name.
class FakeAudioDeviceRepository : public IAudioDeviceRepository
{
public:
    QStringList requests;

    void startRecord(QString) override { requests << QStringLiteral("startRecord"); }
    void stopRecord() override { requests << QStringLiteral("stopRecord"); }
    void cancelRecord() override { requests << QStringLiteral("cancelRecord"); }
    void startPlay(qint64, qint64, QString) override { requests << QStringLiteral("startPlay"); }
    void stopPlay() override { requests << QStringLiteral("stopPlay"); }
    void pausePlay(qint64, qint64, QString) override { requests << QStringLiteral("pausePlay"); }
    void resumePlay(qint64, qint64, QString) override { requests << QStringLiteral("resumePlay"); }
    void seekPlay(float) override { requests << QStringLiteral("seekPlay"); }
};
