/*
 * Readers for the list shapes that the message records share, each handing readCountedList a
 * function that reads one item.
 */
#include "core/api/messages/records/recordstreams.h"

namespace CoreApi {
namespace ApiV2 {

bool readByteArrayList(QDataStream& stream, QByteArrayList& list)
{
    return readCountedList(stream, list, [](QDataStream& s, QByteArray& item) { s >> item; });
}

bool readInt64List(QDataStream& stream, QList<qint64>& list)
{
    return readCountedList(stream, list, [](QDataStream& s, qint64& item) { s >> item; });
}

bool readDevicesByLogin(QDataStream& stream, DevicesByLogin& list)
{
    return readCountedList(stream, list, [](QDataStream& s, QPair<QByteArray, QList<qint64>>& item) {
        s >> item.first;
        // After a failed login read, the bytes that follow are not taken for a device count.
        if (s.status() == QDataStream::Ok)
            readInt64List(s, item.second);
    });
}

}  // namespace ApiV2
}  // namespace CoreApi
