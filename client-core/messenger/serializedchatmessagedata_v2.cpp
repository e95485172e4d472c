/*
 * Registers the version 2 field after those of version 1, whose constructor runs first.
 */
#include "messenger/serializedchatmessagedata_v2.h"

namespace Messenger {

SerializedChatMessageData_v2::SerializedChatMessageData_v2()
{
    declareFields(this, [this] {
        return FieldList{field(this, "changed", "TimeStamp", &SerializedChatMessageData_v2::changed)};
    });
}

}  // namespace Messenger
