#pragma once

#include "messenger/recordtypes.h"
#include "messenger/serializedchatmessagedata_v1.h"

#include <QList>

namespace Messenger {

// Version 2 of the family: adds only its own fields.
class SerializedChatMessageData_v2 : public SerializedChatMessageData_v1
{
public:
    SerializedChatMessageData_v2();
    int dataVersion() const override { return 2; }

    TimeStamp changed = 0;
};

// The family name stands for its newest class.
using SerializedChatMessageData = SerializedChatMessageData_v2;
using SerializedChatMessageList = QList<SerializedChatMessageData>;

}  // namespace Messenger
