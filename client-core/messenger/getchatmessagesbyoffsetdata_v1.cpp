/*
 * Declares the fields of the page request, pairing each wire name with its member. Two fields
 * share the type label "MessageId"; their registry keys still differ because the key also contains
 * the field name.
 */
#include "messenger/getchatmessagesbyoffsetdata_v1.h"

namespace Messenger {

GetChatMessagesByOffsetData_v1::GetChatMessagesByOffsetData_v1()
{
    declareFields(this, [this] {
        return FieldList{
            field(this, "chatId", "ChatId", &GetChatMessagesByOffsetData_v1::chatId),
            field(this, "fromMessageId", "MessageId", &GetChatMessagesByOffsetData_v1::fromMessageId),
            field(this, "offset", "int", &GetChatMessagesByOffsetData_v1::offset),
            field(this, "count", "uint32_t", &GetChatMessagesByOffsetData_v1::count),
            field(this, "horizon", "MessageId", &GetChatMessagesByOffsetData_v1::horizon),
        };
    });
}

}  // namespace Messenger
