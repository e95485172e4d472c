#include "core/models/call_model.h"

#include "core/controllers/statedispatcherinterface.h"
#include "core/network/calls/callcontextbase.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(callModelLog)

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallState;

bool CallModel::crossCallCovers(const CallEndPoint& endPoint) const
{
    if (autoAcceptChatId_ == 0 || !expiresAt_.isValid() || !(now() < expiresAt_))
        return false;
    const utility::optional<ChatId> chat = chatIdOf(endPoint);
    return chat && *chat == autoAcceptChatId_;
}

void CallModel::onNewCallContextCreated(CallContextPtr call)
{
    if (!call)
        return;
    rememberCall(call);
    const CallEndPoint endPoint = call->callEndPoint();
    const CallContextPtr existing = callByEndPoint(endPoint);
    if (call->isIncoming() && existing && endPoint.isSingleUserCall()) {
        if (existing->isIncoming() || existing->callState() != CallState::Outgoing || existing->hasCallDefinitions()) {
            qCInfo(callModelLog).noquote() << objectName() << "a second call from" << endPoint.toString() << ": Busy";
            call->die(CalledPartyReturnCode::Busy);
            return;
        }
        // Our own call to this peer has not reached the server: the peer's
        // call takes its place.
        existing->dieSilently(CalledPartyReturnCode::NoError);
        call->autoAccept() = true;
        qCDebug(callModelLog).noquote() << objectName()
                                        << "callsDebug onNewCallContextCreated, autoAccept set: contains"
                                        << checkCallActiveByEndPoint(endPoint);
    }
    storeCallInfo(endPoint, freshInfo(0, call->isIncoming()));
    storeCall(endPoint, call);

    const CallContextWeakPtr weak = call;
    CallContextBase* sender = call.get();
    connect(sender, &CallContextInterface::callbackStateVoiceChanged, this,
            [this, weak](CallState state, CallState prevState, CalledPartyReturnCode code) {
                onCallStateVoiceChanged(weak, state, prevState, code);
            });
    connect(sender, &CallContextInterface::callbackStateVoiceChanged2, this,
            [this, weak](CoreApi::CallState2 state, CoreApi::CallState2 prevState, CoreApi::CallError code) {
                onCallStateVoiceChanged2(weak, state, prevState, code);
            });
    connect(sender, &CallContextInterface::sigRequestAudioDevice, this, [this, weak] { onCallAudioDeviceRequest(weak); });
    connect(sender, &CallContextInterface::callbackDied, this, &CallModel::onCallDied);
    connect(sender, &CallContextInterface::callbackStartNewVoiceCallResult, this,
            [this, endPoint](CoreApi::StartNewCallResult result) { onStartNewVoiceCallResult(endPoint, result); });
    connect(sender, &CallContextInterface::callbackStartNewVoiceCallCrossCallResult, this,
            [this, endPoint] { onStartNewVoiceCallCrossCallResult(endPoint); });

    const bool silent = call->autoAccept() || crossCallCovers(endPoint);
    call->begin(silent);
}

void CallModel::onCallbackIncomingCall(CallEndPoint callEndPoint, CallId serverCallId,
                                       utility::optional<QDateTime> startDate)
{
    const utility::optional<ChatId> chat = chatIdOf(callEndPoint);
    qCDebug(callModelLog).noquote() << objectName() << "callsDebug onCallbackIncomingCall chatId:"
                                    << (chat ? QString::number(*chat) : QStringLiteral("empty"))
                                    << "autoAcceptParams.chatId:" << autoAcceptChatId_;
    const CallContextPtr call = callByEndPoint(callEndPoint);
    // The API announces every call that rang, also one just turned away
    // busy: that one must not ring here as if it were the registered call.
    const utility::optional<CallId> registeredId = call ? call->serverCallId() : utility::optional<CallId>();
    if (!call || (registeredId && *registeredId != serverCallId)) {
        qCInfo(callModelLog).noquote() << objectName() << "no ringing for a call that is not registered:"
                                       << QString::number(serverCallId, 16);
        return;
    }
    if (call->autoAccept()) {
        qCDebug(callModelLog).noquote() << objectName() << "callsDebug onCallbackIncomingCall, autoAccept1 callId:"
                                        << QString::number(serverCallId, 16);
        call->autoAccept() = false;
        call->accept();
        return;
    }
    if (crossCallCovers(callEndPoint)) {
        qCDebug(callModelLog).noquote() << objectName() << "callsDebug onCallbackIncomingCall, autoAccept2";
        if (rejectOnArrival_)
            call->reject(CalledPartyReturnCode::Rejected);
        else
            call->accept();
        resetCrossCall();
        return;
    }
    stateDispatcher_->setRingingState(true);
    emit callbackIncomingCall(callEndPoint, serverCallId, startDate);
}

bool CallModel::cacheIncomingCall(ChatId chatId, CallId callId, CallEndPoint callEndPoint)
{
    qCDebug(callModelLog).noquote() << objectName() << "CallModel cacheIncomingCall chatId:" << chatId
                                    << "callId:" << QString::number(callId, 16)
                                    << "callEndPoint:" << callEndPoint.toString();
    bindChat(chatId, callEndPoint);
    return true;
}

void CallModel::onStartNewVoiceCallCrossCallResult(CallEndPoint callEndPoint)
{
    qCDebug(callModelLog).noquote() << objectName() << "callsDebug CallModel onStartNewVoiceCallCrossCallResult callId:"
                                    << callEndPoint.toString();
    const utility::optional<ChatId> chat = chatIdOf(callEndPoint);
    if (!chat)
        return;
    expiresAt_ = now().addMSecs(kCrossCallWaitMs);
    autoAcceptChatId_ = *chat;
    rejectOnArrival_ = false;
    if (crossCallTimer_)
        crossCallTimer_->start(kCrossCallWaitMs);
}

void CallModel::onCrossCallTimer()
{
    qCDebug(callModelLog).noquote() << objectName() << "callsDebug onCrossCallTimer autoAccept chatId:"
                                    << autoAcceptChatId_;
    if (autoAcceptChatId_ != 0) {
        emit callbackStateVoiceChanged(autoAcceptChatId_, CallState::Outgoing, CallState::NoConnection,
                                       CalledPartyReturnCode::NetworkError);
        emit callbackStateVoiceChanged2(CoreApi::CallDirection::Outgoing, CoreApi::CallState2::Connecting,
                                        CoreApi::CallState2::RingingFailed, CoreApi::CallError::NetworkError,
                                        autoAcceptChatId_);
    }
    resetCrossCall();
}
