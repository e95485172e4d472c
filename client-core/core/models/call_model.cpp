/*
 * Carries out call actions that name a chat, by way of the single-user or the group call API, and
 * turns events that name an end point or a context back into signals that name the chat. A started
 * call is bound to its chat and gets a record before the API is asked; its context then reports
 * state changes, asks for the audio device and finally dies, which removes its registry entry.
 * Events whose end point has no chat bound are mostly dropped, so the binding has to come first.
 * Lookups take the registry mutex briefly and return copies, and calls into contexts are made
 * after it is released.
 */
#include "core/models/call_model.h"

#include "core/api/calls/callapibase.h"
#include "core/api/calls/group_call_api.h"
#include "core/api/serviceinfoapiinterface.h"
#include "core/components/dependentcomponents.h"
#include "core/components/postfunc.h"
#include "core/controllers/corestategeneratedinterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/network/calls/callcontextbase.h"
#include "core/rtaudio/audioinputoutputinterface.h"
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/rtaudio/audioplayerinterface.h"
#include "core/rtaudio/audioplayeroggopusfile.h"
#include "core/storages/localcallsstorageinterface.h"
#include "core/storages/localsettingsstorage.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

Q_LOGGING_CATEGORY(callModelLog, "c.calls.md")

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallError;
using CoreApi::CallState;
using CoreApi::CallState2;
using CoreApi::StartNewCallResult;

namespace {

constexpr int kCallAnalyticsEvent = 12;

}  // namespace

// Bases are initialised before members, so KeyValueSectionProxy gets settingsStorage while the
// parameter still holds it; the member initialiser moves it away later.
CallModel::CallModel(const std::shared_ptr<QThread>& thread,
                     std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
                     std::shared_ptr<CallApiInterface> callApi, std::shared_ptr<GroupCallApiInterface> groupCallApi,
                     std::shared_ptr<LocalCallsStorageInterface> callsStorage,
                     std::shared_ptr<LocalSettingsStorage> settingsStorage,
                     std::shared_ptr<AudioInputOutputInterface> audioDevice,
                     std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi, CallTimeSource time)
    : CallModelInterface(true)
    , KeyValueSectionProxy(settingsStorage, QStringLiteral("CallModel"))
    , callApi_(std::move(callApi))
    , groupCallApi_(std::move(groupCallApi))
    , callsStorage_(std::move(callsStorage))
    , settingsStorage_(std::move(settingsStorage))
    , audioDevice_(std::move(audioDevice))
    , stateDispatcher_(std::move(stateDispatcher))
    , serviceInfoApi_(std::move(serviceInfoApi))
    , time_(std::move(time))
{
    // Without a thread the model stays in the thread that constructed it.
    if (thread)
        moveToThread(thread.get());
}

CallModel::~CallModel() = default;

// Reads the injected time source instead of the system clock, so record times and the cross-call
// expiry follow the same clock as the timer made from time_.
QDateTime CallModel::now() const { return QDateTime::fromMSecsSinceEpoch(time_.nowMs()); }

// ---- registry

void CallModel::bindChat(ChatId chatId, const CallEndPoint& endPoint)
{
    QMutexLocker lock(&registryMutex_);
    // Both directions change under one lock, so no reader sees half a binding. If a chat is bound
    // again to another end point, the old end point keeps its mapping, and late events of the
    // earlier call still find their chat.
    chatIdByEndPoint_.insert(endPoint, chatId);
    endPointByChatId_.insert(chatId, endPoint);
}

// Looks up in two steps, chat to end point and end point to entry. The result is null if either
// step finds nothing, and also if the entry holds a record but no context yet. The returned shared
// pointer keeps the context alive after the mutex is released.
CallContextPtr CallModel::callByChatId(ChatId chatId) const
{
    QMutexLocker lock(&registryMutex_);
    const auto endPoint = endPointByChatId_.constFind(chatId);
    if (endPoint == endPointByChatId_.constEnd())
        return {};
    return callsByEndPoint_.value(*endPoint).context;
}

CallContextPtr CallModel::callByEndPoint(const CallEndPoint& endPoint) const
{
    QMutexLocker lock(&registryMutex_);
    return callsByEndPoint_.value(endPoint).context;
}

