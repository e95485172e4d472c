#pragma once

#include "messenger/postchatmessagedata_v1.h"
#include "messenger/recordtypes.h"

#include <optional>

namespace Messenger {

// Version 2 of the family: adds only its own fields.
class PostChatMessageData_v2 : public PostChatMessageData_v1
{
public:
    PostChatMessageData_v2();
    int dataVersion() const override { return 2; }

    std::optional<MessageId> editMessageId;
};

}  // namespace Messenger
