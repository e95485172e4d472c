/*
 * Adds the optional editMessageId, after the version 1 constructor has declared the fields it
 * inherits.
 */
#include "messenger/postencryptedchatmessagedata_v2.h"

namespace Messenger {

PostEncryptedChatMessageData_v2::PostEncryptedChatMessageData_v2()
{
    declareFields(this, [this] {
        return FieldList{field(this, "editMessageId", "MessageId", &PostEncryptedChatMessageData_v2::editMessageId)};
    });
}

}  // namespace Messenger
