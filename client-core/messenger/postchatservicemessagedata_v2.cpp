/*
 * Adds mentionList to the service message, after the version 1 constructor has declared the
 * inherited fields.
 */
#include "messenger/postchatservicemessagedata_v2.h"

namespace Messenger {

PostChatServiceMessageData_v2::PostChatServiceMessageData_v2()
{
    declareFields(this, [this] {
        return FieldList{field(this, "mentionList", "UserIdList", &PostChatServiceMessageData_v2::mentionList)};
    });
}

}  // namespace Messenger
