/*
 * Adds mentionList to the encrypted message, after the constructors of versions 1 and 2 have run.
 */
#include "messenger/postencryptedchatmessagedata_v3.h"

namespace Messenger {

PostEncryptedChatMessageData_v3::PostEncryptedChatMessageData_v3()
{
    declareFields(this, [this] {
        return FieldList{field(this, "mentionList", "UserIdList", &PostEncryptedChatMessageData_v3::mentionList)};
    });
}

}  // namespace Messenger