utility::optional<CacheCallInfo> CallModel::callInfo(const CallEndPoint& endPoint) const
{
    QMutexLocker lock(&registryMutex_);
    const auto entry = callsByEndPoint_.constFind(endPoint);
    if (entry == callsByEndPoint_.constEnd())
        return {};
    return entry->info;
}

utility::optional<ChatId> CallModel::chatIdOf(const CallEndPoint& endPoint) const
{
    QMutexLocker lock(&registryMutex_);
    const auto chat = chatIdByEndPoint_.constFind(endPoint);
    if (chat == chatIdByEndPoint_.constEnd())
        return {};
    return *chat;
}

// Creates the entry if there is none, with a null context. That lets startNewVoiceCall store the
// record before the API has made a context; storeCall later fills in the context and leaves the
// record as it is.
void CallModel::storeCallInfo(const CallEndPoint& endPoint, const CacheCallInfo& info)
{
    QMutexLocker lock(&registryMutex_);
    callsByEndPoint_[endPoint].info = info;
}

void CallModel::storeCall(const CallEndPoint& endPoint, const CallContextPtr& context)
{
    QMutexLocker lock(&registryMutex_);
    callsByEndPoint_[endPoint].context = context;
}

// An entry that never got a context is erased too. The chat bindings are left alone, so an event
// that arrives after the removal can still be reported under its chat id.
void CallModel::removeCall(const CallEndPoint& endPoint, const CallContextBase* context)
{
    QMutexLocker lock(&registryMutex_);
    const auto entry = callsByEndPoint_.find(endPoint);
    if (entry != callsByEndPoint_.end() && (!entry->context || entry->context.get() == context))
        callsByEndPoint_.erase(entry);
}

void CallModel::clearRegistry()
{
    QMutexLocker lock(&registryMutex_);
    chatIdByEndPoint_.clear();
    endPointByChatId_.clear();
    callsByEndPoint_.clear();
}

void CallModel::rememberCall(const CallContextPtr& call)
{
    QMutexLocker lock(&registryMutex_);
    // Dropping expired pointers at each insertion keeps the list from growing with every call ever
    // made.
    announcedCalls_.erase(std::remove_if(announcedCalls_.begin(), announcedCalls_.end(),
                                         [](const CallContextWeakPtr& c) { return c.expired(); }),
                          announcedCalls_.end());
    announcedCalls_.append(call);
}

void CallModel::endStopWaits()
{
    QList<CallContextWeakPtr> calls;
    {
        // The list is taken out under the lock and the waiting is done without it. A context's
        // thread may need the registry to finish its queued work, and waiting for it with the
        // mutex held would then deadlock.
        QMutexLocker lock(&registryMutex_);
        calls.swap(announcedCalls_);
    }
    for (const CallContextWeakPtr& weak : qAsConst(calls)) {
        // The shared pointer holds the context until postFuncAndWait returns, which is what makes
        // the raw pointer in the lambda valid.
        const CallContextPtr call = weak.lock();
        if (!call)
            continue;
        CallContextBase* context = call.get();
        // After whatever its thread has queued, its own death among them.
        postFuncAndWait(context, [context] { context->endStopWait(); });
    }
}

// ---- lifecycle

