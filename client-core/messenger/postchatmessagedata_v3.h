#pragma once

#include "messenger/postchatmessagedata_v2.h"
#include "messenger/recordtypes.h"

namespace Messenger {

// Version 3 of the family: adds only its own fields.
class PostChatMessageData_v3 : public PostChatMessageData_v2
{
public:
    PostChatMessageData_v3();
    int dataVersion() const override { return 3; }

    UserIdList mentionList;
};

}  // namespace Messenger
