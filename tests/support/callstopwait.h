#pragma once

// The end of a rig: a dead call lets go of itself only when its stop wait
// runs out, a second after its death. Header-only.

#include "core/components/postfunc.h"
#include "core/network/calls/callcontextbase.h"
#include "support/calltestwaiting.h"

#include <memory>

namespace CallTestWaiting {

// Waits until only the rig's own references (its list and `call`) are left.
// A dead call's wait is ended at once, as at the core's shutdown; whatever
// else holds the call is still waited for.
inline bool waitUntilReleased(const std::shared_ptr<CallContextBase>& call, int timeoutMs = 5000)
{
    CallContextBase* context = call.get();
    return waitUntil(
        [&] {
            if (call.use_count() > 2 && !call->isAlive())
                postFuncAndWait(context, [context] { context->endStopWait(); });
            return call.use_count() <= 2;
        },
        timeoutMs);
}

}  // namespace CallTestWaiting