bool CallModel::doInitialize()
{
    // Fails before anything is connected if one of these is not ready. The audio device and the
    // service info API are not in the list because both are optional: the code checks them for
    // null where it uses them.
    if (!dependentComponentsReady({callApi_.get(), groupCallApi_.get(), callsStorage_.get(), settingsStorage_.get(),
                                   stateDispatcher_.get()}))
        return false;
    connections_ << connect(stateDispatcher_.get(), &CoreApi::StateDispatcherInterface::callbackStateChanged, this,
                            &CallModel::onStateChanged);
    // Both APIs are wired alike. The cast gives the two list elements one type, which the
    // initializer list needs.
    for (CallApiInterface* api : {callApi_.get(), static_cast<CallApiInterface*>(groupCallApi_.get())}) {
        connections_ << connect(api, &CallApiInterface::callbackIncomingCall, this, &CallModel::onCallbackIncomingCall);
        // Direct, so the slot runs inside the emit and in the emitting thread, which need not be
        // the model's. The new context is handled before the API goes on, and this is one reason
        // why the registry needs its mutex.
        connections_ << connect(api, &CallApiInterface::callbackNewCallContextCreated, this,
                                &CallModel::onNewCallContextCreated, Qt::DirectConnection);
    }
    GroupCallApiInterface* group = groupCallApi_.get();
    connections_ << connect(group, &GroupCallApiInterface::callbackGroupCallMemberConnected, this,
                            &CallModel::onGroupCallMemberConnected);
    connections_ << connect(group, &GroupCallApiInterface::callbackGroupCallMemberDisconnected, this,
                            &CallModel::onGroupCallMemberDisconnected);
    // Queued, so onGroupCallEnded, which kills the call, runs only after the API has returned from
    // its emit, even if both live in the same thread.
    connections_ << connect(group, &GroupCallApiInterface::callbackGroupCallEnded, this, &CallModel::onGroupCallEnded,
                            Qt::QueuedConnection);
    connections_ << connect(group, &GroupCallApiInterface::callbackGroupCallActiveMembers, this,
                            &CallModelInterface::callbackGroupCallActiveMembers);
    connections_ << connect(group, &GroupCallApiInterface::callbackWeAreGroupCallInitiator, this,
                            &CallModel::onWeAreGroupCallInitiator);
    connections_ << connect(callsStorage_.get(), &LocalCallsStorageInterface::callbackCallHistoryRecordDeleted, this,
                            &CallModelInterface::callbackCallHistoryRecordDeleted);
    crossCallTimer_ = time_.makeTimer(CallTimeSource::Mode::SingleShot, [this] { onCrossCallTimer(); });
    return CallModelInterface::doInitialize();
}

void CallModel::doDeinitialize()
{
    // Cleared before the waits, so that call events arriving meanwhile find no chat and are
    // dropped. announcedCalls_ is not part of clearRegistry, since endStopWaits still needs it.
    clearRegistry();
    endStopWaits();
    if (crossCallTimer_)
        crossCallTimer_->stop();
    crossCallTimer_.reset();
    lastOnline_ = false;
    CallModelInterface::doDeinitialize();
}

// ---- call actions

void CallModel::resetCrossCall()
{
    // The timer exists only between doInitialize and doDeinitialize, so it may be null here.
    if (crossCallTimer_)
        crossCallTimer_->stop();
    autoAcceptChatId_ = 0;
    rejectOnArrival_ = false;
    expiresAt_ = QDateTime();
}

// Leaves connectedAt unset; onCallStateVoiceChanged fills it in once the call goes from
// Establishing to Established.
CacheCallInfo CallModel::freshInfo(ChatId chatId, bool incoming) const
{
    CacheCallInfo info;
    info.id = -1;
    info.chatId = chatId;
    info.messageId = 0;
    info.dateTime = now();
    info.duration = 0;
    info.isIncoming = incoming;
    info.callResult = 0;
    return info;
}

// If the chat already has an incoming call that still rings, calling back means accepting that
// call, and no new one is made. Any other registered call of the chat is hung up first, and then
// the new one starts. A pending cross-call wait is cancelled in every case, because the user's new
// action overrides it.
void CallModel::startNewVoiceCall(ChatId chatId, CallEndPoint callEndPoint)
{
    qCDebug(callModelLog).noquote() << objectName() << "callsDebug startNewVoiceCall callEndPoint:"
                                    << callEndPoint.toString();
    resetCrossCall();
    if (const CallContextPtr existing = callByChatId(chatId)) {
        if (existing->isIncoming() && existing->callState() == CallState::Incoming) {
            qCDebug(callModelLog).noquote() << objectName() << "calling back a ringing call, chatId:" << chatId;
            stateDispatcher_->setCallInProcessState(true);
            existing->accept();
            return;
        }
        qCWarning(callModelLog).noquote() << objectName() << "We already have call with such chatId, how could that be?";
        // Stored over, the old call would live on unseen: no Bye, no server notice.
        existing->hangup();
    }
    // The binding, the state flag and the record are all in place before the API is asked, since
    // the API may create a context or report a state while it is still handling the request, and
    // the handlers need the chat id by then.
    bindChat(chatId, callEndPoint);
    if (callEndPoint.isSingleUserCall())
        stateDispatcher_->setStartingNewCallState(true);
    else if (callEndPoint.isGroupCall())
        stateDispatcher_->setStartingNewGroupCallState(true);
    storeCallInfo(callEndPoint, freshInfo(chatId, false));
    if (callEndPoint.isSingleUserCall())
        callApi_->startNewVoiceCall(callEndPoint);
    else
        groupCallApi_->startNewVoiceCall(callEndPoint);
    // A single-user call sends {"Call Type": "Single"}, any other one "Group". The request to the
    // call API has already been made, so the event does not tell whether the call succeeded.
    if (serviceInfoApi_)
        serviceInfoApi_->addAnalyticsEvent(
            kCallAnalyticsEvent,
            QStringLiteral("{\"Call Type\": \"%1\"}")
                .arg(callEndPoint.isSingleUserCall() ? QStringLiteral("Single") : QStringLiteral("Group")),
            QString());
}

