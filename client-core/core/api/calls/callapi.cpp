/*
 * Turns the front connection's signals into contexts of one-to-one calls and posts the answers
 * back to the connection's thread. Outgoing and ringing calls both pass through createCallContext
 * and are then announced with callbackNewCallContextCreated, whose slot here wires the context to
 * stop-ringing and death notices. From then on the server call id ties a context to the server's
 * messages, and a context without one is neither matched nor reported.
 */
#include "core/api/calls/callapi.h"

#include "core/components/corethread.h"
#include "core/components/postfunc.h"
#include "core/models/accountmodelinternalinterface.h"
#include "core/network/calls/callcontext.h"
#include "core/network/calls/calllogging.h"
#include "core/network/frontendconnectioninterface.h"

CallApi::CallApi(std::shared_ptr<CoreThread> ownThread, std::shared_ptr<CoreThread> callThread,
                 std::shared_ptr<FrontendConnectionInterface> frontend,
                 std::shared_ptr<CoreApi::AccountModelInternalInterface> account,
                 std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher)
    : CallApiBase(std::move(ownThread), std::move(callThread), std::move(frontend), std::move(stateDispatcher))
    , account_(std::move(account))
{
}

CallApi::~CallApi() = default;

bool CallApi::doInitialize()
{
    if (!frontend_)
        return false;
    connections_ << connect(frontend_.get(), &FrontendConnectionInterface::callbackStartRinging, this,
                            &CallApi::onStartRinging);
    // The API listens to its own announcement, so the outgoing and the ringing path share one
    // place that wires a new context.
    connections_ << connect(this, &CallApiInterface::callbackNewCallContextCreated, this,
                            &CallApi::onNewCallContextCreated);
    connections_ << connect(frontend_.get(), &FrontendConnectionInterface::callbackStopRinging, this,
                            [this](qint64 callId, qint64 reason) {
                                // The casts keep the bits, so an id of 7 stays 7 and a negative
                                // value would turn into a large unsigned one. Contexts listen to
                                // this signal and not to the connection's.
                                emit callbackStopRinging(qulonglong(callId), qulonglong(reason));
                            });
    return CallApiBase::doInitialize();
}

QString CallApi::getVoiceCallInternalInfo() { return QString::fromUtf8("\xF0\x9F\xA4\xA1"); }

QByteArray CallApi::loginResultCertificate() const
{
    // The connection's login data belongs to its thread: read it there.
    QByteArray certificate;
    const std::shared_ptr<FrontendConnectionInterface> frontend = frontend_;
    // The lambda writes to a local by reference, which holds only because this call blocks until
    // the lambda has run.
    postFuncAndWait(frontend.get(), [&certificate, frontend] { certificate = frontend->optionalLoginData(); });
    return certificate;
}

CallContextPtr CallApi::createCallContext(const CallEndPoint& endPoint, bool incoming)
{
    // The lock yields null when no shared pointer owns the API, for instance for an object on the
    // stack. The context needs a shared owner, so none is made then.
    const std::shared_ptr<CallApiInterface> self = weak_from_this().lock();
    if (!self) {
        qCCritical(lcCallsAp).noquote() << objectName() << "a call API must be owned by a shared pointer";
        return {};
    }
    auto* context = new CallContext(endPoint, self, callThread_.get(), incoming);
    // The last reference may go on some other thread; deleteLater leaves the destruction to the
    // event loop of the context's own thread.
    const std::shared_ptr<CallContext> call(context, [](CallContext* c) { c->deleteLater(); });
    context->setSelf(call);
    // Read anew for every call; never logged.
    context->setIntermediateCertificate(loginResultCertificate());
    if (account_) {
        context->setPrivateKey(account_->getLoginPrivateKey());
        context->setOwnCertificate(account_->getLoginCertificate());
    }
    // Start runs last, when keys and certificates are set, and the wait means that callers get a
    // context whose start has returned.
    postFuncAndWait(context, [context] { context->start(); });
    return call;
}

