/*
 * Binds the seven fields of the service message record to their members, from chatId to fileList.
 */
#include "messenger/postchatservicemessagedata_v1.h"

namespace Messenger {

PostChatServiceMessageData_v1::PostChatServiceMessageData_v1()
{
    // Each entry pairs a name and a type name with a member pointer, so renaming a member leaves
    // its field name unchanged unless the string is edited too.
    declareFields(this, [this] {
        return FieldList{
            field(this, "chatId", "ChatId", &PostChatServiceMessageData_v1::chatId),
            field(this, "senderMessageId", "MessageId", &PostChatServiceMessageData_v1::senderMessageId),
            field(this, "encrypted", "bool", &PostChatServiceMessageData_v1::encrypted),
            field(this, "message", "QByteArray", &PostChatServiceMessageData_v1::message),
            field(this, "serviceData", "QByteArray", &PostChatServiceMessageData_v1::serviceData),
            field(this, "silent", "bool", &PostChatServiceMessageData_v1::silent),
            field(this, "fileList", "FileList", &PostChatServiceMessageData_v1::fileList),
        };
    });
}

}  // namespace Messenger
