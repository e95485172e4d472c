#pragma once

#include <QByteArray>
#include <QString>

// One downscaled variant of an image message.
struct MessageResizeInfo
{
    int width = 0;
    int height = 0;
    int format = 0;
    // Container path of the resized file.
    QString path;
    // 2: the resized file has been downloaded.
    int state = 0;
    QByteArray downloadUrl;
    qint64 downloadSize = 0;
    qint64 downloadedSize = 0;
};