void CallApi::startNewVoiceCall(CallEndPoint callEndPoint)
{
    if (!callEndPoint.isSingleUserCall()) {
        qCWarning(lcCallsAp).noquote() << objectName() << "startNewVoiceCall: not a one-to-one end point"
                                       << callEndPoint;
        return;
    }
    const CallContextPtr call = createCallContext(callEndPoint, false);
    if (!call)
        return;
    // Announced before the request goes out, so the listeners know the context before the server
    // can answer.
    emit callbackNewCallContextCreated(call);
    const quint64 opaque = frontend_->nextOpaque();
    call->setOpaqueData(opaque);
    // Opaque number and connection must both be in place before the request below is posted, or a
    // quick answer would find nobody listening.
    connect(frontend_.get(), &FrontendConnectionInterface::callbackStartCall,
            static_cast<CallContext*>(call.get()), &CallContext::onCallDefinitionsArrived);
    const std::shared_ptr<FrontendConnectionInterface> frontend = frontend_;
    const QByteArray loginHash = callEndPoint.loginHash();
    postFunc(frontend.get(), [frontend, opaque, loginHash] { frontend->sendStartCall(opaque, loginHash); });
}

void CallApi::onStartRinging(qint64 callId, const QByteArray& loginHash, qint64)
{
    const CallEndPoint endPoint(loginHash);
    const CallContextPtr call = createCallContext(endPoint, true);
    if (!call)
        return;
    // The id must be set before the announcement: accept sends nothing without it, and
    // stop-ringing notices are matched by it.
    call->setServerCallId(CallId(callId));
    connect(frontend_.get(), &FrontendConnectionInterface::callbackAcceptCall,
            static_cast<CallContext*>(call.get()), &CallContext::onCallDefinitionsArrived);
    emit callbackNewCallContextCreated(call);
    // The ringing notice brings no date that is used here, so the time of arrival counts as the
    // start.
    emit callbackIncomingCall(endPoint, CallId(callId), QDateTime::currentDateTime());
}

void CallApi::accept(CallContextPtr call)
{
    if (!call)
        return;
    const quint64 opaque = frontend_->nextOpaque();
    call->setOpaqueData(opaque);
    const utility::optional<CallId> callId = call->serverCallId();
    if (!callId)
        return;
    const std::shared_ptr<FrontendConnectionInterface> frontend = frontend_;
    const qint64 id = qint64(*callId);
    postFunc(frontend.get(), [frontend, opaque, id] { frontend->sendAcceptCall(opaque, id); });
}

void CallApi::onNewCallContextCreated(CallContextPtr call)
{
    if (!call)
        return;
    const std::weak_ptr<CallContextBase> weak = call;
    // The context is the receiver, so the lambda runs on its thread and the connection ends with
    // it. The weak pointer keeps the connection from holding the context alive.
    connect(this, &CallApi::callbackStopRinging, call.get(), [weak](qulonglong callId, qulonglong result) {
        const CallContextPtr context = weak.lock();
        if (!context)
            return;
        const utility::optional<CallId> serverCallId = context->serverCallId();
        // Each wired context hears each notice. With contexts for calls 7 and 9, a notice for 9
        // stops only the second.
        if (serverCallId && *serverCallId == callId)
            context->onStopRinging(result);
    });
    connect(call.get(), &CallContextInterface::callbackDied, this, &CallApi::onCallDied);
}

void CallApi::onCallDied(CallContextPtr call, CoreApi::CalledPartyReturnCode code)
{
    if (!call)
        return;
    const utility::optional<CallId> callId = call->serverCallId();
    if (!callId)
        return;
    const qint64 id = qint64(*callId);
    const std::shared_ptr<FrontendConnectionInterface> frontend = frontend_;
    using Code = CoreApi::CalledPartyReturnCode;
    // Only the called side reports busy or rejected. An outgoing call that dies with Busy falls
    // through to the last check, matches neither error there and sends nothing.
    if (call->isIncoming() && (code == Code::Busy || code == Code::Rejected)) {
        if (code == Code::Busy)
            postFunc(frontend.get(), [frontend, id] { frontend->sendCallBusy(id); });
        else
            postFunc(frontend.get(), [frontend, id] { frontend->sendCallReject(id); });
        return;
    }
    if (code == Code::NetworkError || code == Code::UnknownError)
        postFunc(frontend.get(), [frontend, id] { frontend->sendCallClientError(id); });
}
