/*
 * Declares the model that stands between callers who think in chats and the call APIs, which think
 * in end points and contexts. Public slots take chat ids and look up the context in the registry;
 * private slots receive what the APIs and contexts report and emit the inherited signals. The
 * registry is shared between threads and has its own mutex, which does not cover the cross-call
 * fields. doInitialize makes the connections and the timer, and doDeinitialize empties the
 * registry before it waits for the calls that remain.
 */
#pragma once

#include "core/models/callmodelinterface.h"
#include "core/models/keyvaluesectionproxy.h"
#include "core/network/calls/calltimesource.h"

#include <QHash>
#include <QMutex>

#include <memory>

// Forward declarations are enough here, because the class holds these types only through shared
// pointers.
class AudioInputOutputInterface;
class CallApiInterface;
class GroupCallApiInterface;
class LocalCallsStorageInterface;
class LocalSettingsStorage;
class QThread;
class ServiceInfoApiInterface;
namespace CoreApi {
class StateDispatcherInterface;
}

class CallModelUtils
{
};

// The core's calls in chat ids over the two call APIs: the registry of chats,
// end points and live contexts, the call actions, the audio device of a call,
// incoming and crossing calls, and the call bits of the core state.
class CallModel : public CallModelInterface, public KeyValueSectionProxy, public CallModelUtils
{
    Q_OBJECT

public:
    static constexpr int kCrossCallWaitMs = 5000;
    // How long a crossing call is still turned away after the user has given up waiting for it;
    // hangup adds it to the current time.
    static constexpr int kAbandonedCrossCallMs = 2000;

    // audioDevice and serviceInfoApi may be null. The other services are checked in doInitialize,
    // which fails without them. A null thread leaves the model where it was made, and another time
    // source replaces the clock and the timer together.
    CallModel(const std::shared_ptr<QThread>& thread, std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
              std::shared_ptr<CallApiInterface> callApi, std::shared_ptr<GroupCallApiInterface> groupCallApi,
              std::shared_ptr<LocalCallsStorageInterface> callsStorage,
              std::shared_ptr<LocalSettingsStorage> settingsStorage,
              std::shared_ptr<AudioInputOutputInterface> audioDevice,
              std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi, CallTimeSource time = CallTimeSource::system());
    ~CallModel() override;

    // History requests go straight to the storage. Without one they return an empty result or
    // false.
    utility::optional<CacheCallInfo> getCallRecordById(qint64 localCallId) override;
    utility::optional<CacheCallInfo> getCallRecordByCallId(const QString& callId) override;
    QList<qint64> getCallIdsPage(int type, qint64 count) override;
    QList<qint64> getCallIdsPageSince(qint64 sinceId, int type, qint64 count) override;
    bool addCallRecord(CacheCallInfo& info) override;

    // For tests: whether the cross-call wait runs.
    bool crossCallPending() const { return autoAcceptChatId_ != 0; }

public slots:
    void startNewVoiceCall(ChatId chatId, CallEndPoint callEndPoint) override;
    void acceptVoiceCall(ChatId chatId) override;
    void rejectVoiceCall(ChatId chatId) override;
    void rejectVoiceCallByCallEndPoint(CallEndPoint callEndPoint) override;
    // Also ends a wait for a crossing call, when the chat has no registered call to hang up.
    void hangup(ChatId chatId) override;
    void setMicrophoneMuteForCall(ChatId chatId, bool value) override;
    void setLoudspeakerForCall(ChatId chatId, bool value) override;
    QString getVoiceCallInternalInfo() override;
    void rejectPeerIncomingConnection(CallEndPoint callEndPoint, ::CoreApi::CalledPartyReturnCode reason) override;
    bool cacheIncomingCall(ChatId chatId, CallId callId, CallEndPoint callEndPoint) override;
    void eraseTotalMissedCount() override;
    bool checkCallStillActive(ChatId chatId) override;
    bool checkCallActiveByEndPoint(CallEndPoint callEndPoint) override;
    bool checkCallStillActiveByCallId(ChatId chatId, CallId callId) override;
    void deleteCallHistoryRecord(qint64 localCallId) override;
    void deleteChatCallHistoryRecords(qint64 chatId) override;
    void deleteAllCallHistoryRecords() override;
    void getGroupCallMembers(qlonglong chatId) override;
    bool checkWasDeclinedBefore(CallId callId) override;
    bool updateCallMessageId(qlonglong localCallId, qlonglong messageId) override;
    bool updateActiveCallMessageId(qlonglong chatId, qlonglong messageId) override;

protected:
    // Returns false, with nothing connected, if a required service is not ready.
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> newState);
    void onStartNewVoiceCallResult(CallEndPoint callEndPoint, CoreApi::StartNewCallResult errorCode);
    void onStartNewVoiceCallCrossCallResult(CallEndPoint callEndPoint);
    void onCrossCallTimer();
    void onGroupCallMemberConnected(qulonglong callId, qlonglong groupId, QByteArray loginHash);
    void onGroupCallMemberDisconnected(qulonglong callId, qlonglong groupId, QByteArray loginHash);
    void onGroupCallEnded(qlonglong groupId);
    void onWeAreGroupCallInitiator(qlonglong groupId, QDateTime date);
    // Takes a shared pointer, unlike the state handlers, so the context stays alive until the
    // audio device is released and the entry removed.
    void onCallDied(CallContextPtr call, CoreApi::CalledPartyReturnCode code);
    // Connected directly, so it runs in the thread of the emitting API. Only the registry is
    // protected for such access.
    void onNewCallContextCreated(CallContextPtr call);
    void onCallbackIncomingCall(CallEndPoint callEndPoint, CallId serverCallId, utility::optional<QDateTime> startDate);

