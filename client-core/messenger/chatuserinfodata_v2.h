#pragma once

#include "messenger/chatuserinfodata_v1.h"
#include "messenger/recordtypes.h"

namespace Messenger {

// Version 2 of the family: adds only its own fields.
class ChatUserInfoData_v2 : public ChatUserInfoData_v1
{
public:
    ChatUserInfoData_v2();
    int dataVersion() const override { return 2; }

    bool muted = false;
};

// The family name stands for its newest class.
using ChatUserInfoData = ChatUserInfoData_v2;

}  // namespace Messenger
