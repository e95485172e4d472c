/*
 * Declares the controller that takes call actions, call pushes and call-history requests from the
 * UI and turns them into work on the shared models. For the history, ids and records are read from
 * the call model, while view models and single-record answers are handed over on
 * uiInterchangeThread_. The two history signals then keep open lists current, because each list
 * model is connected to them when it is made. The list of record requests and the table of active
 * group calls each have a mutex of their own, since callers may be on other threads.
 */
#pragma once

#include "core/controllers/callcontroller/callsgeneratedinterface.h"
#include "core/datamodels/callresult.h"
#include "core/models/chatsmodeltypes.h"
#include "core/network/calls/calltimesource.h"
#include "core/utils/optional.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QHash>
#include <QHostInfo>
#include <QMutex>
#include <QSet>

#include <functional>
#include <memory>

class CallModelInterface;
class ChatInfoInterface;
class ChatsModelInterface;
class ContactsModelInterface;
class CoreThread;
class NetworkManagerInterface;
class ThreadPriorityControl;
class UserMessagesModelInterface;

namespace CoreApi {

// What a group call member did, as the model reports it.
enum class GroupCallMemberAction : int { Connected = 0, Disconnected = 1 };

class CoreStateGeneratedInterface;
class PlatformInterface;
class StateDispatcherInterface;

// The UI-facing calls of the core over the call model: the call actions, the
// network hold and the transport thread's priority around a call, and the
// call-state changes passed on to the desktop.
class CallController : public CallsGeneratedInterface
{
    Q_OBJECT

public:
    static constexpr int kStartOfflineWaitMs = 10000;

    // callThreadPriority may be left null, and time can be replaced to drive the timing from
    // another source. The class keeps a single contacts model field although two are passed.
    // uiInterchangeThread may also be null: the history requests then return without calling their
    // listener.
    CallController(const std::shared_ptr<CoreThread>& thread, std::shared_ptr<PlatformInterface> platform,
                   std::shared_ptr<CoreThread> directConnectionThread, std::shared_ptr<CoreThread> uiInterchangeThread,
                   std::shared_ptr<StateDispatcherInterface> stateDispatcher,
                   std::shared_ptr<CallModelInterface> callModel, std::shared_ptr<ChatsModelInterface> chatsModel,
                   std::shared_ptr<UserMessagesModelInterface> messagesModel,
                   std::shared_ptr<ContactsModelInterface> contactsModel,
                   std::shared_ptr<ContactsModelInterface> contactsModelAgain,
                   std::shared_ptr<ChatInfoInterface> chatInfo, std::shared_ptr<NetworkManagerInterface> networkManager,
                   std::shared_ptr<ThreadPriorityControl> callThreadPriority = nullptr,
                   CallTimeSource time = CallTimeSource::system());
    ~CallController() override;

