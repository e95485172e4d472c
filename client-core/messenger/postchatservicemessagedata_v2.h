#pragma once

#include "messenger/postchatservicemessagedata_v1.h"
#include "messenger/recordtypes.h"

namespace Messenger {

// Version 2 of the family: adds only its own fields.
class PostChatServiceMessageData_v2 : public PostChatServiceMessageData_v1
{
public:
    PostChatServiceMessageData_v2();
    int dataVersion() const override { return 2; }

    UserIdList mentionList;
};

}  // namespace Messenger
