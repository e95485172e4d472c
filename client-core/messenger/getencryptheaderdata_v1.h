#pragma once

#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"

namespace Messenger {

// Request: the encrypted header of a chat by its hash.
class GetEncryptHeaderData_v1 : public SerializedData<GetEncryptHeaderData_v1>
{
public:
    GetEncryptHeaderData_v1();

    ChatId chatId = 0;
    EncryptHeaderHash hash;
};

}  // namespace Messenger
