/*
 * Registers the seven fields of version 1 for generic access. The list order is the order they are
 * written and read in, so moving an entry breaks data read by position.
 */
#include "messenger/serializedchatmessagedata_v1.h"

namespace Messenger {

SerializedChatMessageData_v1::SerializedChatMessageData_v1()
{
    // Once the fields are registered, later objects return early from this call.
    declareFields(this, [this] {
        return FieldList{
            field(this, "messageId", "MessageId", &SerializedChatMessageData_v1::messageId),
            field(this, "senderMessageId", "MessageId", &SerializedChatMessageData_v1::senderMessageId),
            field(this, "senderId", "UserId", &SerializedChatMessageData_v1::senderId),
            field(this, "created", "TimeStamp", &SerializedChatMessageData_v1::created),
            field(this, "message", "QByteArray", &SerializedChatMessageData_v1::message),
            field(this, "encrypted", "bool", &SerializedChatMessageData_v1::encrypted),
            field(this, "fileList", "FileList", &SerializedChatMessageData_v1::fileList),
        };
    });
}

}  // namespace Messenger
