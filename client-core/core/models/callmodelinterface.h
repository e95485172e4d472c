#pragma once

#include "core/api/calls/call_end_point.h"
#include "core/components/corecomponent.h"
#include "core/datamodels/callresult.h"
#include "core/storages/callrecordentity.h"
#include "core/utils/optional.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QList>
#include <QString>

namespace CoreApi {
class CoreStateGeneratedInterface;
}

// One call as the model keeps it and the history stores it.
using CacheCallInfo = CoreApi::CallRecordEntity;

// The calls of the core in chat ids: start, accept, reject and hang up, the
// call switches, and the call history. Operations without a live model
// behind them do nothing.
class CallModelInterface : public CoreComponent
{
    Q_OBJECT

public:
    explicit CallModelInterface(bool filterQueuedCalls);

    // None when no stored call has this call id.
    virtual utility::optional<CacheCallInfo> getCallRecordByCallId(const QString& callId) = 0;
    virtual utility::optional<CacheCallInfo> getCallRecordById(qint64) { return {}; }
    virtual QList<qint64> getCallIdsPage(int, qint64) { return {}; }
    virtual QList<qint64> getCallIdsPageSince(qint64, int, qint64) { return {}; }
    virtual bool addCallRecord(CacheCallInfo&) { return false; }

public slots:
    virtual void startNewVoiceCall(ChatId, CallEndPoint) {}
    virtual void acceptVoiceCall(ChatId) {}
    virtual void rejectVoiceCall(ChatId) {}
    virtual void rejectVoiceCallByCallEndPoint(CallEndPoint) {}
    virtual void hangup(ChatId) {}
    virtual void setMicrophoneMuteForCall(ChatId, bool) {}
    virtual void setLoudspeakerForCall(ChatId, bool) {}
    virtual QString getVoiceCallInternalInfo() { return {}; }
    virtual void rejectPeerIncomingConnection(CallEndPoint, ::CoreApi::CalledPartyReturnCode) {}
    virtual bool cacheIncomingCall(ChatId, CallId, CallEndPoint) { return false; }
    virtual void eraseTotalMissedCount() {}
    virtual bool checkCallStillActive(ChatId) { return false; }
    virtual bool checkCallActiveByEndPoint(CallEndPoint) { return false; }
    virtual bool checkCallStillActiveByCallId(ChatId, CallId) { return false; }
    // recordId is the record's own id, not its call id.
    virtual void deleteCallHistoryRecord(qint64 recordId) = 0;
    virtual void deleteChatCallHistoryRecords(qint64 chatId) = 0;
    virtual void deleteAllCallHistoryRecords() {}
    virtual void getGroupCallMembers(qlonglong) {}
    virtual bool checkWasDeclinedBefore(CallId) { return false; }
    virtual bool updateCallMessageId(qlonglong, qlonglong) { return false; }
    virtual bool updateActiveCallMessageId(qlonglong, qlonglong) { return true; }

signals:
    void callbackStartNewVoiceCallResult(ChatId chatId, CoreApi::StartNewCallResult errorCode);
    void callbackIncomingCall(CallEndPoint callEndPoint, CallId callId, utility::optional<QDateTime> startDate);
    void callbackStateVoiceChanged(ChatId chatId, CoreApi::CallState prevState, CoreApi::CallState newState,
                                   CoreApi::CalledPartyReturnCode code);
    void callbackStateVoiceChanged2(CoreApi::CallDirection direction, CoreApi::CallState2 prevState,
                                    CoreApi::CallState2 newState, CoreApi::CallError code, ChatId chatId);
    void callbackTotalMissedCallsCountChanged(int count);
    void callbackUnknownCallDroppedWithId(CallId callId);
    void callbackCallHistoryRecordDeleted(qlonglong callId);
    void callbackGroupCallMemberConnected(ChatId chatId, QByteArray loginHash);
    void callbackGroupCallMemberDisconnected(ChatId chatId, QByteArray loginHash);
    void callbackGroupCallActiveMembers(qlonglong groupId, QByteArrayList loginHashes);
    void callbackGroupCallEnded(qlonglong groupId);
    void callbackWeAreGroupCallInitiator(ChatId chatId, QDateTime date);

    // The call history: a record written (callId is the record's id), and
    // every finished outgoing one-to-one call, written or not.
    void callbackNewCallHistoryItem(qlonglong callId, bool isIncoming, ::CoreApi::CallResult callResult);
    void callbackNewOutgoingCallHistoryItem(CacheCallInfo callInfo);
};
