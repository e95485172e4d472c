#pragma once

#include "core/api/messages/records/certificatesinfo.h"

#include <QByteArray>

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
