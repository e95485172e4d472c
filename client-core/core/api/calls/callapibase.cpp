/*
 * Holds what the call APIs share: their threads and connections, the ending of a call and the
 * feeding of core state to contexts. Rejecting and hanging up both end in the context's die, run
 * on the context's thread. Each announced context is connected to the state dispatcher as part of
 * its announcement.
 */
#include "core/api/calls/callapibase.h"

#include "core/components/corethread.h"
#include "core/components/postfunc.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/network/calls/callcontextbase.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/utils/threadsanitizer.h"

CallApiBase::CallApiBase(std::shared_ptr<CoreThread> ownThread, std::shared_ptr<CoreThread> callThread,
                         std::shared_ptr<FrontendConnectionInterface> frontend,
                         std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher)
    : CallApiInterface(true)
    , frontend_(std::move(frontend))
    , ownThread_(std::move(ownThread))
    , callThread_(std::move(callThread))
    , stateDispatcher_(std::move(stateDispatcher))
{
    // Queued signals copy their arguments through the meta type system, so the types must be
    // registered before the first such signal.
    registerCallMetaTypes();
    if (ownThread_)
        moveToThread(ownThread_.get());
}

CallApiBase::~CallApiBase() = default;

void CallApiBase::reject(CallContextPtr call, CoreApi::CalledPartyReturnCode reason)
{
    if (!call)
        return;
    CallContextBase* context = call.get();
    // The lambda holds the shared pointer, so the context lives at least until die has run.
    postFunc(context, [call, reason] { call->die(reason); });
}

void CallApiBase::hangup(CallContextPtr call) { reject(std::move(call), CoreApi::CalledPartyReturnCode::NoError); }

bool CallApiBase::doInitialize()
{
    // The direct connection runs inside the emit, so a context is already connected when the emit
    // returns.
    connections_ << connect(this, &CallApiInterface::callbackNewCallContextCreated, this,
                            [this](const CallContextPtr& call) { connectToStateChanges(call); }, Qt::DirectConnection);
    return CallApiInterface::doInitialize();
}

void CallApiBase::connectToStateChanges(const CallContextPtr& call)
{
    if (!call || !stateDispatcher_)
        return;
    // Not recorded: it ends with the context.
    // The snapshot comes through Qt's queue from the dispatcher's thread; the
    // context is no core component, so its slot takes the hand-over itself
    // before it reads the snapshot.
    connect(stateDispatcher_.get(), &CoreApi::StateDispatcherInterface::callbackStateChanged, call.get(),
            [context = call.get()](const std::shared_ptr<CoreApi::CoreStateGeneratedInterface>& state) {
                tsanAcquire(tsanQueuedArgumentsKey());
                context->onStateChanged(state);
            });
}
