/*
 * Ties each member of a service message to a field name and a type name, so that the shared record
 * code can handle it without knowing the class.
 */
#include "core/network/http/serializedchatservicemessagedata_v1.h"

namespace Messenger {

SerializedChatServiceMessageData_v1::SerializedChatServiceMessageData_v1()
{
    using Self = SerializedChatServiceMessageData_v1;
    // The list is passed as a function, so declareFields decides when it gets built.
    declareFields(this, [this] {
        return FieldList{
            field(this, "messageId", "ServiceMessageId", &Self::messageId),
            field(this, "textMessageId", "MessageId", &Self::textMessageId),
            field(this, "senderId", "UserId", &Self::senderId),
            field(this, "senderMessageId", "MessageId", &Self::senderMessageId),
            field(this, "created", "TimeStamp", &Self::created),
            field(this, "message", "QByteArray", &Self::message),
            field(this, "encrypted", "bool", &Self::encrypted),
            field(this, "fileList", "FileList", &Self::fileList),
        };
    });
}

}  // namespace Messenger
