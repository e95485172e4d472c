/*
 * Holds the chats to ask about and a count. The constructor declares both to the SerializedData
 * base, so a new member has to be declared there as well.
 */
#pragma once

#include "messenger/getchatservicemessagesitemdata_v1.h"
#include "messenger/serializeddata.h"

#include <QList>

namespace Messenger {

using GetChatServiceMessagesItemData = GetChatServiceMessagesItemData_v1;

// A service-message query over several chats.
class GetChatServiceMessagesData_v1 : public SerializedData<GetChatServiceMessagesData_v1>
{
public:
    GetChatServiceMessagesData_v1();

    QList<GetChatServiceMessagesItemData> chatParameters;
    quint32 count = 0;
};

}  // namespace Messenger
