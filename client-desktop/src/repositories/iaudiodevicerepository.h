#pragma once

#include <QObject>
#include <QString>

// Voice-message recording and playback.
// Stand-in: only what the client uses; the full interface is still to come.
class IAudioDeviceRepository : public QObject
{
    Q_OBJECT

public:
    explicit IAudioDeviceRepository(QObject* parent = nullptr)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("IAudioDeviceRepository"));
    }
    ~IAudioDeviceRepository() override = default;

signals:
    // The voice player's answers; result is the core's recorder-and-player
    // result, 0 for success.
    void playStarted(qint64 chatId, qint64 messageId, QString fileName, int result);
    void playStopped(qint64 chatId, qint64 messageId, QString fileName, int result);
    void playPaused(qint64 chatId, qint64 messageId, QString fileName, int result);
    void playResumed(qint64 chatId, qint64 messageId, QString fileName, int result);
    void playProgressChanged(qint64 chatId, qint64 messageId, QString fileName, float progress);
};