// An unknown chat leaves the ringing flags as they are. With a known call, accept comes first and
// then the core state moves from ringing to call in process.
void CallModel::acceptVoiceCall(ChatId chatId)
{
    resetCrossCall();
    const CallContextPtr call = callByChatId(chatId);
    if (!call) {
        qCWarning(callModelLog).noquote() << objectName() << "Unknown call";
        return;
    }
    call->accept();
    stateDispatcher_->setRingingState(false);
    stateDispatcher_->setCallInProcessState(true);
    stateDispatcher_->setRingPushRecievedState(false);
}

// The ringing flags are lowered before the lookup, so ringing stops even if the call is already
// gone from the registry.
void CallModel::rejectVoiceCall(ChatId chatId)
{
    resetCrossCall();
    stateDispatcher_->setRingingState(false);
    stateDispatcher_->setRingPushRecievedState(false);
    if (const CallContextPtr call = callByChatId(chatId))
        call->reject(CalledPartyReturnCode::Rejected);
    else
        qCWarning(callModelLog).noquote() << objectName() << "Unknown call";
}

// The same steps as rejectVoiceCall, but found by end point, so it works without a chat binding.
void CallModel::rejectVoiceCallByCallEndPoint(CallEndPoint callEndPoint)
{
    resetCrossCall();
    stateDispatcher_->setRingingState(false);
    stateDispatcher_->setRingPushRecievedState(false);
    if (const CallContextPtr call = callByEndPoint(callEndPoint))
        call->reject(CalledPartyReturnCode::Rejected);
    else
        qCWarning(callModelLog).noquote() << objectName() << "Unknown call";
}

// Handles three cases: a registered call is hung up, a chat waiting for a crossing call is given
// up, and anything else is only logged. Chat id 0 must not match the second case, because
// autoAcceptChatId_ is 0 when nothing is waited for.
void CallModel::hangup(ChatId chatId)
{
    qCDebug(callModelLog).noquote() << objectName() << "hangup chatId:" << chatId;
    stateDispatcher_->setCallInProcessState(false);
    if (const CallContextPtr call = callByChatId(chatId)) {
        const utility::optional<CallId> id = call->serverCallId();
        qCDebug(callModelLog).noquote() << objectName() << "callsDebug CallModel hangup alive:" << call->isAlive()
                                        << (id ? QStringLiteral("callId:%1").arg(*id, 0, 16) : QStringLiteral("no callId"));
        call->hangup();
    } else if (chatId != 0 && chatId == autoAcceptChatId_) {
        // The user gives up a call that waits for the crossing one: the UI
        // learns at once, and the crossing call is turned away for a while.
        emit callbackStateVoiceChanged(chatId, CallState::Outgoing, CallState::NoConnection,
                                       CalledPartyReturnCode::NoError);
        // With no registered context to report the end, the model sends both signals itself, the
        // one with the older states and the one with the newer. In each the previous state comes
        // before the new one.
        emit callbackStateVoiceChanged2(CoreApi::CallDirection::Outgoing, CallState2::Connecting,
                                        CallState2::RingingFailed, CallError::NetworkError, chatId);
        // The early return skips resetCrossCall, which would clear the expiry and the flag set
        // here. The waited-for chat id stays set too. With a span of 2000 ms, a hangup at 10:00:00
        // puts the expiry at 10:00:02.
        expiresAt_ = now().addMSecs(kAbandonedCrossCallMs);
        rejectOnArrival_ = true;
        return;
    } else {
        qCWarning(callModelLog).noquote() << objectName() << "Unknown call";
    }
    resetCrossCall();
}

