/*
 * Defines the service message response record; the two optional ids start unset, so a missing id
 * can be told from an id of 0.
 */
#pragma once

#include "messenger/error.h"
#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"
#include "messenger/servicemessageid.h"

#include <optional>

namespace Messenger {

// Response to PostChatServiceMessageData.
class PostChatServiceMessageResponseData_v1 : public SerializedData<PostChatServiceMessageResponseData_v1>
{
public:
    PostChatServiceMessageResponseData_v1();

    Error result;
    MessageId senderMessageId = 0;
    std::optional<MessageId> messageId;
    std::optional<ServiceMessageId> serviceMessageId;
    // A 32-bit number, not a bool.
    quint32 haveMore = 0;
};

}  // namespace Messenger
