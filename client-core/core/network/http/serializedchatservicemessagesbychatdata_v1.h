/*
 * Groups service messages under their chat, so that the chat id stands once for the whole list;
 * the elements are records with a field table of their own.
 */
#pragma once

#include "core/network/http/serializedchatservicemessagedata_v1.h"

namespace Messenger {

// The service messages of one chat.
class SerializedChatServiceMessagesByChatData_v1 : public SerializedData<SerializedChatServiceMessagesByChatData_v1>
{
public:
    SerializedChatServiceMessagesByChatData_v1();

    ChatId chatId = 0;
    SerializedChatServiceMessageList messages;
};

using SerializedChatServiceMessagesByChatData = SerializedChatServiceMessagesByChatData_v1;
using SerializedChatServiceMessagesByChatList = QList<SerializedChatServiceMessagesByChatData>;

}  // namespace Messenger
