#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QVariantList>

namespace CoreApi {
namespace ApiV2 {

// One file of a received message for this device.
struct FileForDeviceEx2
{
    qint64 serverMessageId = 0;
    qint64 chatId = 0;
    // The key of the download: the message's time in microseconds.
    qint64 messageId = 0;
    qint64 contentSize = 0;
    QByteArray fileBytes1;
    qint32 fileValue4 = 0;
    QByteArray senderId;
    qint64 fileValue5 = 0;
    qint64 senderMessageId = 0;
    QHostAddress fileAddress;
    qint64 fileValue7 = 0;
    qint32 fileValue8 = 0;
    qint32 fileValue9 = 0;
    // The public header hash: the first 32 bytes of the serialized message.
    QByteArray headerHash;
    // Content block files "2" to blocksCount + 1.
    qint16 blocksCount = 0;
    qint16 fileShort2 = 0;
    QByteArray fileBytes4;
    // Directory of the decrypted file below the container base directory.
    qint64 targetId = 0;
    QVariantList fileList1;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::FileForDeviceEx2)