// The value is kept in the call as well as sent to the device, because onCallAudioDeviceRequest
// and the return from a reconnect read it back from the call. Without a call the device is not
// touched.
void CallModel::setMicrophoneMuteForCall(ChatId chatId, bool value)
{
    const CallContextPtr call = callByChatId(chatId);
    if (!call)
        return;
    call->setMicrophoneMute(value);
    if (audioDevice_)
        audioDevice_->setMicrophoneMute(value);
}

void CallModel::setLoudspeakerForCall(ChatId chatId, bool value)
{
    const CallContextPtr call = callByChatId(chatId);
    if (!call)
        return;
    // Stored in the call first, for the same later re-application as the microphone mute.
    call->setLoudspeaker(value);
    if (audioDevice_)
        audioDevice_->setLoudSpeaker(value);
}

QString CallModel::getVoiceCallInternalInfo()
{
    const uint goblin = 0x1F47A;
    // The code point lies above 0xFFFF, so the one character takes two UTF-16 units and the
    // returned string has size 2.
    return QString::fromUcs4(&goblin, 1);
}

// Ends the call through dieSilently and, unlike the reject methods, changes neither the core state
// nor the cross-call wait. An unknown end point is ignored.
void CallModel::rejectPeerIncomingConnection(CallEndPoint callEndPoint, CalledPartyReturnCode reason)
{
    if (const CallContextPtr call = callByEndPoint(callEndPoint))
        call->dieSilently(reason);
}

// Needs a context: a call that so far has only its record in the registry counts as not active.
bool CallModel::checkCallStillActive(ChatId chatId) { return callByChatId(chatId) != nullptr; }

bool CallModel::checkCallActiveByEndPoint(CallEndPoint callEndPoint) { return callByEndPoint(callEndPoint) != nullptr; }

// Also false while the call has no server id yet, so a match proves that it is this very call and
// not just one in the same chat.
bool CallModel::checkCallStillActiveByCallId(ChatId chatId, CallId callId)
{
    const CallContextPtr call = callByChatId(chatId);
    if (!call)
        return false;
    const utility::optional<CallId> id = call->serverCallId();
    return id && *id == callId;
}

// ---- call history: the storage's

utility::optional<CacheCallInfo> CallModel::getCallRecordById(qint64 localCallId)
{
    return callsStorage_ ? callsStorage_->getCallRecordById(localCallId) : utility::optional<CacheCallInfo>();
}

utility::optional<CacheCallInfo> CallModel::getCallRecordByCallId(const QString& callId)
{
    // An empty id is answered here and does not reach the storage.
    if (!callsStorage_ || callId.isEmpty())
        return {};
    return callsStorage_->getCallRecordByCallId(callId);
}

QList<qint64> CallModel::getCallIdsPage(int type, qint64 count)
{
    return callsStorage_ ? callsStorage_->getCallIdsPage(type, count) : QList<qint64>();
}

QList<qint64> CallModel::getCallIdsPageSince(qint64 sinceId, int type, qint64 count)
{
    return callsStorage_ ? callsStorage_->getCallIdsPageSince(sinceId, type, count) : QList<qint64>();
}

bool CallModel::addCallRecord(CacheCallInfo& info) { return callsStorage_ && callsStorage_->addCallRecord(info); }

void CallModel::deleteCallHistoryRecord(qint64 localCallId)
{
    if (callsStorage_ && !callsStorage_->deleteCallRecord(localCallId))
        qCWarning(callModelLog).noquote() << objectName() << "deleteCallHistoryRecord failed, id:" << localCallId;
}

void CallModel::deleteChatCallHistoryRecords(qint64 chatId)
{
    if (callsStorage_ && !callsStorage_->deleteChatCallRecords(chatId))
        qCWarning(callModelLog).noquote() << objectName() << "deleteChatCallHistoryRecords failed, chatId:" << chatId;
}

void CallModel::deleteAllCallHistoryRecords()
{
    if (callsStorage_)
        callsStorage_->deleteAllCallRecords();
}

bool CallModel::updateCallMessageId(qlonglong localCallId, qlonglong messageId)
{
    return callsStorage_ && callsStorage_->setCallMessageId(localCallId, messageId);
}

bool CallModel::updateActiveCallMessageId(qlonglong, qlonglong) { return true; }

// ---- per-call events

