#pragma once

// The end of a rig: a dead call lets go of itself only when its stop wait
// runs out, a second after its death. Header-only.

#include "core/components/postfunc.h"
#include "core/network/calls/callcontextbase.h"
#include "support/calltestwaiting.h"

#include <memory>

namespace CallTestWaiting {

// Waits until only the rig's own references to the call are left (`call`
// among them). A dead call's wait is ended at once, as at the core's
// shutdown; whatever else holds the call is still waited for.
template <typename Context>
bool waitUntilReleased(const std::shared_ptr<Context>& call, long rigReferences, int timeoutMs = 5000)
{
    CallContextBase* context = call.get();
    return waitUntil(
        [&] {
            if (call.use_count() > rigReferences && !context->isAlive())
                postFuncAndWait(context, [context] { context->endStopWait(); });
            return call.use_count() <= rigReferences;
        },
        timeoutMs);
}

}  // namespace CallTestWaiting
