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

    // Recording into a container file and playing one; each answers with the
    // signal of the same meaning. The stand-in does nothing.
    virtual void startRecord(const QString& filePath) { Q_UNUSED(filePath) }
    virtual void stopRecord() {}
    virtual void cancelRecord() {}
    virtual void startPlay(qint64 chatId, qint64 messageId, const QString& filePath)
    {
        Q_UNUSED(chatId) Q_UNUSED(messageId) Q_UNUSED(filePath)
    }
    virtual void pausePlay(qint64 chatId, qint64 messageId, const QString& filePath)
    {
        Q_UNUSED(chatId) Q_UNUSED(messageId) Q_UNUSED(filePath)
    }
    virtual void resumePlay(qint64 chatId, qint64 messageId, const QString& filePath)
    {
        Q_UNUSED(chatId) Q_UNUSED(messageId) Q_UNUSED(filePath)
    }
    virtual void seekPlay(float position) { Q_UNUSED(position) }
    virtual void stopPlay() {}

signals:
    // The recorder's answers; result is the core's recorder-and-player
    // result, 0 for success.
    void recordStarted(QString filePath, int result);
    void recordStopped(QString filePath, int result);
    void recordCanceled(QString filePath, int result);
    // The voice player's answers; result is the core's recorder-and-player
    // result, 0 for success.
    void playStarted(qint64 chatId, qint64 messageId, QString fileName, int result);
    void playStopped(qint64 chatId, qint64 messageId, QString fileName, int result);
    void playPaused(qint64 chatId, qint64 messageId, QString fileName, int result);
    void playResumed(qint64 chatId, qint64 messageId, QString fileName, int result);
    void playProgressChanged(qint64 chatId, qint64 messageId, QString fileName, float progress);
};
