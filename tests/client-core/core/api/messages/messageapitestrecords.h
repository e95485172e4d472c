#pragma once

#include "core/api/messages/records/certificatesinfo.h"
#include "core/network/getchatmessagesrawresult.h"

#include <QByteArray>
#include <QDateTime>

// Cached keys of a chat that pass the validity check: a header of no
// receivers, one own device and one known certificate.
inline CoreApi::ApiV2::CertificatesInfo messageApiValidChatKeys(qint64 chatId)
{
    CoreApi::ApiV2::CertificatesInfo info;
    info.chatId = chatId;
    info.key = QByteArray(32, 'k');
    info.aad = QByteArray(16, 'a');
    info.timeStamp = 1;
    info.encodedPublicHeader = QByteArray::fromHex("0000");
    info.ownDeviceSerials = {1};
    info.setCertificates({"cert"});
    return info;
}

// A front-server notification of a secret message from the sender.
inline GetChatMessagesRawResult::MessageData messageApiSecretNotification(qint64 serverMessageId,
                                                                          const QByteArray& data, qint64 sentMs,
                                                                          const QByteArray& sender)
{
    GetChatMessagesRawResult::MessageData message;
    message.messageId = serverMessageId;
    message.senderLoginHash = sender;
    message.serializedMessageData = data;
    message.created = QDateTime::fromMSecsSinceEpoch(sentMs, Qt::UTC);
    message.senderDeviceHash = 4711;
    message.secretChat = true;
    return message;
}
