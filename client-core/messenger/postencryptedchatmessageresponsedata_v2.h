#pragma once

#include "messenger/error.h"
#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"

#include <optional>

namespace Messenger {

// Response to PostEncryptedChatMessageData. It starts its own family, so
// its data version is 1 in spite of its suffix.
class PostEncryptedChatMessageResponseData_v2 : public SerializedData<PostEncryptedChatMessageResponseData_v2>
{
public:
    PostEncryptedChatMessageResponseData_v2();

    Error result;
    MessageId senderMessageId = 0;
    std::optional<MessageId> messageId;
    std::optional<QByteArrayList> certificates;
    std::optional<TimeStamp> created;
};

}  // namespace Messenger
