/*
 * Adds the optional created time, after the version 1 constructor has declared its fields.
 */
#include "messenger/postchatmessageresponsedata_v2.h"

namespace Messenger {

PostChatMessageResponseData_v2::PostChatMessageResponseData_v2()
{
    declareFields(this, [this] {
        return FieldList{field(this, "created", "TimeStamp", &PostChatMessageResponseData_v2::created)};
    });
}

}  // namespace Messenger
