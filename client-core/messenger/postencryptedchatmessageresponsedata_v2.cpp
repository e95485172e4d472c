/*
 * Binds all five fields of the encrypted message response to their members in one list.
 */
#include "messenger/postencryptedchatmessageresponsedata_v2.h"

namespace Messenger {

PostEncryptedChatMessageResponseData_v2::PostEncryptedChatMessageResponseData_v2()
{
    // No earlier record version is inherited, so the common fields result, senderMessageId and
    // messageId have to be listed here too.
    declareFields(this, [this] {
        return FieldList{
            field(this, "result", "Error", &PostEncryptedChatMessageResponseData_v2::result),
            field(this, "senderMessageId", "MessageId", &PostEncryptedChatMessageResponseData_v2::senderMessageId),
            field(this, "messageId", "MessageId", &PostEncryptedChatMessageResponseData_v2::messageId),
            field(this, "certificates", "QByteArrayList", &PostEncryptedChatMessageResponseData_v2::certificates),
            field(this, "created", "TimeStamp", &PostEncryptedChatMessageResponseData_v2::created),
        };
    });
}

}  // namespace Messenger
