#pragma once

#include "core/api/messages/records/messagedownloadattributes.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

#include <memory>

namespace CoreApi {
namespace ApiV2 {

// A received message as the chat models get it.
struct DownloadedMessage
{
    MessageDownloadAttributes attributes;
    qint64 fileServerMessageId = 0;
    // The message's time in microseconds since the epoch.
    qint64 messageId = 0;
    qint64 contentSize = 0;
    qint64 fileValue7 = 0;
    qint64 senderMessageId = 0;
    qint64 chatId = 0;
    qint64 fileValue5 = 0;
    qint16 blocksCount = 0;
    QByteArray senderId;
    QHostAddress fileAddress;
    // Hash of the sending device.
    qint64 senderDevHash = 0;
    QString contentUrl;
    QList<QPair<QByteArray, qint64>> files;
    QString extraText1;
    QString extraText2;
    qint8 resizeNumber = -1;
    QString filePath;
    QByteArray reservedBytes;
    // Built from the service attribute form: the message came in the clear,
    // not encrypted.
    bool isServiceMessage = false;
    bool isFileDownload = false;
    QByteArrayList receivers;
    qint64 serverMessageId = -1;
    // Bit 11 of the service attribute form, which other senders set; it
    // carries no data.
    bool secret = false;
    QString serviceMessageId;
    QDateTime changedAt;
    // The message came as a push notification (silently).
    bool pushed = false;
    bool pushedSilently = false;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::DownloadedMessage)
Q_DECLARE_METATYPE(std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>)
