/*
 * Adds mentionList, after the constructors of versions 1 and 2 have run.
 */
#include "messenger/postchatmessagedata_v3.h"

namespace Messenger {

PostChatMessageData_v3::PostChatMessageData_v3()
{
    declareFields(this, [this] {
        return FieldList{field(this, "mentionList", "UserIdList", &PostChatMessageData_v3::mentionList)};
    });
}

}  // namespace Messenger