void CallModel::onStartNewVoiceCallResult(CallEndPoint callEndPoint, StartNewCallResult errorCode)
{
    qCDebug(callModelLog).noquote() << objectName() << "callsDebug CallModel onStartNewVoiceCallResult callId:"
                                    << callEndPoint.toString() << "errorCode:" << CoreApi::toString(errorCode);
    const CallContextPtr call = callByEndPoint(callEndPoint);
    if (!call)
        return;
    // Ok and PushSent let the call live on; any other result kills it. PushSent is also kept from
    // the listeners, so they get a result only for the other codes.
    if (errorCode != StartNewCallResult::Ok && errorCode != StartNewCallResult::PushSent)
        call->die(CalledPartyReturnCode::UnknownError);
    // Looked up after die and still found, because the death of a call removes its entry but not
    // its chat binding.
    const utility::optional<ChatId> chat = chatIdOf(callEndPoint);
    if (chat && errorCode != StartNewCallResult::PushSent)
        emit callbackStartNewVoiceCallResult(*chat, errorCode);
}

// The weak pointer lets an event outlive its context: if the call is already gone, the event is
// dropped. The same holds if the end point has no chat.
void CallModel::onCallStateVoiceChanged(CallContextWeakPtr weak, CallState state, CallState prevState,
                                        CalledPartyReturnCode code)
{
    const CallContextPtr call = weak.lock();
    if (!call)
        return;
    const CallEndPoint endPoint = call->callEndPoint();
    const utility::optional<ChatId> chat = chatIdOf(endPoint);
    if (!chat)
        return;
    switch (state) {
    case CallState::NoConnection: {
        // For an incoming call the listeners get NoError instead of Busy, Rejected or NoAnswer. If
        // an incoming call ends with Rejected, endOfCall gets Rejected and the signal carries
        // NoError; for an outgoing call both get Rejected.
        CalledPartyReturnCode passed = code;
        if (call->isIncoming()
            && (code == CalledPartyReturnCode::Busy || code == CalledPartyReturnCode::Rejected
                || code == CalledPartyReturnCode::NoAnswer))
            passed = CalledPartyReturnCode::NoError;
        // The history judges the call by the code it really ended with.
        endOfCall(*chat, code, endPoint);
        emit callbackStateVoiceChanged(*chat, prevState, CallState::NoConnection, passed);
        return;
    }
    case CallState::Established: {
        stateDispatcher_->setStartingNewCallState(false);
        stateDispatcher_->setStartingNewGroupCallState(false);
        stateDispatcher_->setCallInProcessState(true);
        // After a reconnect the device is given the loudspeaker and mute settings kept in the
        // registered call once more.
        if (prevState == CallState::Reconnecting && audioDevice_) {
            if (const CallContextPtr current = callByEndPoint(endPoint)) {
                audioDevice_->setLoudSpeaker(current->loudspeaker());
                audioDevice_->setMicrophoneMute(current->microphoneMute());
            }
        }
        // Only the first connection sets the time. Coming back from Reconnecting must not move it,
        // or the talk would seem to start later. callInfo returns a copy, so the change has to be
        // stored back.
        if (prevState == CallState::Establishing) {
            if (utility::optional<CacheCallInfo> info = callInfo(endPoint)) {
                info->connectedAt = now();
                storeCallInfo(endPoint, *info);
            }
        }
        emit callbackStateVoiceChanged(*chat, prevState, CallState::Established, code);
        return;
    }
    case CallState::Incoming:
        // Not passed on from here; incoming calls reach the model through callbackIncomingCall of
        // the call APIs.
        return;
    default:
        emit callbackStateVoiceChanged(*chat, prevState, state, code);
    }
}

// This method receives the new state first, while the signal takes the previous state first. Both
// have the same type, so the compiler would not notice a swap.
void CallModel::onCallStateVoiceChanged2(CallContextWeakPtr weak, CallState2 state, CallState2 prevState,
                                         CallError code)
{
    const CallContextPtr call = weak.lock();
    if (!call)
        return;
    const utility::optional<ChatId> chat = chatIdOf(call->callEndPoint());
    if (!chat)
        return;
    emit callbackStateVoiceChanged2(call->isIncoming() ? CoreApi::CallDirection::Incoming
                                                       : CoreApi::CallDirection::Outgoing,
                                    prevState, state, code, *chat);
}

