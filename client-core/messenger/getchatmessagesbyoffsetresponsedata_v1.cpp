/*
 * Declares the fields of the page response. The optional message list is handled by the optional
 * field kind, and haveMore travels as a 32-bit number, not a boolean.
 */
#include "messenger/getchatmessagesbyoffsetresponsedata_v1.h"

namespace Messenger {

GetChatMessagesByOffsetResponseData_v1::GetChatMessagesByOffsetResponseData_v1()
{
    declareFields(this, [this] {
        return FieldList{
            field(this, "result", "Error", &GetChatMessagesByOffsetResponseData_v1::result),
            field(this, "serializedMessages", "SerializedChatMessageList", &GetChatMessagesByOffsetResponseData_v1::serializedMessages),
            field(this, "haveMore", "uint32_t", &GetChatMessagesByOffsetResponseData_v1::haveMore),
        };
    });
}

}  // namespace Messenger
