#pragma once

#include "multimedia/multimediaplayer.h"

#include <QAbstractVideoSurface>
#include <QObject>

// What a VideoOutput item takes as its source: an object whose
// videoSurface property it writes.
class PlayerSource : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractVideoSurface* videoSurface READ videoSurface WRITE setVideoSurface)

public:
    explicit PlayerSource(MultimediaPlayer* player) : m_player(player) {}
    QAbstractVideoSurface* videoSurface() const { return m_player->videoSurface(); }
    void setVideoSurface(QAbstractVideoSurface* surface) { m_player->setVideoSurface(surface); }

private:
    MultimediaPlayer* m_player;
};
