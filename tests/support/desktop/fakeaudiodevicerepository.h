/*
 * Each operation leaves two traces: its name in `requests`, which alone keeps the order across all
 * of them, and its details in one of four lists chosen by what the operation carries. Nothing is
 * recorded, played or emitted here, so a started recording or playback changes no state until the
 * test emits a signal itself. The lists have no lock, so the calls and the test's reads belong on
 * one thread.
 */
#pragma once

#include "repositories/iaudiodevicerepository.h"

#include <QList>
#include <QString>
#include <QStringList>

// Keeps the recorder and player calls; the test answers with the signals.
// `requests` names every operation in the order called.
class FakeAudioDeviceRepository : public IAudioDeviceRepository
{
public:
    // Start, pause and resume share one list, so `operation` is what tells them apart.
    struct Play
    {
        QString operation;
        qint64 chatId = 0;
        qint64 messageId = 0;
        QString path;
    };

    void startRecord(QString filePath) override
    {
        requests << QStringLiteral("startRecord");
        recordings.append(filePath);
    }
    void stopRecord() override { call(QStringLiteral("stopRecord")); }
    void cancelRecord() override { call(QStringLiteral("cancelRecord")); }
    void startPlay(qint64 chatId, qint64 messageId, QString path) override
    {
        play(QStringLiteral("startPlay"), chatId, messageId, path);
    }
    void pausePlay(qint64 chatId, qint64 messageId, QString path) override
    {
        play(QStringLiteral("pausePlay"), chatId, messageId, path);
    }
    void resumePlay(qint64 chatId, qint64 messageId, QString path) override
    {
        play(QStringLiteral("resumePlay"), chatId, messageId, path);
    }
    void seekPlay(float position) override
    {
        requests << QStringLiteral("seekPlay");
        seeks.append(position);
    }
    void stopPlay() override { call(QStringLiteral("stopPlay")); }

    QStringList requests;
    QStringList recordings;
    // Only the operations without arguments: after startRecord and then stopRecord, `requests`
    // holds both names and this list just "stopRecord".
    QStringList calls;
    QList<Play> plays;
    QList<float> seeks;

private:
    void call(const QString& name)
    {
        requests << name;
        calls.append(name);
    }
    void play(const QString& name, qint64 chatId, qint64 messageId, const QString& path)
    {
        requests << name;
        plays.append({name, chatId, messageId, path});
    }
};
