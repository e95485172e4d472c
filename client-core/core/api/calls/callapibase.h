#pragma once

#include "core/api/calls/call_end_point.h"
#include "core/components/corecomponent.h"

#include <QDateTime>
#include <QString>

#include <memory>

class CoreThread;
class FrontendConnectionInterface;
namespace CoreApi {
class StateDispatcherInterface;
}

// Turns the front connection's call signalling into call contexts: one per
// call, made on the call thread and announced once its start has run. The
// call model keeps the contexts; the API keeps none.
class CallApiInterface : public CoreComponent, public std::enable_shared_from_this<CallApiInterface>
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

signals:
    void callbackIncomingCall(CallEndPoint callEndPoint, CallId serverCallId, utility::optional<QDateTime> startDate);
    void callbackNewCallContextCreated(CallContextPtr call);

public slots:
    virtual void startNewVoiceCall(CallEndPoint callEndPoint) = 0;
    virtual void accept(CallContextPtr call) = 0;
    virtual void reject(CallContextPtr call, CoreApi::CalledPartyReturnCode reason) = 0;
    virtual void hangup(CallContextPtr call) = 0;
    virtual QString getVoiceCallInternalInfo() = 0;
};

class CallApiBase : public CallApiInterface
{
    Q_OBJECT

public:
    CallApiBase(std::shared_ptr<CoreThread> ownThread, std::shared_ptr<CoreThread> callThread,
                std::shared_ptr<FrontendConnectionInterface> frontend,
                std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher);
    ~CallApiBase() override;

    // The context ends on its own thread, where its sockets are.
    void reject(CallContextPtr call, CoreApi::CalledPartyReturnCode reason) override;
    void hangup(CallContextPtr call) override;

protected:
    bool doInitialize() override;

    const std::shared_ptr<FrontendConnectionInterface> frontend_;
    const std::shared_ptr<CoreThread> ownThread_;
    const std::shared_ptr<CoreThread> callThread_;
    const std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;

private:
    void connectToStateChanges(const CallContextPtr& call);
};
