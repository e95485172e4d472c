/*
 * Binds the six fields of the encrypted message record to their members, from chatId to fileList;
 * later versions add theirs on top.
 */
#include "messenger/postencryptedchatmessagedata_v1.h"

namespace Messenger {

PostEncryptedChatMessageData_v1::PostEncryptedChatMessageData_v1()
{
    // The member pointers carry the C++ types, including std::optional, while the type name
    // strings give the plain type without it.
    declareFields(this, [this] {
        return FieldList{
            field(this, "chatId", "ChatId", &PostEncryptedChatMessageData_v1::chatId),
            field(this, "senderMessageId", "MessageId", &PostEncryptedChatMessageData_v1::senderMessageId),
            field(this, "encryptedData", "QByteArray", &PostEncryptedChatMessageData_v1::encryptedData),
            field(this, "certificateListHash", "CertificateListHash", &PostEncryptedChatMessageData_v1::certificateListHash),
            field(this, "encryptHeader", "EncryptHeaderData", &PostEncryptedChatMessageData_v1::encryptHeader),
            field(this, "fileList", "FileList", &PostEncryptedChatMessageData_v1::fileList),
        };
    });
}

}  // namespace Messenger
