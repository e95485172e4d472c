/*
 * Defines the base response record; messageId is optional and starts unset, whereas
 * senderMessageId starts at 0 and has no unset state.
 */
#pragma once

#include "messenger/error.h"
#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"

#include <optional>

namespace Messenger {

// Response to PostChatMessageData.
class PostChatMessageResponseData_v1 : public SerializedData<PostChatMessageResponseData_v1>
{
public:
    PostChatMessageResponseData_v1();

    Error result;
    MessageId senderMessageId = 0;
    std::optional<MessageId> messageId;
};

}  // namespace Messenger
