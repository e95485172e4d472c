#pragma once

#include "core/api/messages/records/devicesbylogin.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>

namespace CoreApi {
namespace ApiV2 {

// What the send path needs of an upload to post it.
struct UploadFileInfo
{
    qint64 groupId = 0;
    qint64 senderMessageId = 0;
    quint64 certsHash = 0;
    qint64 fileSize = 0;
    qint16 blocksCount = 0;
    QByteArray contentId;
    QByteArray headerHash;
    QByteArray senderHash;
    qint64 auxiliaryValue = 0;
    QList<qint64> ownDeviceSerials;
    bool silent = false;
    DevicesByLogin receiverDevices;
    QByteArray downloadUrl;
    QByteArray contentHash;
    QByteArray fileId;
    qint64 editMessageIdCopy = 0;
    QByteArrayList mentionListCopy;
};

}  // namespace ApiV2
}  // namespace CoreApi
