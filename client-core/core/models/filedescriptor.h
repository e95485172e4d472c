#pragma once

#include <QByteArray>
#include <QStringList>

// The file part of an outgoing message body, with the files its resizes are
// uploaded from.
struct FileDescriptor
{
    QByteArray descriptor;
    QStringList resizePaths;
    qint64 totalSize = 0;
};
