/*
 * Declares the response's fields to the serialization base. The name and type strings are plain
 * text, so renaming a member or its type does not update them.
 */
#include "core/network/http/getchatservicemessagesresponsedata_v1.h"

namespace Messenger {

GetChatServiceMessagesResponseData_v1::GetChatServiceMessagesResponseData_v1()
{
    declareFields(this, [this] {
        return FieldList{
            field(this, "result", "Error", &GetChatServiceMessagesResponseData_v1::result),
            field(this, "messagesByChat", "SerializedChatServiceMessagesByChatList",
                  &GetChatServiceMessagesResponseData_v1::messagesByChat),
        };
    });
}

}  // namespace Messenger
