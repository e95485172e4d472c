#pragma once

#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"
#include "messenger/servicemessageid.h"

namespace Messenger {

// One chat of a service-message query.
class GetChatServiceMessagesItemData_v1 : public SerializedData<GetChatServiceMessagesItemData_v1>
{
public:
    GetChatServiceMessagesItemData_v1();

    ChatId chatId = 0;
    ServiceMessageId fromMessageId;
};

}  // namespace Messenger