private:
    using CallContextWeakPtr = std::weak_ptr<CallContextBase>;
    // The two parts are stored separately, and the context may be null while the record is already
    // there.
    struct CallEntry {
        CallContextPtr context;
        CacheCallInfo info;
    };

    // Weak pointers keep a pending event from prolonging the life of a finished call; the handlers
    // return if the context is gone.
    void onCallStateVoiceChanged(CallContextWeakPtr call, ::CoreApi::CallState state, ::CoreApi::CallState prevState,
                                 ::CoreApi::CalledPartyReturnCode code);
    void onCallStateVoiceChanged2(CallContextWeakPtr call, ::CoreApi::CallState2 state,
                                  ::CoreApi::CallState2 prevState, ::CoreApi::CallError code);
    void onCallAudioDeviceRequest(CallContextWeakPtr call);

    // The registry; each holds the mutex for its own duration only.
    void bindChat(ChatId chatId, const CallEndPoint& endPoint);
    CallContextPtr callByChatId(ChatId chatId) const;
    CallContextPtr callByEndPoint(const CallEndPoint& endPoint) const;
    // Returns a copy; a change takes effect only through storeCallInfo.
    utility::optional<CacheCallInfo> callInfo(const CallEndPoint& endPoint) const;
    utility::optional<ChatId> chatIdOf(const CallEndPoint& endPoint) const;
    void storeCallInfo(const CallEndPoint& endPoint, const CacheCallInfo& info);
    void storeCall(const CallEndPoint& endPoint, const CallContextPtr& context);
    // Only while the entry still holds this context: a replaced call that
    // dies late leaves its successor registered.
    void removeCall(const CallEndPoint& endPoint, const CallContextBase* context);
    // Empties the three maps but not announcedCalls_, which endStopWaits uses afterwards.
    void clearRegistry();
    // Every call announced, dead ones in their stop wait among them: the
    // shutdown ends the waits of those still there.
    void rememberCall(const CallContextPtr& call);
    // Blocks until each remaining context has run the posted function, so it must not be called
    // with the registry mutex held.
    void endStopWaits();

    // Stops the timer and clears the chat, the expiry and the rejection flag together, so no part
    // of an old wait survives into the next.
    void resetCrossCall();
    bool crossCallCovers(const CallEndPoint& endPoint) const;
    void endOfCall(ChatId chatId, CoreApi::CalledPartyReturnCode code, const CallEndPoint& endPoint);
    CacheCallInfo freshInfo(ChatId chatId, bool incoming) const;
    QDateTime now() const;

    // ---- call history, missed calls and dead-call markers
    void countMissedCall();
    void markDeadCall(const CallContextBase& call);

    const std::shared_ptr<CallApiInterface> callApi_;
    const std::shared_ptr<GroupCallApiInterface> groupCallApi_;
    const std::shared_ptr<LocalCallsStorageInterface> callsStorage_;
    const std::shared_ptr<LocalSettingsStorage> settingsStorage_;
    const std::shared_ptr<AudioInputOutputInterface> audioDevice_;
    const std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    const std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi_;
    // Feeds both now() and crossCallTimer_.
    const CallTimeSource time_;

    // Mutable because the const lookups lock it too. It is not recursive: a registry method must
    // not call another one while holding it.
    mutable QMutex registryMutex_;
    // Keeps its entry when a call is removed, so late events can still be matched to a chat.
    QHash<CallEndPoint, ChatId> chatIdByEndPoint_;
    QHash<ChatId, CallEndPoint> endPointByChatId_;
    QHash<CallEndPoint, CallEntry> callsByEndPoint_;
    // Weak, so the list does not keep finished calls alive; rememberCall drops the expired ones.
    QList<CallContextWeakPtr> announcedCalls_;

    bool lastOnline_ = false;
    // The cross call: the chat waited for (0 = none), until when, and whether
    // the crossing call is rejected on arrival.
    ChatId autoAcceptChatId_ = 0;
    // A null date when no wait is set.
    QDateTime expiresAt_;
    // Null before doInitialize and after doDeinitialize, hence the check before each stop.
    std::unique_ptr<CallTimer> crossCallTimer_;
    // Set when the user hangs up during the wait.
    bool rejectOnArrival_ = false;
};
