#pragma once

#include "core/api/calls/call_end_point.h"
#include "core/components/corecomponent.h"
#include "core/components/delegate.h"

namespace CoreApi {

using StartNewCallDelegate = Delegate<void(qint64, CoreApi::StartNewCallResult)>;

// The calls of the core as the desktop reaches them: invoked queued, results
// as signals or through a delegate.
class CallsGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    virtual bool checkCallStillActive(ChatId chatId) = 0;
    virtual QString getVoiceCallInternalInfo() = 0;

signals:
    void callbackStateVoiceChanged(qlonglong chatId, CoreApi::CallState prevState, CoreApi::CallState newState,
                                   CoreApi::CalledPartyReturnCode code);
    void callbackIncomingCall(qlonglong chatId);
    void callbackIncomingCallViaPush(qlonglong chatId);
    void callbackIncomingCallViaPushDropped(QString callId);
    void callbackTotalMissedCallsCountChanged(int count);
    void callbackGroupCallMemberDisconnected(qlonglong chatId, qlonglong contactId);
    void callbackGroupCallMemberConnected(qlonglong chatId, qlonglong contactId);
    void callbackGroupCallStarted(qlonglong chatId);
    void callbackGroupCallEnded(qlonglong chatId);
    void callbackStateVoiceChanged2(CoreApi::CallDirection direction, CoreApi::CallState2 prevState,
                                    CoreApi::CallState2 newState, CoreApi::CallError error, qlonglong chatId);

public slots:
    virtual void startNewVoiceCall(qlonglong chatId, CoreApi::StartNewCallDelegate delegate) = 0;
    virtual void acceptVoiceCall(qlonglong chatId) = 0;
    virtual void rejectVoiceCall(qlonglong chatId) = 0;
    virtual void hangup(qlonglong chatId) = 0;
    virtual void setMicrophoneMuteForCall(qlonglong chatId, bool value) = 0;
    virtual void setLoudspeakerForCall(qlonglong chatId, bool value) = 0;
    virtual void eraseTotalMissedCount() = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::StartNewCallDelegate)
