/*
 * Defines the base service message record, which version 2 extends; both flags start false, and
 * the optional file list starts unset, which differs from an empty list.
 */
#pragma once

#include "messenger/filedata_v1.h"
#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"

#include <optional>

namespace Messenger {

// Request: a service message of a chat.
class PostChatServiceMessageData_v1 : public SerializedData<PostChatServiceMessageData_v1>
{
public:
    PostChatServiceMessageData_v1();

    ChatId chatId = 0;
    MessageId senderMessageId = 0;
    bool encrypted = false;
    QByteArray message;
    QByteArray serviceData;
    bool silent = false;
    std::optional<FileList> fileList;
};

}  // namespace Messenger
