/*
 * Defines the base encrypted message record, which later versions extend; the encryption header
 * and the file list are optional and start unset, while the certificate list hash starts at 0.
 */
#pragma once

#include "messenger/encryptheaderdata_v1.h"
#include "messenger/filedata_v1.h"
#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"

#include <optional>

namespace Messenger {

// Request: an encrypted chat message.
class PostEncryptedChatMessageData_v1 : public SerializedData<PostEncryptedChatMessageData_v1>
{
public:
    PostEncryptedChatMessageData_v1();

    ChatId chatId = 0;
    MessageId senderMessageId = 0;
    QByteArray encryptedData;
    CertificateListHash certificateListHash = 0;
    std::optional<EncryptHeaderData> encryptHeader;
    std::optional<FileList> fileList;
};

}  // namespace Messenger
