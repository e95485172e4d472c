#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// What a caller hands to the message storage to insert a message.
struct NewMessageInfo
{
    qint64 chatId = 0;
    qint64 contactId = 0;
    QString text;
    QByteArray textEntities;
    // Message kind: 0 received, 1 sent from this device, 2 sent by the own
    // account from another device, 3 service message.
    int type = 0;
    QDateTime dateTime;
    QDateTime destructionDateTime;
    quint64 storageFileId = 0;
    quint64 storageFileName = 0;
    quint64 encryptedFileSize = 0;
    quint64 storageDevId = 0;
    // 0: the local id becomes the sender message id as well.
    qint64 senderMessageId = 0;
    quint64 senderDevHash = 0;
    quint16 blocksCount = 0;
    QByteArray senderHash;
    QString storageAddr;
    quint64 attributes = 0;
    qint64 replyMessageId = 0;
    QByteArray replyMessageSenderHash;
    // Not stored: the own login hash and the chat's server id, for error reports.
    QByteArray receiverHash;
    qint64 chatIdOnServer = 0;
    qint64 serverMessageId = 0;
    QString downloadUrl;
    bool pushed = false;
    bool pushedSilently = false;
    bool mentioned = false;
};
