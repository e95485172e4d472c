/*
 * Declares the item's two fields; fromMessageId is a ServiceMessageId, which has its own value
 * writer and reader, unlike a plain integer.
 */
#include "messenger/getchatservicemessagesitemdata_v1.h"

namespace Messenger {

GetChatServiceMessagesItemData_v1::GetChatServiceMessagesItemData_v1()
{
    declareFields(this, [this] {
        return FieldList{
            field(this, "chatId", "ChatId", &GetChatServiceMessagesItemData_v1::chatId),
            field(this, "fromMessageId", "ServiceMessageId", &GetChatServiceMessagesItemData_v1::fromMessageId),
        };
    });
}

}  // namespace Messenger