void CallModel::onCallAudioDeviceRequest(CallContextWeakPtr weak)
{
    const CallContextPtr call = weak.lock();
    if (!call)
        return;
    // A missing device counts as a refusal, just like a failed attachment, and the call then dies
    // with AudioFailed.
    const bool attached =
        audioDevice_
        && audioDevice_->setInputProcessorAndPlayer(
            call->audioInputProcessor(), [](const std::shared_ptr<AudioInputProcessorInterface>&) {},
            call->audioPlayer(), &AudioPlayerOggOpusFile::stopDisplaced);
    if (!attached) {
        qCWarning(callModelLog).noquote() << objectName() << "the audio device refused the call"
                                          << call->callEndPoint().toString();
        call->die(CalledPartyReturnCode::AudioFailed);
        return;
    }
    // The call's own settings go to the device before it is activated, so it does not start with
    // those of an earlier call.
    audioDevice_->setLoudSpeaker(call->loudspeaker());
    audioDevice_->setMicrophoneMute(call->microphoneMute());
    audioDevice_->setActive(true, true);
    // Set only after success: onCallDied releases the device just for calls marked here.
    call->markAudioDeviceAttached();
}

void CallModel::onCallDied(CallContextPtr call, CalledPartyReturnCode)
{
    if (!call)
        return;
    markDeadCall(*call);
    // A call that never got the device must not release it. If a second call dies while still
    // ringing, the audio of the first one goes on.
    if (call->isAudioDeviceAttached() && audioDevice_) {
        audioDevice_->setInputProcessor(nullptr, [](const std::shared_ptr<AudioInputProcessorInterface>&) {});
        audioDevice_->setPlayer(nullptr, [](const std::shared_ptr<AudioPlayerInterface>&) {});
        audioDevice_->setActive(false, false);
    }
    stateDispatcher_->setCallInProcessState(false);
    stateDispatcher_->setStartingNewCallState(false);
    stateDispatcher_->setStartingNewGroupCallState(false);
    removeCall(call->callEndPoint(), call.get());
}

// ---- group calls

void CallModel::onGroupCallMemberConnected(qulonglong, qlonglong groupId, QByteArray loginHash)
{
    // Group events name the group, so the group id is made into an end point to find the chat. A
    // group that no chat is bound to is ignored.
    if (const utility::optional<ChatId> chat = chatIdOf(CallEndPoint(qint64(groupId))))
        emit callbackGroupCallMemberConnected(*chat, loginHash);
}

void CallModel::onGroupCallMemberDisconnected(qulonglong, qlonglong groupId, QByteArray loginHash)
{
    if (const utility::optional<ChatId> chat = chatIdOf(CallEndPoint(qint64(groupId))))
        emit callbackGroupCallMemberDisconnected(*chat, loginHash);
}

void CallModel::onWeAreGroupCallInitiator(qlonglong groupId, QDateTime date)
{
    if (const utility::optional<ChatId> chat = chatIdOf(CallEndPoint(qint64(groupId))))
        emit callbackWeAreGroupCallInitiator(*chat, date);
}

void CallModel::onGroupCallEnded(qlonglong groupId)
{
    if (const CallContextPtr call = callByEndPoint(CallEndPoint(qint64(groupId))))
        call->die(CalledPartyReturnCode::NoError);
    // Emitted even if no call was registered, and with the group id as received, unlike the member
    // signals above, which carry a chat id.
    emit callbackGroupCallEnded(groupId);
}

// Answers at once with an empty list if the members cannot be asked for. A chat without a group
// call gives group 0, and a group call that has no server id yet gives its own group id. Otherwise
// the API is asked, and its answer goes out through the signal connected in doInitialize.
void CallModel::getGroupCallMembers(qlonglong chatId)
{
    const CallContextPtr call = callByChatId(chatId);
    const bool group = call && call->callEndPoint().isGroupCall();
    const utility::optional<CallId> id = group ? call->serverCallId() : utility::optional<CallId>();
    if (!id) {
        // The answer names a group, as the group call API's do: a chat id
        // here would be read as some other group's id; 0 names none.
        emit callbackGroupCallActiveMembers(group ? call->callEndPoint().groupId() : 0, {});
        return;
    }
    groupCallApi_->requestActiveMembers(*id, call->callEndPoint().groupId());
}
