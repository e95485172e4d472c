/*
 * Declares the chat and hash that make up the request, each under the key formed from its labels.
 */
#include "messenger/getencryptheaderdata_v1.h"

namespace Messenger {

GetEncryptHeaderData_v1::GetEncryptHeaderData_v1()
{
    declareFields(this, [this] {
        return FieldList{
            field(this, "chatId", "ChatId", &GetEncryptHeaderData_v1::chatId),
            field(this, "hash", "EncryptHeaderHash", &GetEncryptHeaderData_v1::hash),
        };
    });
}

}  // namespace Messenger
