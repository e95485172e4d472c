#pragma once

#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"

namespace Messenger {

// Request: a page of chat messages around a message.
class GetChatMessagesByOffsetData_v1 : public SerializedData<GetChatMessagesByOffsetData_v1>
{
public:
    GetChatMessagesByOffsetData_v1();

    ChatId chatId = 0;
    MessageId fromMessageId = 0;
    qint32 offset = 0;
    quint32 count = 0;
    MessageId horizon = 0;
};

}  // namespace Messenger