    bool checkCallStillActive(ChatId chatId) override;
    QString getVoiceCallInternalInfo() override;
    // Any thread.
    utility::optional<QDateTime> getGroupCallStartDate(ChatId chatId) override;

public slots:
    // Parameter types in the slots and signals carry the CoreApi prefix even inside the namespace,
    // because Qt's meta-object system compares type names as text. Dropping the prefix can break
    // string-based connections and queued delivery.
    void startNewVoiceCall(qlonglong chatId, CoreApi::StartNewCallDelegate delegate) override;
    void acceptVoiceCall(qlonglong chatId) override;
    void rejectVoiceCall(qlonglong chatId) override;
    void hangup(qlonglong chatId) override;
    void setMicrophoneMuteForCall(qlonglong chatId, bool value) override;
    void setLoudspeakerForCall(qlonglong chatId, bool value) override;
    void eraseTotalMissedCount() override;
    void getGroupCallMembers(qlonglong chatId, CoreApi::GroupCallMembersDelegate delegate) override;

public:
    // ---- call history
    std::shared_ptr<Disposer> requestCallRecordData(qlonglong localCallId,
                                                    std::shared_ptr<GetCallRecordListener> listener) override;
    // Disposes the requests whose disposer is still held by somebody. A request already past its
    // last token check still delivers its record.
    void cancelCallRecordRequests() override;

public slots:
    // The ids are read on the calling thread, and the listener gets its view model later on
    // uiInterchangeThread_.
    void requestCallsDataVM(CoreApi::CallSelectType type, qlonglong count,
                            std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener) override;
    // The filter is applied to one page of count ids, so the list may be shorter than count: a
    // page of 20 calls with 3 matching names gives a list of 3.
    void requestCallsDataVMFiltered(QString filter, CoreApi::CallSelectType type, qlonglong count,
                                    std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener) override;
    // Takes only a calls view model, such as the one handed out by requestCallsDataVM; a null or
    // foreign one is rejected before the model is read.
    void requestMore(qlonglong count, std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel) override;
    // Also marks the chat message linked to the record as removed, if there is one.
    void deleteCallHistoryRecord(qlonglong localCallId) override;
    // The passed view model must be a calls list that can also be told to reload; otherwise
    // nothing is deleted.
    void deleteAllHistoryRecords(std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel) override;
    // A pure look-up: it creates nothing, and gives an empty result when the data holds no call id
    // or the id is unknown.
    utility::optional<CoreApi::CallRecordEntity> getCallRecordByServiceMessageData(QString data) override;
    // Returns a record in every case. When none can be found or made, the result is an incoming
    // placeholder that is not stored.
    CoreApi::CallRecordEntity getOrCreateCallRecordByServiceMessageData(QString data, qlonglong messageId) override;

signals:
    // Relayed unchanged from the call model, and heard by each view model that postCallsViewModel
    // makes.
    void callbackNewCallHistoryItem(qlonglong callId, bool isIncoming, CoreApi::CallResult callResult);
    // Sent when the model deletes a record, and also when requestCallRecordData is asked for an id
    // that has no record, so a list still showing that id can drop it.
    void callbackCallHistoryRecordInvalidated(qlonglong callId);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onStartNewVoiceCallResult(ChatId chatId, CoreApi::StartNewCallResult code);
    void onStateVoiceChanged(ChatId chatId, CoreApi::CallState prevState, CoreApi::CallState newState,
                             CoreApi::CalledPartyReturnCode code);
    void onStateVoiceChanged2(CoreApi::CallDirection direction, CoreApi::CallState2 prevState,
                              CoreApi::CallState2 newState, CoreApi::CallError error, ChatId chatId);
    void onIncomingCall(CallEndPoint callEndPoint, qulonglong serverCallId, utility::optional<QDateTime> startDate);
    void onGroupCallMemberAction(ChatId chatId, QByteArray loginHash, CoreApi::GroupCallMemberAction action);
    void onGroupCallActiveMembers(qlonglong groupId, QByteArrayList loginHashes);
    void onGroupCallEnded(qlonglong groupId);
    void onWeAreGroupCallInitiator(ChatId chatId, QDateTime date);

private:
    void onCoreStateChanged(const std::shared_ptr<CoreStateGeneratedInterface>& state);
    void acquireCallResources(ChatId chatId);
    void releaseCallResources(ChatId chatId);
    // 0 no active call, 1 another chat's, 2 this chat's.
    int getActiveCallStatus(ChatId chatId);
    void refuseStart(ChatId chatId, const StartNewCallDelegate& delegate);
    utility::optional<CallEndPoint> endPointOfChat(ChatId chatId);
    void armStartTimer(std::function<void()> onTimeout);
    // Incoming calls: the caller's contact, its chat opened, the call
    // registered with the model and announced one loop turn later.
    void onIncomingSingleCall(const QByteArray& loginHash, CallId callId);
    void openChatAndRegisterCall(qint64 contactId, const QByteArray& loginHash, CallId callId,
                                 std::function<void(ChatId chatId, bool ok)> continuation,
                                 CallState2 shownState);
    void emitIncomingCall(ChatId chatId, CallId callId);
    void resolveGroupCallMembers(const GroupCallMembersDelegate& delegate, QList<qint64> ids,
                                 QByteArrayList unresolved);

    // ---- call history
    void connectCallHistory();
    // Forgets the requests without cancelling them, unlike cancelCallRecordRequests.
    void dropCallRecordRequests();
    void postCallsViewModel(const QList<qint64>& ids, CallSelectType type,
                            std::shared_ptr<GetRecordListDataViewModelListener> listener);
    // Compares without regard to case. A failed name look-up counts as no match.
    bool callNameMatches(qint64 chatId, const QString& filter);
    // Writes the call into its chat as a service message and links the record to that message.
    void onNewOutgoingCallHistoryItem(const CallRecordEntity& info);
    // addMessageCallback adds the message to the chat when called. It takes a function that
    // receives the new message's id, which is how the record learns its message after the fact.
    void onChatCallService(qlonglong chatId, const QString& data, MessageType type,
                           const std::function<void(std::function<void(qint64)>)>& addMessageCallback);
    // Finds the record a service message names, or makes it from the message;
    // refused tells a message that names another chat's or side's call.
    utility::optional<CallRecordEntity> recordOfServiceMessage(qint64 chatId, const QString& data, MessageType type,
                                                               qint64 messageId, bool* refused = nullptr);

