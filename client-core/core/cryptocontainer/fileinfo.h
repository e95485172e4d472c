#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace CoreApi {

// One entry of the container's file system as callers see it: a file name
// (with the iNode that holds its content) or a directory.
struct FileInfo
{
    qint64 id = 0;
    qint64 iNode = 0;
    int refCount = 0;
    QString name;
    QString fileType;
    QDateTime dateTimeCreate;
    qint64 fileSize = 0;
    bool isDir = false;
    qint64 initiator = 0;
    qint64 messageId = 0;
    bool hasThumbnail = false;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::FileInfo)
