#pragma once

#include "core/api/calls/call_end_point.h"

// What a call context forwards to the call API that made it.
class CallApiBaseInterface
{
public:
    virtual ~CallApiBaseInterface() = default;
    virtual void accept(const CallContextPtr& context) = 0;
    virtual void reject(const CallContextPtr& context, CoreApi::CalledPartyReturnCode code) = 0;
    virtual void hangup(const CallContextPtr& context) = 0;
};
