/*
 * Holds plain data that starts from the defaults below; the constructor declares these members as
 * fields, so a new member also needs an entry there.
 */
#pragma once

#include "messenger/recordtypes.h"
#include "messenger/serializedchatmessagedata_v2.h"
#include "messenger/serializeddata.h"
#include "messenger/servicemessageid.h"

#include <optional>

namespace Messenger {

// The per-user state of one chat with its latest messages.
class ChatUserInfoData_v1 : public SerializedData<ChatUserInfoData_v1>
{
public:
    ChatUserInfoData_v1();

    ChatId chatId = 0;
    TimeStamp changed = 0;
    qint64 unreadMessageCount = 0;
    // Being optional, an absent list stays distinct from an empty one.
    std::optional<SerializedChatMessageList> lastMessages;
    MessageId firstMessageId = 0;
    ServiceMessageId firstServiceMessageId;
    ServiceMessageId lastServiceMessageId;
    MessageId lastReadMessageId = 0;
    MessageId maxReadMessageId = 0;
    UserId maxReadMessageUserId;
};

}  // namespace Messenger
