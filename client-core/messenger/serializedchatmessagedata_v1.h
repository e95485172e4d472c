/*
 * Holds version 1 of the chat message record, which version 2 extends by inheritance.
 */
#pragma once

#include "messenger/filedata_v1.h"
#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"

#include <optional>

namespace Messenger {

// One chat message as the server stores it.
class SerializedChatMessageData_v1 : public SerializedData<SerializedChatMessageData_v1>
{
public:
    SerializedChatMessageData_v1();

    MessageId messageId = 0;
    MessageId senderMessageId = 0;
    UserId senderId;
    TimeStamp created = 0;
    QByteArray message;
    bool encrypted = false;
    // An absent value is distinct from a list that is present but empty.
    std::optional<FileList> fileList;
};

}  // namespace Messenger
