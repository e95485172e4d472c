/*
 * Holds one service message as plain public members; a new member also needs an entry in the
 * constructor's field list, or the record's table will not know it.
 */
#pragma once

#include "messenger/filedata_v1.h"
#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"
#include "messenger/servicemessageid.h"

#include <QList>
#include <optional>

namespace Messenger {

// One service message of a chat as the service hands it out.
class SerializedChatServiceMessageData_v1 : public SerializedData<SerializedChatServiceMessageData_v1>
{
public:
    SerializedChatServiceMessageData_v1();

    ServiceMessageId messageId;
    MessageId textMessageId = 0;
    UserId senderId;
    MessageId senderMessageId = 0;
    TimeStamp created = 0;
    QByteArray message;
    bool encrypted = false;
    // Can tell a message with no file list from one whose list is empty.
    std::optional<FileList> fileList;
};

using SerializedChatServiceMessageData = SerializedChatServiceMessageData_v1;
using SerializedChatServiceMessageList = QList<SerializedChatServiceMessageData>;

}  // namespace Messenger
