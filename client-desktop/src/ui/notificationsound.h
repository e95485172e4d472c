#pragma once

#include <QObject>

class QMediaPlayer;

// The popups' sound: one short clip played at half volume.
class NotificationSound : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isStopped() const = 0;
    virtual void play() = 0;
};

// The sound through Qt Multimedia.
class MediaPlayerNotificationSound : public NotificationSound
{
    Q_OBJECT

public:
    explicit MediaPlayerNotificationSound(QObject* parent = nullptr);

    bool isStopped() const override;
    void play() override;

private:
    QMediaPlayer* player_;
};
