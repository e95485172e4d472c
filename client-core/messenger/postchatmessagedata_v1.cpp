/*
 * Binds the four fields of the base message record to their members; later versions inherit this
 * list's members and declare just their own additions.
 */
#include "messenger/postchatmessagedata_v1.h"

namespace Messenger {

PostChatMessageData_v1::PostChatMessageData_v1()
{
    declareFields(this, [this] {
        return FieldList{
            field(this, "chatId", "ChatId", &PostChatMessageData_v1::chatId),
            field(this, "senderMessageId", "MessageId", &PostChatMessageData_v1::senderMessageId),
            field(this, "data", "QByteArray", &PostChatMessageData_v1::data),
            field(this, "fileList", "FileList", &PostChatMessageData_v1::fileList),
        };
    });
}

}  // namespace Messenger
