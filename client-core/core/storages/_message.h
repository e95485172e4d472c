#pragma once

#include "core/api/messages/records/messagepreviewinfo.h"
#include "messagecontentinfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

// A stored message as the message storage reads it.
struct _Message
{
    qint64 id = 0;
    qint64 chatId = 0;
    qint64 contactId = 0;
    QString text;
    QByteArray textEntities;
    // Message kind, as in NewMessageInfo.
    int type = 0;
    QDateTime dateTime;
    QDateTime destructionDateTime;
    QDateTime editedDateTime;
    MessageContentInfo content;
    // Percent, kept by the messages model.
    int downloadProgress = 0;
    quint64 storageFileId = 0;
    quint64 storageFileName = 0;
    quint64 encryptedFileSize = 0;
    quint64 storageDevId = 0;
    QString storageAddr;
    quint16 blocksCount = 0;
    qint64 senderMessageId = 0;
    quint64 senderDevHash = 0;
    QByteArray senderHash;
    quint64 attributes = 0;
    // Sender message id (not a local id) of the message replied to.
    qint64 replyMessageId = 0;
    // A delivery status; uploading until a status row says otherwise.
    int deliveryStatus = 3;
    // A content state; no content until a status row says otherwise.
    int contentState = 4;
    bool edited = false;
    QByteArray replyMessageSenderHash;
    std::shared_ptr<CoreApi::MessagePreviewInfo> preview;
    std::shared_ptr<QByteArray> previewFullImage;
    qint64 serverMessageId = -1;
    QString downloadUrl;
    bool pushed = false;
    bool pushedSilently = false;
    bool mentioned = false;
};

using MessagePtr = std::shared_ptr<_Message>;

inline MessagePtr makeMessageRecord()
{
    return std::make_shared<_Message>();
}
