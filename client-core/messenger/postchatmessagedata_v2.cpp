/*
 * Adds editMessageId; the version 1 constructor has already declared the inherited fields by then.
 */
#include "messenger/postchatmessagedata_v2.h"

namespace Messenger {

PostChatMessageData_v2::PostChatMessageData_v2()
{
    declareFields(this, [this] {
        return FieldList{field(this, "editMessageId", "MessageId", &PostChatMessageData_v2::editMessageId)};
    });
}

}  // namespace Messenger
