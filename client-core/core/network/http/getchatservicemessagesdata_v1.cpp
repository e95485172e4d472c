/*
 * Declares the query's fields to the serialization base, pairing each name and type name with its
 * member through a callback that builds the list.
 */
#include "core/network/http/getchatservicemessagesdata_v1.h"

namespace Messenger {

GetChatServiceMessagesData_v1::GetChatServiceMessagesData_v1()
{
    declareFields(this, [this] {
        return FieldList{
            field(this, "chatParameters", "QList<GetChatServiceMessagesItemData>",
                  &GetChatServiceMessagesData_v1::chatParameters),
            field(this, "count", "uint32_t", &GetChatServiceMessagesData_v1::count),
        };
    });
}

}  // namespace Messenger
