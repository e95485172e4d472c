#pragma once

#include "core/api/messages/records/devicesbylogin.h"

#include <QByteArrayList>
#include <QDataStream>
#include <QList>

#include <utility>

namespace CoreApi {
namespace ApiV2 {

// Reads a signed 32-bit count and that many items. The count comes from the
// input: nothing is reserved from it and a negative one is corrupt data. On
// failure the items read so far stay in the list and the stream keeps its
// failed status.
template <typename Item, typename ReadItem>
bool readCountedList(QDataStream& stream, QList<Item>& list, ReadItem readItem)
{
    list.clear();
    qint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (count < 0) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    for (qint32 i = 0; i < count; ++i) {
        Item item;
        readItem(stream, item);
        if (stream.status() != QDataStream::Ok)
            return false;
        list.append(std::move(item));
    }
    return true;
}

bool readByteArrayList(QDataStream& stream, QByteArrayList& list);
bool readInt64List(QDataStream& stream, QList<qint64>& list);
bool readDevicesByLogin(QDataStream& stream, DevicesByLogin& list);

// Runs a list read and, when it fails, gives the stream back the status it
// had before: the list simply ends at the failed item.
template <typename Read>
void readListKeepingStatus(QDataStream& stream, Read read)
{
    const QDataStream::Status before = stream.status();
    if (!read()) {
        stream.resetStatus();
        stream.setStatus(before);
    }
}

}  // namespace ApiV2
}  // namespace CoreApi
