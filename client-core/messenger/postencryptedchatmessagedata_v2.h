#pragma once

#include "messenger/postencryptedchatmessagedata_v1.h"
#include "messenger/recordtypes.h"

#include <optional>

namespace Messenger {

// Version 2 of the family: adds only its own fields.
class PostEncryptedChatMessageData_v2 : public PostEncryptedChatMessageData_v1
{
public:
    PostEncryptedChatMessageData_v2();
    int dataVersion() const override { return 2; }

    std::optional<MessageId> editMessageId;
};

}  // namespace Messenger
