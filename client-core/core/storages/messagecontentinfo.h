#pragma once

#include "messageresizeinfo.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The file part of a file message.
struct MessageContentInfo
{
    // Container path of the message's file.
    QString contentFileName;
    // The name the file is sent under, as the user picked it; not stored.
    QString originalFileName;
    qint64 contentFileSize = 0;
    // The message type identifier.
    QByteArray fileMimeType;
    QByteArray thumbnail;
    // Id in the container's thumbnails table, 0 when none.
    qint64 thumbnailId = 0;
    QList<MessageResizeInfo> resizes;
};
