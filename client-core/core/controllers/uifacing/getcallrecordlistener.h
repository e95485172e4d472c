#pragma once

#include "core/datamodels/cancellationtoken.h"
#include "core/storages/callrecordentity.h"

#include <memory>

namespace CoreApi {

// Receives one call record of the call history on a core thread, once per
// request.
class GetCallRecordListener
{
public:
    virtual ~GetCallRecordListener() = default;
    virtual void onCallRecordData(const CallRecordEntity& record, const std::shared_ptr<CancellationToken>& token) = 0;
};

}  // namespace CoreApi
