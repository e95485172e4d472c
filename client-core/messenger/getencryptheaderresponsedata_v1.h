/*
 * Pairs a request's outcome with header bytes that may be absent.
 */
#pragma once

#include "messenger/error.h"
#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"

#include <optional>

namespace Messenger {

// Response to GetEncryptHeaderData.
class GetEncryptHeaderResponseData_v1 : public SerializedData<GetEncryptHeaderResponseData_v1>
{
public:
    GetEncryptHeaderResponseData_v1();

    Error result;
    // Absent is written as null, whereas present but empty bytes remain a value.
    std::optional<QByteArray> encryptHeader;
};

}  // namespace Messenger
