#pragma once

#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"

#include <optional>

namespace Messenger {

// The encrypted header of a chat, under its hash.
class EncryptHeaderData_v1 : public SerializedData<EncryptHeaderData_v1>
{
public:
    EncryptHeaderData_v1();

    EncryptHeaderHash hash;
    std::optional<QByteArray> data;
};

using EncryptHeaderData = EncryptHeaderData_v1;

}  // namespace Messenger
