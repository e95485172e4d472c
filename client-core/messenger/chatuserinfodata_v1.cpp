/*
 * Lists the members of the record as fields, each with a name, a type name and a pointer to the
 * member. A member left out of the list is not declared as a field.
 */
#include "messenger/chatuserinfodata_v1.h"

namespace Messenger {

ChatUserInfoData_v1::ChatUserInfoData_v1()
{
    declareFields(this, [this] {
        // The type name is text chosen separately from the C++ type: unreadMessageCount is a
        // qint64 listed as "int64_t", and lastMessages is listed without its std::optional.
        // Together with the name it matches the key form of fieldPtr, such as "int64_t
        // unreadMessageCount".
        return FieldList{
            field(this, "chatId", "ChatId", &ChatUserInfoData_v1::chatId),
            field(this, "changed", "TimeStamp", &ChatUserInfoData_v1::changed),
            field(this, "unreadMessageCount", "int64_t", &ChatUserInfoData_v1::unreadMessageCount),
            field(this, "lastMessages", "SerializedChatMessageList", &ChatUserInfoData_v1::lastMessages),
            field(this, "firstMessageId", "MessageId", &ChatUserInfoData_v1::firstMessageId),
            field(this, "firstServiceMessageId", "ServiceMessageId", &ChatUserInfoData_v1::firstServiceMessageId),
            field(this, "lastServiceMessageId", "ServiceMessageId", &ChatUserInfoData_v1::lastServiceMessageId),
            field(this, "lastReadMessageId", "MessageId", &ChatUserInfoData_v1::lastReadMessageId),
            field(this, "maxReadMessageId", "MessageId", &ChatUserInfoData_v1::maxReadMessageId),
            field(this, "maxReadMessageUserId", "UserId", &ChatUserInfoData_v1::maxReadMessageUserId),
        };
    });
}

}  // namespace Messenger
