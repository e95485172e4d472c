/*
 * Carries a request's outcome together with the messages it produced, if there are any.
 */
#pragma once

#include "messenger/error.h"
#include "messenger/recordtypes.h"
#include "messenger/serializedchatmessagedata_v2.h"
#include "messenger/serializeddata.h"

#include <optional>

namespace Messenger {

// Response to GetChatMessagesByOffsetData.
class GetChatMessagesByOffsetResponseData_v1 : public SerializedData<GetChatMessagesByOffsetResponseData_v1>
{
public:
    GetChatMessagesByOffsetResponseData_v1();

    Error result;
    // An absent list is written as null, which keeps it distinct from a present but empty one.
    std::optional<SerializedChatMessageList> serializedMessages;
    quint32 haveMore = 0;
};

}  // namespace Messenger
