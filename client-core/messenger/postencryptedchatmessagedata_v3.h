#pragma once

#include "messenger/postencryptedchatmessagedata_v2.h"
#include "messenger/recordtypes.h"

namespace Messenger {

// Version 3 of the family: adds only its own fields.
class PostEncryptedChatMessageData_v3 : public PostEncryptedChatMessageData_v2
{
public:
    PostEncryptedChatMessageData_v3();
    int dataVersion() const override { return 3; }

    UserIdList mentionList;
};

}  // namespace Messenger
