/*
 * Defines the base message record, from which later versions derive; the file list is optional, so
 * absent differs from empty.
 */
#pragma once

#include "messenger/filedata_v1.h"
#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"

#include <optional>

namespace Messenger {

// Request: a plain chat message.
class PostChatMessageData_v1 : public SerializedData<PostChatMessageData_v1>
{
public:
    PostChatMessageData_v1();

    ChatId chatId = 0;
    MessageId senderMessageId = 0;
    QByteArray data;
    std::optional<FileList> fileList;
};

}  // namespace Messenger
