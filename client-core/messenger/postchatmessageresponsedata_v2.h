#pragma once

#include "messenger/postchatmessageresponsedata_v1.h"
#include "messenger/recordtypes.h"

#include <optional>

namespace Messenger {

// Version 2 of the family: adds only its own fields.
class PostChatMessageResponseData_v2 : public PostChatMessageResponseData_v1
{
public:
    PostChatMessageResponseData_v2();
    int dataVersion() const override { return 2; }

    std::optional<TimeStamp> created;
};

}  // namespace Messenger