    // These pointers are fixed for the controller's lifetime and share ownership, so the models
    // stay alive at least as long as it does.
    const std::shared_ptr<PlatformInterface> platform_;
    const std::shared_ptr<CoreThread> directConnectionThread_;
    // View models are created here and listeners answered here; the history code checks it for
    // null before posting.
    const std::shared_ptr<CoreThread> uiInterchangeThread_;
    const std::shared_ptr<StateDispatcherInterface> stateDispatcher_;
    const std::shared_ptr<CallModelInterface> callModel_;
    const std::shared_ptr<ChatsModelInterface> chatsModel_;
    const std::shared_ptr<UserMessagesModelInterface> messagesModel_;
    const std::shared_ptr<ContactsModelInterface> contactsModel_;
    // May be null as far as the name filter goes: a chat is then looked up through its single-chat
    // peer.
    const std::shared_ptr<ChatInfoInterface> chatInfo_;
    const std::shared_ptr<NetworkManagerInterface> networkManager_;
    const std::shared_ptr<ThreadPriorityControl> callThreadPriority_;

    QHash<ChatId, StartNewCallDelegate> pendingStartDelegates_;
    utility::optional<ChatId> activeCallChatId_;
    QByteArray unknownCallerHash_;
    QSet<CallId> pendingVoicePushCalls_;
    QSet<CallId> endedPushCalls_;
    QHash<CallId, ChatId> arrivedPushCalls_;
    QHash<ChatId, GroupCallMembersDelegate> groupCallMembersDelegates_;
    // Guards activeGroupCalls_, because getGroupCallStartDate may be called from any thread.
    mutable QMutex activeGroupCallsMutex_;
    // An entry with an empty date differs from no entry: the call is listed but its start is
    // unknown. QHash::value() returns an empty optional for both, so use contains() to tell them
    // apart.
    QHash<ChatId, utility::optional<QDateTime>> activeGroupCalls_;
    // The start waiting for the network, and what ends its wait; the start's
    // own delegate goes with it so that a replaced start is answered.
    std::function<void()> pendingStartCall_;
    StartNewCallDelegate pendingStartDelegate_;
    // Zero is the resting value, while no start is waiting.
    ChatId pendingStartChatId_ = 0;
    const CallTimeSource time_;
    std::unique_ptr<CallTimer> startTimer_;
    std::function<void()> startTimeout_;
    bool lastOnline_ = false;
    bool lastContainerOpen_ = false;
    CallId pendingPushCallId_ = 0;
    ChatId pendingPushChatId_ = 0;

    // ---- call history: the single-record requests not yet settled
    QMutex callRecordDisposersMutex_;
    // Weak, so the list does not keep a request's disposer alive once its caller has let go; an
    // expired entry is skipped on cancelling.
    QList<std::weak_ptr<Disposer>> callRecordDisposers_;

    // ---- call pushes and the reject by datagram
public slots:
    void acceptVoiceCallViaPush(QString callId) override;
    void notifyAboutCallPush(QString callId) override;
    void notifyAboutCallPush2(QString callId, QString callerSaltedHash) override;
    void notifyAboutCallEndPush2(QString callId) override;
    void rejectVoiceCallViaPush(QString callId, QString key, QString calleeDevId,
                                utility::optional<QString> callEndHost) override;

private slots:
    void onUnknownCallDroppedWithId(CallId callId);

private:
    friend class CallControllerPushAccess;

    // What is remembered about a pushed call, stored under its call id in pushCallDetails_.
    struct PushCallDetails
    {
        QDateTime validUntil;
        QByteArray callerSaltedHash;
    };
    // A reject's own texts, taken when its host look-up starts.
    struct PushReject
    {
        QString callId;
        QString key;
        QString calleeDevId;
    };

    void connectPushSignals();
    void clearPushState();
    void checkPushCall();
    void showPushCall(CallId callId, ChatId chatId, CallState2 shownState);
    // The shown push is over before its call arrived.
    void failShownPushCall();
    void rejectVoiceCallViaPushImpl(const QHostInfo& hi, const PushReject& reject);

    QHash<CallId, PushCallDetails> pushCallDetails_;
};

}  // namespace CoreApi
