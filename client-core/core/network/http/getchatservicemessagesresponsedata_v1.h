/*
 * Pairs an error value with the messages grouped by chat, both declared for serialization in the
 * constructor.
 */
#pragma once

#include "core/network/http/serializedchatservicemessagesbychatdata_v1.h"
#include "messenger/error.h"

#include <optional>

namespace Messenger {

// Response to GetChatServiceMessagesData.
class GetChatServiceMessagesResponseData_v1 : public SerializedData<GetChatServiceMessagesResponseData_v1>
{
public:
    GetChatServiceMessagesResponseData_v1();

    Error result;
    // Unset differs from an empty list, so test it before use.
    std::optional<SerializedChatServiceMessagesByChatList> messagesByChat;
};

}  // namespace Messenger
