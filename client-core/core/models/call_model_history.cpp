#include "core/models/call_model.h"

#include "core/controllers/corestategeneratedinterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/network/calls/callcontextbase.h"
#include "core/storages/filenameutils.h"
#include "core/storages/localcallsstorageinterface.h"
#include "core/storages/localsettingsstorage.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(callModelLog)

using CoreApi::CalledPartyReturnCode;

namespace {

const QString kCallModelSection = QStringLiteral("CallModel");
const QString kTotalMissedCallsKey = QStringLiteral("TotalMissedCallsCountKey");
const QString kDeadCallKeyPrefix = QStringLiteral("WasDied_");
// Dead-call markers older than this are purged when the core comes online.
constexpr qint64 kDeadCallMarkerLifetimeSeconds = 21600;
constexpr int kBusyCallIdDigits = 16;

enum HistoryOutcome : qint32 {
    IncomingEnded = 0,
    OutgoingEnded = 1,
    OutgoingBusy = 2,
    OutgoingUnanswered = 3,
    RejectedBeforeStart = 4,
    MissedIncoming = 5,
    FailedCall = 6,
};

QString serverCallIdText(CallId id) { return QString::number(id, 16); }

QString deadCallKey(CallId id) { return kDeadCallKeyPrefix + serverCallIdText(id); }

}  // namespace

void CallModel::endOfCall(ChatId chatId, CalledPartyReturnCode code, const CallEndPoint& endPoint)
{
    stateDispatcher_->setCallInProcessState(false);
    const utility::optional<CacheCallInfo> stored = callInfo(endPoint);
    const CallContextPtr call = callByEndPoint(endPoint);
    if (!stored || !call)
        return;
    CacheCallInfo record = *stored;
    record.chatId = chatId;
    if (const utility::optional<CallId> serverId = call->serverCallId())
        record.callId = serverCallIdText(*serverId);
    bool missed = false;
    if (record.connectedAt) {
        record.duration = qint32(record.connectedAt->msecsTo(now()));
        const bool normalEnd = code == CalledPartyReturnCode::NoError || code == CalledPartyReturnCode::Rejected;
        record.callResult = normalEnd ? (record.isIncoming ? IncomingEnded : OutgoingEnded) : FailedCall;
    } else {
        record.duration = 0;
        stateDispatcher_->setRingingState(false);
        stateDispatcher_->setRingPushRecievedState(false);
        switch (code) {
        case CalledPartyReturnCode::NoError:
        case CalledPartyReturnCode::NoAnswer:
            missed = record.isIncoming;
            record.callResult = record.isIncoming ? MissedIncoming : OutgoingUnanswered;
            break;
        case CalledPartyReturnCode::Busy:
            record.callResult = record.isIncoming ? MissedIncoming : OutgoingBusy;
            break;
        case CalledPartyReturnCode::Rejected:
            record.callResult = RejectedBeforeStart;
            break;
        default:
            record.callResult = FailedCall;
            break;
        }
    }
    if (code == CalledPartyReturnCode::Unauthorized)
        return;
    if (missed)
        countMissedCall();
    if (code == CalledPartyReturnCode::Busy && record.callId.isEmpty())
        record.callId = CoreApi::generateRandomHexString(kBusyCallIdDigits);
    if (callsStorage_ && callsStorage_->addCallRecord(record)) {
        emit callbackNewCallHistoryItem(record.id, record.isIncoming, CoreApi::CallResult(record.callResult));
    } else {
        qCWarning(callModelLog).noquote() << objectName() << "the call history refused the call of chat" << chatId
                                          << "callId:" << record.callId;
    }
    if (endPoint.isSingleUserCall() && !record.isIncoming)
        emit callbackNewOutgoingCallHistoryItem(record);
}

void CallModel::countMissedCall()
{
    if (!settingsStorage_)
        return;
    qint64 count = 0;
    if (settingsStorage_->increment(kCallModelSection, kTotalMissedCallsKey, count)) {
        emit callbackTotalMissedCallsCountChanged(int(count));
        return;
    }
    const QVariant stored = settingsStorage_->getValue(kCallModelSection, kTotalMissedCallsKey);
    bool whole = false;
    stored.toString().toLongLong(&whole);
    if (stored.isNull() || whole) {
        // A storage that cannot write now: the count stays as it was.
        qCWarning(callModelLog).noquote() << objectName() << "the missed-call count could not be raised";
        return;
    }
    // A count that is no number would block every later missed call.
    qCWarning(callModelLog).noquote() << objectName() << "the stored missed-call count is no number, reset to 1";
    if (settingsStorage_->setValue(kCallModelSection, kTotalMissedCallsKey, QVariant::fromValue<qint64>(1), false))
        emit callbackTotalMissedCallsCountChanged(1);
}

void CallModel::eraseTotalMissedCount()
{
    if (settingsStorage_)
        settingsStorage_->setValue(kCallModelSection, kTotalMissedCallsKey, QVariant(), false);
    emit callbackTotalMissedCallsCountChanged(0);
}

void CallModel::markDeadCall(const CallContextBase& call)
{
    const std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state = stateDispatcher_->currentState();
    const utility::optional<CallId> serverId = call.serverCallId();
    if (!settingsStorage_ || !state || !state->isContainerOpenState() || !serverId)
        return;
    settingsStorage_->setValue(kCallModelSection, deadCallKey(*serverId), QStringLiteral(""), true);
}

bool CallModel::checkWasDeclinedBefore(CallId callId)
{
    return settingsStorage_ && !settingsStorage_->getValue(kCallModelSection, deadCallKey(callId)).isNull();
}

void CallModel::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> newState)
{
    if (!newState)
        return;
    const bool online = newState->isOnlineState();
    if (online == lastOnline_)
        return;
    lastOnline_ = online;
    if (online && settingsStorage_)
        settingsStorage_->clearSectionOlderThan(kCallModelSection, now().addSecs(-kDeadCallMarkerLifetimeSeconds));
}
