/*
 * Decodes a new-device notice into local variables and fills info only once the whole read has
 * succeeded.
 */
#include "core/models/messagenewdeviceinfo.h"

#include "core/api/messages/records/messagesendreceiverstructsv2.h"

#include <QDataStream>

namespace CoreApi {

bool readMessageNewDeviceInfo(const QByteArray& payload, MessageNewDeviceInfo& info)
{
    QDataStream stream(payload);
    stream.setVersion(ApiV2::kRecordStreamVersion);
    QByteArray device;
    QByteArray address;
    QByteArray third;
    qint64 deviceId = 0;
    stream >> device >> address >> third >> deviceId;
    // One check covers all four fields, because QDataStream keeps its first error; bytes after the
    // id are ignored.
    if (stream.status() != QDataStream::Ok)
        return false;
    info = MessageNewDeviceInfo{QString::fromUtf8(device), QString::fromUtf8(address), QString::fromUtf8(third),
                                deviceId};
    return true;
}

}  // namespace CoreApi
