/*
 * Describes one chat's group of service messages by two fields: the chat id and a nested list of
 * message records.
 */
#include "core/network/http/serializedchatservicemessagesbychatdata_v1.h"

namespace Messenger {

SerializedChatServiceMessagesByChatData_v1::SerializedChatServiceMessagesByChatData_v1()
{
    declareFields(this, [this] {
        return FieldList{
            field(this, "chatId", "ChatId", &SerializedChatServiceMessagesByChatData_v1::chatId),
            field(this, "messages", "SerializedChatServiceMessageList",
                  &SerializedChatServiceMessagesByChatData_v1::messages),
        };
    });
}

}  // namespace Messenger
