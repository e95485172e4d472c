/*
 * Plays one bundled clip through a media player that is loaded once, in the constructor, and then
 * reused.
 */
#include "notificationsound.h"

#include <QMediaPlayer>
#include <QUrl>

namespace {

const QUrl kNotificationSoundUrl(QStringLiteral("qrc:/qml/imports/com/desktop/target/sounds/notification.wav"));
// QMediaPlayer counts volume from 0 to 100.
constexpr int kNotificationSoundVolume = 50;

}  // namespace

MediaPlayerNotificationSound::MediaPlayerNotificationSound(QObject* parent)
    : NotificationSound(parent)
    , player_(new QMediaPlayer(this))
{
    player_->setMedia(kNotificationSoundUrl);
    player_->setVolume(kNotificationSoundVolume);
}

bool MediaPlayerNotificationSound::isStopped() const
{
    // True before the first play and again once the clip has run to its end.
    return player_->state() == QMediaPlayer::StoppedState;
}

void MediaPlayerNotificationSound::play()
{
    player_->play();
}
