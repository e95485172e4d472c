#pragma once

#include "core/network/frontbodyreader.h"

#include <QDataStream>
#include <QIODevice>

// The read operators of the front records take a data stream (big-endian,
// version 16) as their callers hold one, and read through FrontBodyReader so
// that no length or count in the input sizes an allocation beyond the bytes
// the stream still holds. Fields past the end come out as zero or empty, as
// with Qt's own operators, and the stream's status turns to ReadPastEnd.
template <typename Read>
QDataStream& readFrontRecord(QDataStream& stream, Read read)
{
    QIODevice* device = stream.device();
    const bool usable = device && stream.status() == QDataStream::Ok;
    FrontBodyReader reader(usable ? device->peek(device->bytesAvailable()) : QByteArray());
    if (!usable)
        reader.fail();
    read(reader);
    if (usable)
        device->skip(reader.position());
    if (!reader.ok() && stream.status() == QDataStream::Ok)
        stream.setStatus(QDataStream::ReadPastEnd);
    return stream;
}
