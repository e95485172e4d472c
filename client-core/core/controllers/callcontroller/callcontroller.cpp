/*
 * Runs voice calls between the user's requests, the call model and the observers of its signals.
 * Outgoing starts wait for the core to be online, or fail after a time; incoming calls, some of
 * them announced first by a push, are matched to a contact and a chat before they are shown. These
 * paths share activeCallChatId_, the chat whose call holds the network and the thread priority,
 * pendingPushCallId_, the call shown from a push (0 for none), and unknownCallerHash_. Contact and
 * chat lookups answer later, so their handlers check the state again before acting on it.
 */
#include "core/controllers/callcontroller/callcontroller.h"

#include "core/components/corethread.h"
#include "core/components/dependentcomponents.h"
#include "core/components/postfunc.h"
#include "core/controllers/callcontroller/threadprioritycontrol.h"
#include "core/controllers/corestategeneratedinterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/models/callmodelinterface.h"
#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/models/usermessagesmodelinterface.h"
#include "core/network/networkmanagerinterface.h"
#include "core/network/serverendpoint.h"
#include "core/utils/dcheckmessage.h"

#include <QDataStream>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QPointer>
#include <QUdpSocket>

#include <algorithm>

Q_LOGGING_CATEGORY(callControllerLog, "c.calls.cn")

namespace CoreApi {

namespace {

// getChatType() reports these values. endPointOfChat() looks up a peer for the first and a server
// group for the second, and onStateVoiceChanged2() passes nothing on for the second.
constexpr int kSingleChat = 0;
constexpr int kGroupChat = 1;

// Names one chat's hold on the network, for example calls_42 for chat 42. Acquire and release both
// build it here, so a release names the same hold that was taken.
QString holdTag(ChatId chatId) { return QStringLiteral("calls_") + QString::number(chatId); }

// A login hash in a log line: its first 8 bytes only.
QString loggedLoginHash(const QByteArray& loginHash) { return QString::fromLatin1(loginHash.left(8).toHex()); }

ContactHashFilter byLoginHash(const QByteArray& loginHash)
{
    ContactHashFilter filter;
    filter.hash = loginHash;
    return filter;
}

}  // namespace

CallController::CallController(const std::shared_ptr<CoreThread>& thread, std::shared_ptr<PlatformInterface> platform,
                               std::shared_ptr<CoreThread> directConnectionThread,
                               std::shared_ptr<CoreThread> uiInterchangeThread,
                               std::shared_ptr<StateDispatcherInterface> stateDispatcher,
                               std::shared_ptr<CallModelInterface> callModel,
                               std::shared_ptr<ChatsModelInterface> chatsModel,
                               std::shared_ptr<UserMessagesModelInterface> messagesModel,
                               std::shared_ptr<ContactsModelInterface> contactsModel,
                               std::shared_ptr<ContactsModelInterface> /*contactsModelAgain*/,
                               std::shared_ptr<ChatInfoInterface> chatInfo,
                               std::shared_ptr<NetworkManagerInterface> networkManager,
                               std::shared_ptr<ThreadPriorityControl> callThreadPriority, CallTimeSource time)
    : CallsGeneratedInterface(true)
    , platform_(std::move(platform))
    , directConnectionThread_(directConnectionThread)
    , uiInterchangeThread_(std::move(uiInterchangeThread))
    , stateDispatcher_(std::move(stateDispatcher))
    , callModel_(std::move(callModel))
    , chatsModel_(std::move(chatsModel))
    , messagesModel_(std::move(messagesModel))
    , contactsModel_(std::move(contactsModel))
    , chatInfo_(std::move(chatInfo))
    , networkManager_(std::move(networkManager))
    , callThreadPriority_(callThreadPriority ? std::move(callThreadPriority)
                                             : ThreadPriorityControl::of(directConnectionThread))
    , time_(std::move(time))
{
    // Queued delivery copies its arguments through Qt's meta-type system, so the types have to be
    // registered before the first queued signal or call.
    qRegisterMetaType<StartNewCallDelegate>("CoreApi::StartNewCallDelegate");
    // The model's incoming calls arrive queued.
    registerCallMetaTypes();
    // Left to the end, because events for this object may run on the other thread from here on.
    // Without a thread the controller stays on the one that created it.
    if (thread)
        moveToThread(thread.get());
}

CallController::~CallController() = default;

// Refuses before anything is connected if a listed component is missing or not initialised.
// chatInfo_ is not on the list, which is why the group lookups below test it for null themselves.
bool CallController::doInitialize()
{
    if (!dependentComponentsReady({callModel_.get(), chatsModel_.get(), messagesModel_.get(), contactsModel_.get(),
                                   networkManager_.get(), stateDispatcher_.get()}))
        return false;
    connections_ << connect(stateDispatcher_.get(), &StateDispatcherInterface::callbackStateChanged, this,
                            [this](const std::shared_ptr<CoreStateGeneratedInterface>& state) {
                                onCoreStateChanged(state);
                            });
    CallModelInterface* model = callModel_.get();
    connections_ << connect(model, &CallModelInterface::callbackStartNewVoiceCallResult, this,
                            &CallController::onStartNewVoiceCallResult);
    connections_ << connect(model, &CallModelInterface::callbackTotalMissedCallsCountChanged, this,
                            &CallsGeneratedInterface::callbackTotalMissedCallsCountChanged);
    connections_ << connect(model, &CallModelInterface::callbackStateVoiceChanged, this,
                            &CallController::onStateVoiceChanged);
    connections_ << connect(model, &CallModelInterface::callbackStateVoiceChanged2, this,
                            &CallController::onStateVoiceChanged2);
    // Queued even if the model emits on this thread: onIncomingCall() calls back into the model,
    // and this way it runs from the event loop instead of inside the model's emitting code.
    connections_ << connect(model, &CallModelInterface::callbackIncomingCall, this, &CallController::onIncomingCall,
                            Qt::QueuedConnection);
    // Both member signals share one handler. The action passed here selects the signal that goes
    // out once the login hash has been turned into a contact id.
    connections_ << connect(model, &CallModelInterface::callbackGroupCallMemberConnected, this,
                            [this](ChatId chatId, const QByteArray& loginHash) {
                                onGroupCallMemberAction(chatId, loginHash, GroupCallMemberAction::Connected);
                            });
    connections_ << connect(model, &CallModelInterface::callbackGroupCallMemberDisconnected, this,
                            [this](ChatId chatId, const QByteArray& loginHash) {
                                onGroupCallMemberAction(chatId, loginHash, GroupCallMemberAction::Disconnected);
                            });
    connections_ << connect(model, &CallModelInterface::callbackGroupCallActiveMembers, this,
                            &CallController::onGroupCallActiveMembers);
    connections_ << connect(model, &CallModelInterface::callbackGroupCallEnded, this, &CallController::onGroupCallEnded);
    connections_ << connect(model, &CallModelInterface::callbackWeAreGroupCallInitiator, this,
                            &CallController::onWeAreGroupCallInitiator);
    connectCallHistory();
    connectPushSignals();
    // The timer has no work of its own: it runs whatever startTimeout_ holds when it fires, so
    // emptying that function is enough to call a timeout off.
    startTimer_ = time_.makeTimer(CallTimeSource::Mode::SingleShot, [this] {
        // Taken out first: the handler must not be destroyed while it runs.
        const std::function<void()> timeout = std::move(startTimeout_);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly. This
        // comes before the call below, since the delegate called by the timeout may start another
        // call and store a new function here.
        startTimeout_ = nullptr;
        if (timeout)
            timeout();
    });
    return CallsGeneratedInterface::doInitialize();
}

// Puts the state back to what a fresh initialisation expects. Delegates still waiting are dropped
// without being called, and the base is deinitialised last.
void CallController::doDeinitialize()
{
    qCDebug(callControllerLog).noquote() << objectName() << "callsDebug: doDeinitialize";
    pendingStartDelegates_.clear();
    activeCallChatId_ = {};
    unknownCallerHash_.clear();
    pendingVoicePushCalls_.clear();
    arrivedPushCalls_.clear();
    groupCallMembersDelegates_.clear();
    {
        QMutexLocker lock(&activeGroupCallsMutex_);
        activeGroupCalls_.clear();
    }
    pendingPushCallId_ = 0;
    pendingStartCall_ = nullptr;
    pendingStartDelegate_ = StartNewCallDelegate();
    startTimeout_ = nullptr;
    startTimer_.reset();
    // Both flags go back to false so that, after the next initialisation, the first online state
    // and the first open container count as changes again and are acted on.
    lastOnline_ = false;
    lastContainerOpen_ = false;
    dropCallRecordRequests();
    clearPushState();
    CallsGeneratedInterface::doDeinitialize();
}

// ---- resources around a call

void CallController::acquireCallResources(ChatId chatId)
{
    // One chat is recorded at a time, and a later call overwrites it. A start waiting for the
    // network relies on this: it goes out only if its chat is still the recorded one.
    activeCallChatId_ = chatId;
    emit networkManager_->sigNeedHoldCurrentNetwork(holdTag(chatId));
    callThreadPriority_->setPriority(QThread::HighestPriority);
}

void CallController::releaseCallResources(ChatId chatId)
{
    // The chat given need not be the recorded one: a release for chat 9 while chat 7 is recorded
    // leaves 7 and the unknown caller's hash in place.
    if (activeCallChatId_ && *activeCallChatId_ == chatId) {
        activeCallChatId_ = {};
        unknownCallerHash_.clear();
    }
    emit networkManager_->sigCanSwitchCurrentNetwork(holdTag(chatId));
    callThreadPriority_->setPriority(QThread::NormalPriority);
}

// Returns 0 for no active call, 1 when the active call belongs to another chat and 2 when it is
// this chat's. With chat 7 active, asking for 7 gives 2 and asking for 9 gives 1. It also changes
// state: if the model no longer has the recorded call, the record is cleared and the answer is 0
// for either chat.
int CallController::getActiveCallStatus(ChatId chatId)
{
    if (!activeCallChatId_)
        return 0;
    if (callModel_->checkCallStillActive(*activeCallChatId_))
        return *activeCallChatId_ == chatId ? 2 : 1;
    activeCallChatId_ = {};
    unknownCallerHash_.clear();
    return 0;
}

// ---- state re-emission

void CallController::onStateVoiceChanged(ChatId chatId, CallState prevState, CallState newState,
                                         CalledPartyReturnCode code)
{
    qCDebug(callControllerLog).noquote() << objectName() << "onStateVoiceChanged chatId:" << chatId
                                         << toString(prevState) << "->" << toString(newState) << toString(code);
    // Released before the signal goes out, so that a receiver starting a new call in answer does
    // not have its fresh record and priority taken away again.
    if (newState == CallState::NoConnection)
        releaseCallResources(chatId);
    emit callbackStateVoiceChanged(chatId, prevState, newState, code);
}

void CallController::onStateVoiceChanged2(CallDirection direction, CallState2 prevState, CallState2 newState,
                                          CallError error, ChatId chatId)
{
    // Group chats do not report through this signal. Chat 0 means that no chat is known yet and
    // skips the lookup; when the lookup fails, the change is still passed on.
    if (chatId != 0) {
        int type = -1;
        ChatProperties properties;
        if (chatsModel_->getChatType(chatId, type, properties) == 0 && type == kGroupChat)
            return;
    }
    qCDebug(callControllerLog).noquote() << objectName() << "onStateVoiceChanged2" << toString(direction)
                                         << toString(prevState) << "->" << toString(newState) << toString(error)
                                         << "chatId:" << chatId;
    emit callbackStateVoiceChanged2(direction, prevState, newState, error, chatId);
}

// ---- start

utility::optional<CallEndPoint> CallController::endPointOfChat(ChatId chatId)
{
    // Only the result code of this read matters: a chat whose members cannot be read is refused
    // before its type is looked at.
    QList<qint64> members;
    if (chatsModel_->getChatMembersList(chatId, members) != 0) {
        DCHECK(false) << "Are we supposed to be here?";
        return {};
    }
    int type = -1;
    ChatProperties properties;
    if (chatsModel_->getChatType(chatId, type, properties) != 0) {
        DCHECK(false) << "Are we supposed to be here?";
        return {};
    }
    // A single chat is reached through its peer: chat to contact id, contact id to login hash,
    // hash to end point. A failure at any of these steps returns an empty optional, which makes
    // startNewVoiceCall() refuse the start.
    if (type == kSingleChat) {
        qint64 contactId = 0;
        const int result = chatsModel_->getSingleChatPeerId(chatId, contactId);
        qCDebug(callControllerLog).noquote() << objectName() << "new call from contact:" << contactId
                                             << "contact result:" << result;
        if (result != 0) {
            qCCritical(callControllerLog).noquote() << objectName() << "invalid single chat member result" << result;
            return {};
        }
        const QByteArray hash = contactsModel_->getHashByContactId(contactId);
        if (hash.isEmpty()) {
            DCHECK(false) << "Are we supposed to be here?";
            return {};
        }
        return CallEndPoint(hash);
    }
    // A group is addressed by its id on the server, not by the local chat id. Without chatInfo_
    // that id cannot be found, and the group falls through to the assertion below.
    if (type == kGroupChat && chatInfo_)
        return CallEndPoint(chatInfo_->getChatIdOnServer(chatId));
    // The two branches differ only in the message reported; both lead to the empty result.
    if (type == 2 || type == 3)
        DCHECK(false) << "Unexpected chat type";
    else
        DCHECK(false) << "Are we supposed to be here?";
    return {};
}

// Ends a start that has no end point: resources back first, then the requester's answer, then the
// failed state for the observers. That last step goes through onStateVoiceChanged2(), so for a
// group chat only the delegate hears of the failure.
void CallController::refuseStart(ChatId chatId, const StartNewCallDelegate& delegate)
{
    // Nothing holds the network or the priority for a call that never starts.
    releaseCallResources(chatId);
    delegate(chatId, StartNewCallResult::Undefined);
    onStateVoiceChanged2(CallDirection::Outgoing, CallState2::NoConnection, CallState2::RingingFailed,
                         CallError::UnknownError, chatId);
}

// Builds the start as a stored function and either runs it at once, when the core is online, or
// leaves it in pendingStartCall_ for onCoreStateChanged(). While it waits, startTimeout_ holds the
// way out if the core stays offline.
void CallController::startNewVoiceCall(qlonglong chatId, StartNewCallDelegate delegate)
{
    qCDebug(callControllerLog).noquote() << objectName() << "startNewVoiceCall chatId:" << chatId;
    // Taken before the end point is known, because the start below goes out only for the recorded
    // chat; refuseStart() gives it all back when there is no end point.
    acquireCallResources(chatId);
    const utility::optional<CallEndPoint> endPoint = endPointOfChat(chatId);
    if (!endPoint) {
        refuseStart(chatId, delegate);
        return;
    }
    if (pendingStartCall_) {
        // The waiting start is replaced: its requester still gets an answer.
        pendingStartDelegate_(pendingStartChatId_, StartNewCallResult::Undefined);
    }
    const CallEndPoint target = *endPoint;
    pendingStartDelegate_ = delegate;
    pendingStartChatId_ = chatId;
    pendingStartCall_ = [this, delegate, chatId, target] {
        // The start may run long after it was requested. If the user hung up meanwhile, the record
        // is gone, and if another chat was called it names that chat; in both cases the model is
        // not asked.
        if (!activeCallChatId_ || *activeCallChatId_ != chatId)
            return;
        // Stored before the model is called, since the model may answer from within the call and
        // onStartNewVoiceCallResult() must find the delegate by then.
        pendingStartDelegates_.insert(chatId, delegate);
        callModel_->startNewVoiceCall(chatId, target);
    };
    const std::shared_ptr<CoreStateGeneratedInterface> state = stateDispatcher_->currentState();
    if (state && state->isOnlineState()) {
        // Moved to a local and cleared before it runs, so that a further start made while it runs
        // does not take this one for a start still waiting and answer its delegate with Undefined.
        const std::function<void()> run = std::move(pendingStartCall_);
        pendingStartCall_ = nullptr;
        pendingStartDelegate_ = StartNewCallDelegate();
        run();
        return;
    }
    // Runs from the timer when the core did not come online in time. The requester gets its answer
    // first; the observers hear of the failure only if this chat is still the recorded one.
    startTimeout_ = [this, delegate, chatId] {
        qCInfo(callControllerLog).noquote() << objectName()
                                            << "callsDebug: Unable to start new voice call. User is offline. Timeout.";
        // Cleared before the delegate is called: the delegate may ask for another call, whose own
        // waiting start must not be wiped out here.
        pendingStartCall_ = nullptr;
        pendingStartDelegate_ = StartNewCallDelegate();
        delegate(chatId, StartNewCallResult::NetworkError);
        // After a hangup the record is gone and the end has been reported already, so neither
        // signal is sent a second time.
        if (activeCallChatId_ && *activeCallChatId_ == chatId) {
            releaseCallResources(chatId);
            emit callbackStateVoiceChanged(chatId, CallState::NoConnection, CallState::NoConnection,
                                           CalledPartyReturnCode::NetworkError);
            onStateVoiceChanged2(CallDirection::Outgoing, CallState2::NoConnection, CallState2::RingingFailed,
                                 CallError::NetworkError, chatId);
        }
    };
    // The timer exists only between doInitialize() and doDeinitialize(), hence the test here and
    // wherever else it is started or stopped.
    if (startTimer_)
        startTimer_->start(kStartOfflineWaitMs);
}

void CallController::onStartNewVoiceCallResult(ChatId chatId, StartNewCallResult code)
{
    qCDebug(callControllerLog).noquote() << objectName() << "onStartNewVoiceCallResult chatId:" << chatId
                                         << toString(code);
    // A result for a chat without a stored delegate is ignored; entries are made only when a start
    // is really handed to the model.
    const auto stored = pendingStartDelegates_.find(chatId);
    if (stored == pendingStartDelegates_.end())
        return;
    // Copied out and erased before the call: the delegate may start the same chat again, and the
    // entry stored for that start must survive.
    const StartNewCallDelegate delegate = stored.value();
    pendingStartDelegates_.erase(stored);
    delegate(chatId, code);
}

// ---- core state

void CallController::onCoreStateChanged(const std::shared_ptr<CoreStateGeneratedInterface>& state)
{
    if (!state)
        return;
    const bool online = state->isOnlineState();
    // Only changes count, so a repeated state with the same answer neither runs a start twice nor
    // ends group calls again.
    if (online != lastOnline_) {
        lastOnline_ = online;
        if (online && pendingStartCall_) {
            if (startTimer_)
                startTimer_->stop();
            // With the function gone, a timeout that still fires after the stop finds nothing to
            // run, and the start sent below cannot be reported as failed by it.
            startTimeout_ = nullptr;
            const std::function<void()> run = std::move(pendingStartCall_);
            pendingStartCall_ = nullptr;
            pendingStartDelegate_ = StartNewCallDelegate();
            run();
        } else if (!online) {
            // Offline, no end of a group call would be heard of, so each one recorded is declared
            // ended. The chat ids are copied under the lock and the signals sent after it, because
            // a receiver may call getGroupCallStartDate(), which takes the same mutex.
            QList<ChatId> ended;
            {
                QMutexLocker lock(&activeGroupCallsMutex_);
                ended = activeGroupCalls_.keys();
                activeGroupCalls_.clear();
            }
            for (ChatId chat : ended)
                emit callbackGroupCallEnded(chat);
        }
    }
    // Pushes can arrive while the container is still closed; notifyAboutCallPush2() then only
    // stores them, and this change from closed to open is what gets them looked at.
    const bool open = state->isContainerOpenState();
    if (open != lastContainerOpen_) {
        lastContainerOpen_ = open;
        if (open)
            checkPushCall();
    }
}

// ---- call actions

void CallController::acceptVoiceCall(qlonglong chatId)
{
    qCDebug(callControllerLog).noquote() << objectName() << "acceptVoiceCall chatId:" << chatId;
    // pendingPushCallId_ has to be tested first: it is 0 when no pushed call is shown, and
    // pendingPushChatId_ may then still hold the chat of an earlier one.
    if (pendingPushCallId_ == 0 || chatId != pendingPushChatId_) {
        callModel_->acceptVoiceCall(chatId);
        return;
    }
    qCWarning(callControllerLog).noquote() << objectName() << "callsDebug: must call acceptVoiceCallViaPush! "
                                           << "acceptVoiceCall" << chatId;
    // This chat shows a call known so far only from its push, so the model has nothing to accept.
    // The shown state is closed as failed instead.
    onStateVoiceChanged2(CallDirection::Incoming, CallState2::Connecting, CallState2::ConnectingFailed,
                         CallError::NoError, pendingPushChatId_);
    pendingPushCallId_ = 0;
}

// Four cases, by chat and by origin. With a chat, the model rejects the call, unless it is only
// shown from a push; then the state is just ended. With chat 0 the caller has no chat yet, and
// either the stored login hash or the shown push tells which call is meant.
void CallController::rejectVoiceCall(qlonglong chatId)
{
    qCDebug(callControllerLog).noquote() << objectName() << "rejectVoiceCall chatId:" << chatId;
    releaseCallResources(chatId);
    if (chatId != 0) {
        if (pendingPushCallId_ == 0 || chatId != pendingPushChatId_) {
            callModel_->rejectVoiceCall(chatId);
        } else {
            pendingPushCallId_ = 0;
            // Chat 0 is reported here although the chat is known. No reject goes to the model,
            // which has not received this call.
            emit callbackStateVoiceChanged2(CallDirection::Incoming, CallState2::Connecting, CallState2::CallEnded,
                                            CallError::NoError, 0);
        }
        return;
    }
    if (pendingPushCallId_ == 0) {
        // No push shown and no unknown caller recorded: there is no call that chat 0 could stand
        // for.
        if (unknownCallerHash_.isEmpty())
            return;
        // Without a chat the call can be named to the model only by its caller's login hash.
        callModel_->rejectVoiceCallByCallEndPoint(CallEndPoint(unknownCallerHash_));
        // Its fetch may still answer: the call has had its final report.
        unknownCallerHash_.clear();
        emit callbackStateVoiceChanged2(CallDirection::Incoming, CallState2::FetchingUnknown, CallState2::CallEnded,
                                        CallError::NoError, 0);
        return;
    }
    // The pushed call of an unknown caller was last shown as ConnectingUnknown by showPushCall(),
    // so its end is reported from that state.
    pendingPushCallId_ = 0;
    emit callbackStateVoiceChanged2(CallDirection::Incoming, CallState2::ConnectingUnknown, CallState2::CallEnded,
                                    CallError::NoError, 0);
}

void CallController::hangup(qlonglong chatId)
{
    qCDebug(callControllerLog).noquote() << objectName() << "hangup chatId:" << chatId;
    // The chat is recorded here but the model has no active call for it, as with a start still
    // waiting for the network. The model would then report no end, so both state signals are sent
    // from here and the wait is stopped.
    if (activeCallChatId_ && *activeCallChatId_ == chatId && !callModel_->checkCallStillActive(chatId)) {
        emit callbackStateVoiceChanged(chatId, CallState::NoConnection, CallState::NoConnection,
                                       CalledPartyReturnCode::NetworkError);
        onStateVoiceChanged2(CallDirection::Outgoing, CallState2::NoConnection, CallState2::CallEnded,
                             CallError::NoError, chatId);
        if (startTimer_)
            startTimer_->stop();
    }
    // Must follow the check above, which needs the record this clears. Clearing it also disarms a
    // start still held in pendingStartCall_, which compares the recorded chat before it calls the
    // model.
    releaseCallResources(chatId);
    callModel_->hangup(chatId);
}

void CallController::setMicrophoneMuteForCall(qlonglong chatId, bool value)
{
    callModel_->setMicrophoneMuteForCall(chatId, value);
}

void CallController::setLoudspeakerForCall(qlonglong chatId, bool value)
{
    callModel_->setLoudspeakerForCall(chatId, value);
}

void CallController::eraseTotalMissedCount() { callModel_->eraseTotalMissedCount(); }

bool CallController::checkCallStillActive(ChatId chatId) { return callModel_->checkCallStillActive(chatId); }

QString CallController::getVoiceCallInternalInfo() { return callModel_->getVoiceCallInternalInfo(); }

// ---- incoming calls

void CallController::onIncomingCall(CallEndPoint callEndPoint, qulonglong serverCallId,
                                    utility::optional<QDateTime> startDate)
{
    // Call ids are logged in hexadecimal here, while pushes carry them as decimal text: a push for
    // call 255 shows up in this line as ff.
    qCDebug(callControllerLog).noquote() << objectName() << "onIncomingCall callId:"
                                         << QString::number(serverCallId, 16);
    if (callEndPoint.isSingleUserCall()) {
        onIncomingSingleCall(callEndPoint.loginHash(), serverCallId);
        return;
    }
    // A group call needs its start date, which getGroupCallStartDate() later hands out; a call
    // without one is not recorded.
    if (!startDate) {
        DCHECK(false) << "";
        return;
    }
    // Only a group this account knows is taken from the server's word.
    const ChatId chatId = chatInfo_ ? chatInfo_->getGroupChatId(callEndPoint.groupId()) : 0;
    // Chat 0 means the group has no chat here, or that there is no chatInfo_ to ask.
    if (chatId == 0)
        return;
    {
        // Recorded before the signal, so a receiver asking for the start date finds it; the inner
        // scope frees the mutex before that signal is sent.
        QMutexLocker lock(&activeGroupCallsMutex_);
        activeGroupCalls_.insert(chatId, startDate);
    }
    emit callbackGroupCallStarted(chatId);
    // The model must take the call in before it can be announced. If it does not, the group call
    // stays recorded as started, but nothing rings.
    if (!callModel_->cacheIncomingCall(chatId, serverCallId, callEndPoint)) {
        releaseCallResources(chatId);
        return;
    }
    // Rings only when no call at all is active (status 0, neither 1 nor 2) and this call id was
    // not declined earlier. The group call is known to the observers either way.
    if (getActiveCallStatus(chatId) == 0 && !callModel_->checkWasDeclinedBefore(serverCallId)) {
        onStateVoiceChanged(chatId, CallState::NoConnection, CallState::Incoming, CalledPartyReturnCode::NoError);
        emitIncomingCall(chatId, serverCallId);
    }
}

// Sorts a one-to-one call in this order: busy, unknown caller, blocked contact, known contact. In
// the last case and for an unknown caller, openChatAndRegisterCall() does the rest, and the
// continuation given to it reports how the call went on.
void CallController::onIncomingSingleCall(const QByteArray& loginHash, CallId callId)
{
    qCDebug(callControllerLog).noquote() << objectName() << "onIncomingSingleCall"
                                         << "callId: " + QString::number(callId, 16)
                                         << "loginHash:" << loggedLoginHash(loginHash);
    const CallEndPoint caller(loginHash);
    const utility::optional<qint64> contact = contactsModel_->findContactIdByHash(byLoginHash(loginHash));
    // The record can outlive its call. Without this check a call that has already ended would make
    // the new caller hear busy.
    if (activeCallChatId_ && !callModel_->checkCallStillActive(*activeCallChatId_)) {
        activeCallChatId_ = {};
        unknownCallerHash_.clear();
    }
    // Comes before the contact and block checks: during an active call the caller is turned away
    // as busy, known or not.
    if (activeCallChatId_ && *activeCallChatId_ != 0) {
        callModel_->rejectPeerIncomingConnection(caller, CalledPartyReturnCode::Busy);
        return;
    }
    // Whether this is the very call already shown from a push. Id 0 is ruled out because
    // pendingPushCallId_ is 0 when none is shown, and the two would match by accident.
    const bool pushed = callId != 0 && callId == pendingPushCallId_;
    if (!contact) {
        if (pushed) {
            // The push has shown these states already.
            pendingPushCallId_ = 0;
        } else {
            // Without a push the states in between were never shown. They are sent now, so that
            // the observers see the same chain as for a pushed call, each change beginning where
            // the last one ended.
            onStateVoiceChanged2(CallDirection::Incoming, CallState2::NoConnection, CallState2::ViaPush,
                                 CallError::NoError, 0);
            onStateVoiceChanged2(CallDirection::Incoming, CallState2::ViaPush, CallState2::ConnectingUnknown,
                                 CallError::NoError, 0);
        }
        // Set before the next state goes out: from then on rejectVoiceCall(0) has to find the
        // caller by this hash, even when a receiver rejects from within the signal.
        unknownCallerHash_ = loginHash;
        onStateVoiceChanged2(CallDirection::Incoming, CallState2::ConnectingUnknown, CallState2::FetchingUnknown,
                             CallError::NoError, 0);
        const QPointer<CallController> guard(this);
        // Fetched as a hidden contact: a call alone never puts the caller on
        // the contact list.
        contactsModel_->getContactIdByHashWithCallback(
            loginHash,
            [guard, loginHash, callId](utility::optional<qint64> fetched) {
                // The fetch may answer after the controller was destroyed or deinitialised; the
                // guard is tested first, because isInitialized() needs a living object.
                if (!guard || !guard->isInitialized())
                    return;
                CallController* self = guard.data();
                // A fetch without a result falls back to the id the contacts model gives for the
                // hash. If that is 0 as well, openChatAndRegisterCall() ends the call.
                const qint64 contactId = fetched ? *fetched : self->contactsModel_->getContactIdByHash(loginHash);
                self->openChatAndRegisterCall(
                    contactId, loginHash, callId,
                    [self, loginHash](ChatId chatId, bool ok) {
                        if (ok) {
                            // Only now is a chat known, so this is the first state of the unknown
                            // caller's call that carries a chat id other than 0.
                            self->onStateVoiceChanged2(CallDirection::Incoming, CallState2::FetchingUnknown,
                                                       CallState2::IncomingCall, CallError::NoError, chatId);
                            return;
                        }
                        // Not again when a reject has ended it already.
                        if (self->unknownCallerHash_ != loginHash)
                            return;
                        self->unknownCallerHash_.clear();
                        qCDebug(callControllerLog).noquote()
                            << self->objectName() << "onIncomingSingleCall: the unknown caller's call ended";
                        emit self->callbackStateVoiceChanged2(CallDirection::Incoming, CallState2::FetchingUnknown,
                                                              CallState2::CallEnded, CallError::NoError, 0);
                    },
                    CallState2::FetchingUnknown);
            },
            true);
        return;
    }
    bool blocked = false;
    // A failed lookup counts as blocked: a contact whose status cannot be read does not ring.
    if (contactsModel_->isContactBlocked(*contact, blocked) != 0 || blocked) {
        callModel_->rejectPeerIncomingConnection(caller, CalledPartyReturnCode::Unauthorized);
        // A pushed call is on display already and has to be closed there. One that was not pushed
        // has shown nothing yet, so rejecting the peer is enough.
        if (pushed) {
            pendingPushCallId_ = 0;
            emit callbackStateVoiceChanged2(CallDirection::Incoming, CallState2::Connecting,
                                            CallState2::ConnectingFailed, CallError::NoError, 0);
        }
        return;
    }
    openChatAndRegisterCall(
        *contact, loginHash, callId,
        [this, callId](ChatId chatId, bool ok) {
            // Compared afresh, not taken from `pushed` above: opening the chat takes time, and a
            // push for this call may have been shown, rejected or ended in the meantime.
            const bool pushedCall = callId != 0 && callId == pendingPushCallId_;
            if (!ok) {
                if (pushedCall) {
                    pendingPushCallId_ = 0;
                    onStateVoiceChanged2(CallDirection::Incoming, CallState2::Connecting, CallState2::ConnectingFailed,
                                         CallError::NoError, chatId);
                }
                // A call that was never shown by a push ends without a signal, since no state of
                // it has gone out that would need closing.
                return;
            }
            if (pushedCall) {
                pendingPushCallId_ = 0;
            } else {
                // The full chain for a call that came without a push is NoConnection, ViaPush,
                // Connecting, IncomingCall; a pushed one has the first two changes behind it and
                // gets only the last.
                onStateVoiceChanged2(CallDirection::Incoming, CallState2::NoConnection, CallState2::ViaPush,
                                     CallError::NoError, 0);
                onStateVoiceChanged2(CallDirection::Incoming, CallState2::ViaPush, CallState2::Connecting,
                                     CallError::NoError, chatId);
            }
            onStateVoiceChanged2(CallDirection::Incoming, CallState2::Connecting, CallState2::IncomingCall,
                                 CallError::NoError, chatId);
        },
        pushed ? CallState2::Connecting : CallState2::NoConnection);
}

// Opens the caller's chat, registers the call with the model and tells the continuation the chat
// and whether the call was taken. When there is no contact or the chat cannot be opened,
// endUnopened() reports the end itself, starting from shownState, and the continuation is not
// called.
void CallController::openChatAndRegisterCall(qint64 contactId, const QByteArray& loginHash, CallId callId,
                                             std::function<void(ChatId chatId, bool ok)> continuation,
                                             CallState2 shownState)
{
    const CallEndPoint caller(loginHash);
    // No chat to show the call in: the call is ended here and turned away,
    // so that neither the desktop nor the caller waits for it.
    const auto endUnopened = [this, caller, callId, shownState](int result) {
        qCWarning(callControllerLog).noquote() << objectName() << "onIncomingSingleCall: no chat for the call, result"
                                               << result;
        // Both records are cleared only if they name this call, because another push or another
        // unknown caller may have taken their place while the chat was being opened.
        if (callId != 0 && callId == pendingPushCallId_)
            pendingPushCallId_ = 0;
        if (unknownCallerHash_ == caller.loginHash())
            unknownCallerHash_.clear();
        callModel_->rejectVoiceCallByCallEndPoint(caller);
        emit callbackStateVoiceChanged2(CallDirection::Incoming, shownState, CallState2::CallEnded, CallError::NoError,
                                        0);
    };
    // The caller may have given up meanwhile: no chat is opened, nothing
    // registered, held or announced for a call the model let go.
    if (!callModel_->checkCallActiveByEndPoint(caller)) {
        // Chat 0, as none was opened; the continuation decides whether a state already shown has
        // to be closed.
        continuation(0, false);
        return;
    }
    if (contactId == 0) {
        endUnopened(OpenSingleChatStorageFailed);
        return;
    }
    // Asked before the chat is opened, because afterwards it exists in either case and a chat
    // newly made for this call could no longer be told from an old one.
    qint64 knownChatId = 0;
    const bool known = chatsModel_->getSingleChatId(contactId, knownChatId) == 0;
    chatsModel_->requestOpenSingleChatV2(
        contactId, OpenSingleChatResultDelegate(this, [this, caller, callId, continuation, endUnopened,
                                                       known](OpenSingleChatResult result, qint64 chatId) {
            // The answer can come after doDeinitialize(), when the call state has been cleared and
            // must not be filled again.
            if (!isInitialized())
                return;
            if (result != OpenSingleChatOk) {
                endUnopened(result);
                return;
            }
            // Made for the call, not asked for by the user: announced like a
            // chat made for a first message, or no list would show it, nor
            // anything written in it later.
            if (!known)
                emit chatsModel_->callbackGroupChatAdded(chatId);
            // Checked a second time, since the caller may have hung up while the chat was being
            // opened.
            if (!callModel_->checkCallActiveByEndPoint(caller)) {
                continuation(chatId, false);
                return;
            }
            // The status is also read anew, as a call may have begun during the opening: another
            // chat's call makes this caller hear busy, while a call already active in this same
            // chat is left alone and no reject is sent.
            switch (getActiveCallStatus(chatId)) {
            case 1:
                callModel_->rejectPeerIncomingConnection(caller, CalledPartyReturnCode::Busy);
                continuation(chatId, false);
                return;
            case 2:
                continuation(chatId, false);
                return;
            default:
                break;
            }
            if (!callModel_->cacheIncomingCall(chatId, callId, caller))
                return;
            // Sent only once the model holds the call, so that a receiver answering or rejecting
            // from within this signal finds it there.
            onStateVoiceChanged(chatId, CallState::NoConnection, CallState::Incoming, CalledPartyReturnCode::NoError);
            // This takes the resources at once but only posts its own signal, so the states sent
            // by the continuation below go out before the incoming call is announced.
            emitIncomingCall(chatId, callId);
            continuation(chatId, true);
        }));
}

// Records the chat and takes the network and the priority right away, so that a caller arriving
// next is already turned away as busy. The signal follows from the event loop, after the code that
// registered the call has finished.
void CallController::emitIncomingCall(ChatId chatId, CallId callId)
{
    acquireCallResources(chatId);
    postFunc(this, [this, chatId, callId] {
        // Between the post and this run the call can end or the controller be deinitialised; a
        // call that is gone must not ring.
        if (!isInitialized() || !callModel_->checkCallStillActiveByCallId(chatId, callId))
            return;
        // Whether a push has announced this call decides which signal is sent. An id taken out of
        // the set meanwhile, for example by acceptVoiceCallViaPush(), is announced like any other
        // call.
        if (!pendingVoicePushCalls_.contains(callId)) {
            qCDebug(callControllerLog).noquote() << objectName() << "callsDebug callbackIncomingCall:"
                                                 << "callId: " + QString::number(callId, 16);
            emit callbackIncomingCall(chatId);
            return;
        }
        // Remembers the chat under the call id, because acceptVoiceCallViaPush() is given only the
        // id and has to find the chat from it.
        arrivedPushCalls_.insert(callId, chatId);
        qCDebug(callControllerLog).noquote() << objectName()
                                             << "callsDebug callbackIncomingCallViaPush  callId: " +
                                                    QString::number(callId, 16);
        emit callbackIncomingCallViaPush(chatId);
    });
}

// ---- group calls in progress

void CallController::onWeAreGroupCallInitiator(ChatId chatId, QDateTime date)
{
    // Writes the call's start into the chat and, when that succeeds, ties the message to the
    // active call in the model. A failure costs only the message; the call is recorded and
    // announced all the same.
    qint64 messageId = 0;
    if (chatsModel_->addChatConferenceCallStartedMessage(chatId, messageId) == 0)
        callModel_->updateActiveCallMessageId(chatId, messageId);
    {
        QMutexLocker lock(&activeGroupCallsMutex_);
        activeGroupCalls_.insert(chatId, date);
    }
    // Emitted unlocked: a receiver on this thread may read the start date.
    emit callbackGroupCallStarted(chatId);
}

void CallController::onGroupCallEnded(qlonglong groupId)
{
    // The model names the group by its server id, whereas activeGroupCalls_ and the signal use the
    // chat id.
    const ChatId chatId = chatInfo_ ? chatInfo_->getGroupChatId(groupId) : 0;
    {
        QMutexLocker lock(&activeGroupCallsMutex_);
        activeGroupCalls_.remove(chatId);
    }
    emit callbackGroupCallEnded(chatId);
}

// Empty when no group call is recorded for the chat. The mutex also guards the writers, so the
// value is copied out while it is held.
utility::optional<QDateTime> CallController::getGroupCallStartDate(ChatId chatId)
{
    QMutexLocker lock(&activeGroupCallsMutex_);
    const auto found = activeGroupCalls_.constFind(chatId);
    if (found == activeGroupCalls_.constEnd())
        return {};
    return found.value();
}

void CallController::onGroupCallMemberAction(ChatId chatId, QByteArray loginHash, GroupCallMemberAction action)
{
    qCDebug(callControllerLog).noquote() << objectName() << "onGroupCallMemberAction chatId:" << chatId
                                         << "action:" << int(action);
    const QPointer<CallController> guard(this);
    // Shared by the direct and the fetched path. The guard matters for the second, where the
    // answer may come after the controller is gone.
    const auto announce = [guard, chatId, action](qint64 contactId) {
        if (!guard)
            return;
        if (action == GroupCallMemberAction::Connected)
            emit guard->callbackGroupCallMemberConnected(chatId, contactId);
        else
            emit guard->callbackGroupCallMemberDisconnected(chatId, contactId);
    };
    if (const utility::optional<qint64> contact = contactsModel_->findContactIdByHash(byLoginHash(loginHash))) {
        announce(*contact);
        return;
    }
    // A member who is not a contact is fetched first and announced when the answer arrives; if the
    // fetch brings no id, nothing is announced for that member.
    contactsModel_->getContactIdByHashWithCallback(
        loginHash,
        [guard, announce](utility::optional<qint64> fetched) {
            if (guard && guard->isInitialized() && fetched)
                announce(*fetched);
        },
        true);
}

void CallController::getGroupCallMembers(qlonglong chatId, GroupCallMembersDelegate delegate)
{
    // The model's answer names the call's group, so only a group with a call
    // in progress is asked; any other chat has no members to wait for.
    const qint64 groupId = chatInfo_ ? chatInfo_->getChatIdOnServer(chatId) : 0;
    // The server id must lead back to the same chat, because onGroupCallActiveMembers() finds the
    // waiting delegate by exactly that mapping. A chat failing this would wait under a key no
    // answer reaches, so it gets an empty list at once.
    if (groupId == 0 || chatInfo_->getGroupChatId(groupId) != chatId
        || !callModel_->checkCallActiveByEndPoint(CallEndPoint(groupId))) {
        delegate(QList<qint64>());
        return;
    }
    // Stored before the model is asked, in case it answers from within the call.
    groupCallMembersDelegates_.insert(chatId, delegate);
    callModel_->getGroupCallMembers(chatId);
}

void CallController::onGroupCallActiveMembers(qlonglong groupId, QByteArrayList loginHashes)
{
    const ChatId chatId = chatInfo_ ? chatInfo_->getGroupChatId(groupId) : 0;
    const auto stored = groupCallMembersDelegates_.find(chatId);
    // The model may report active members without anyone having asked for them; such a report is
    // dropped.
    if (stored == groupCallMembersDelegates_.end())
        return;
    const GroupCallMembersDelegate delegate = stored.value();
    // Erased before the slow part, so a request made while members are still being fetched gets an
    // entry of its own.
    groupCallMembersDelegates_.erase(stored);
    QList<qint64> known;
    QByteArrayList unknown;
    // Known contacts are collected first and fetched ones appended later, so the result need not
    // follow the model's order: for an unknown member followed by contact 12, the list starts with
    // 12.
    for (const QByteArray& hash : loginHashes) {
        if (const utility::optional<qint64> contact = contactsModel_->findContactIdByHash(byLoginHash(hash)))
            known << *contact;
        else
            unknown << hash;
    }
    resolveGroupCallMembers(delegate, known, unknown);
}

// One unknown member at a time, in list order; the delegate hears once.
void CallController::resolveGroupCallMembers(const GroupCallMembersDelegate& delegate, QList<qint64> ids,
                                             QByteArrayList unresolved)
{
    if (unresolved.isEmpty()) {
        delegate(ids);
        return;
    }
    // Each round takes one hash off the list and hands the shorter list to the next round, so the
    // recursion ends with the empty list above. With three unknown members there are three
    // fetches, one after the other, and then one answer.
    const QByteArray next = unresolved.takeFirst();
    const QPointer<CallController> guard(this);
    contactsModel_->getContactIdByHashWithCallback(
        next,
        [guard, delegate, ids, unresolved](utility::optional<qint64> fetched) mutable {
            if (!guard || !guard->isInitialized())
                return;
            // A member who cannot be fetched is left out, and the others are still resolved: three
            // unknown members with one failure add two ids.
            if (fetched)
                ids << *fetched;
            guard->resolveGroupCallMembers(delegate, ids, unresolved);
        },
        true);
}

// ---- call pushes

namespace {

// How long a push's caller details stay usable, counted from its arrival: details that come at
// 1,000,000 ms are valid up to and including 1,060,000 ms.
constexpr qint64 kPushDetailsLifetimeMs = 60000;
// A caller hash of 32 characters or fewer never names a caller.
constexpr int kMinPushCallerHashChars = 33;
// The count of identical reject datagrams sent by rejectVoiceCallViaPushImpl().
constexpr quint16 kPushRejectTries = 3;

// Reads decimal text. Text that is no number gives 0, the value that also means no call, which is
// why callers test an id for 0 before comparing it with pendingPushCallId_.
CallId pushCallId(const QString& text) { return text.toULongLong(nullptr, 10); }

// Enough of an identifier to tell pushes apart in the log, never all of it.
QString pushLogPrefix(const QString& text)
{
    // Never more than half of the text: 40 characters show 8, 10 show 5 and a single one shows
    // none.
    return text.left(qMin(8, text.size() / 2)) + QStringLiteral("...");
}

bool isHexText(const QString& text)
{
    // Two digits make one byte, so an odd length cannot be right. Together with the minimum of 33
    // characters, the shortest caller hash accepted has 34, or 17 bytes.
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    for (const QChar c : text) {
        // A character outside Latin-1 becomes 0 here and fails all three ranges. The check is
        // needed because QByteArray::fromHex() skips invalid characters silently and would yield a
        // different hash.
        const char l = c.toLatin1();
        if (!((l >= '0' && l <= '9') || (l >= 'a' && l <= 'f') || (l >= 'A' && l <= 'F')))
            return false;
    }
    return true;
}

}  // namespace

void CallController::connectPushSignals()
{
    connections_ << connect(callModel_.get(), &CallModelInterface::callbackUnknownCallDroppedWithId, this,
                            &CallController::onUnknownCallDroppedWithId);
}

void CallController::clearPushState()
{
    // The ends announced by push stay: a late push of an ended call must not
    // show it again.
    pendingVoicePushCalls_.clear();
    pushCallDetails_.clear();
    arrivedPushCalls_.clear();
    pendingPushCallId_ = 0;
    pendingPushChatId_ = 0;
}

// Stores the id alone. Without caller details checkPushCall() never picks this call, so nothing is
// shown ahead of it; the id only makes emitIncomingCall() use the push signal when the call
// arrives.
void CallController::notifyAboutCallPush(QString callId)
{
    qCDebug(callControllerLog).noquote() << objectName() << "notifyAboutCallPush" << "callsDebug: callId: " << callId;
    pendingVoicePushCalls_.insert(pushCallId(callId));
}

void CallController::notifyAboutCallPush2(QString callId, QString callerSaltedHash)
{
    qCDebug(callControllerLog).noquote() << objectName() << "notifyAboutCallPush2" << "callId: " << callId
                                         << ", callerSaltedHash " << pushLogPrefix(callerSaltedHash);
    const CallId id = pushCallId(callId);
    pendingVoicePushCalls_.insert(id);
    // A hash that is too short or not hexadecimal costs only the early display: the id stays
    // pending, as if it had come through notifyAboutCallPush().
    if (callerSaltedHash.size() >= kMinPushCallerHashChars) {
        if (isHexText(callerSaltedHash)) {
            pushCallDetails_.insert(id, {QDateTime::fromMSecsSinceEpoch(time_.nowMs() + kPushDetailsLifetimeMs),
                                         QByteArray::fromHex(callerSaltedHash.toLatin1())});
        } else {
            qCWarning(callControllerLog).noquote() << objectName() << "notifyAboutCallPush2" << "callId: " << callId
                                                   << "caller hash is not hexadecimal";
        }
    }
    // With the container closed the caller cannot be looked up yet; onCoreStateChanged() makes up
    // for this check once it opens.
    const std::shared_ptr<CoreStateGeneratedInterface> state = stateDispatcher_->currentState();
    if (state && state->isContainerOpenState())
        checkPushCall();
}

void CallController::checkPushCall()
{
    qCDebug(callControllerLog).noquote() << objectName() << "checkPushCall"
                                         << "callsDebug: pendingVoicePushCalls_.count():"
                                         << pendingVoicePushCalls_.count();
    // The push for a call's end can overtake the one for its start, so ids known to have ended are
    // removed before one is chosen.
    pendingVoicePushCalls_.subtract(endedPushCalls_);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(time_.nowMs());
    // One push a run: the first with details that are still valid.
    const auto chosen = std::find_if(pendingVoicePushCalls_.cbegin(), pendingVoicePushCalls_.cend(),
                                     [this, &now](CallId candidate) {
                                         const auto details = pushCallDetails_.constFind(candidate);
                                         return details != pushCallDetails_.constEnd() && details->validUntil >= now;
                                     });
    // Nothing qualifies when no push is pending, when those pending came without details, or when
    // their details have expired.
    if (chosen == pendingVoicePushCalls_.cend())
        return;
    const CallId id = *chosen;
    const QByteArray saltedHash = pushCallDetails_.value(id).callerSaltedHash;
    qint64 contactId = 0;
    // No contact matches the masked hash: the call is shown without a chat, as ConnectingUnknown,
    // and rejectVoiceCall(0) can then end it.
    if (contactsModel_->getContactIdByMaskedHash(saltedHash, contactId) != 0) {
        showPushCall(id, 0, CallState2::ConnectingUnknown);
        return;
    }
    QByteArray loginHash;
    if (contactsModel_->getContactHash(contactId, loginHash) != 0)
        return;
    // The real call has overtaken its push and is shown through the normal path; showing the push
    // as well would display one call twice.
    if (callModel_->checkCallActiveByEndPoint(CallEndPoint(loginHash)))
        return;
    chatsModel_->requestOpenSingleChatV2(
        contactId, OpenSingleChatResultDelegate(this, [this, id](OpenSingleChatResult result, qint64 chatId) {
            if (result != OpenSingleChatOk || !isInitialized())
                return;
            showPushCall(id, chatId, CallState2::Connecting);
        }));
}

void CallController::showPushCall(CallId callId, ChatId chatId, CallState2 shownState)
{
    // Set before the two signals, so that a receiver accepting or rejecting from within them is
    // matched to this pushed call.
    pendingPushCallId_ = callId;
    pendingPushChatId_ = chatId;
    onStateVoiceChanged2(CallDirection::Incoming, CallState2::NoConnection, CallState2::ViaPush, CallError::NoError,
                         0);
    onStateVoiceChanged2(CallDirection::Incoming, CallState2::ViaPush, shownState, CallError::NoError, chatId);
}

void CallController::failShownPushCall()
{
    // Chat 0 tells that showPushCall() was called for an unknown caller, so the failure starts
    // from ConnectingUnknown; otherwise it starts from Connecting. The two methods have to agree
    // on this.
    if (pendingPushChatId_ == 0)
        onStateVoiceChanged2(CallDirection::Incoming, CallState2::ConnectingUnknown,
                             CallState2::ConnectingUnknownFailed, CallError::NoError, 0);
    else
        onStateVoiceChanged2(CallDirection::Incoming, CallState2::Connecting, CallState2::ConnectingFailed,
                             CallError::NoError, pendingPushChatId_);
    pendingPushCallId_ = 0;
}

// If the call itself has arrived, its push signal is sent again with the chat stored for it. If it
// is still only shown from the push, there is nothing to accept and the display is closed as
// failed.
void CallController::acceptVoiceCallViaPush(QString callId)
{
    qCDebug(callControllerLog).noquote() << objectName() << "acceptVoiceCallViaPush" << "callsDebug: callId: "
                                         << callId;
    const CallId id = pushCallId(callId);
    // Drops calls whose end was announced by push, so that one of them is not taken for a call
    // that can still be accepted.
    pendingVoicePushCalls_.subtract(endedPushCalls_);
    if (pendingVoicePushCalls_.contains(id)) {
        const auto arrived = arrivedPushCalls_.constFind(id);
        if (arrived != arrivedPushCalls_.constEnd()) {
            emit callbackIncomingCallViaPush(arrived.value());
            return;
        }
    }
    if (id != 0 && id == pendingPushCallId_)
        failShownPushCall();
    else
        qCWarning(callControllerLog).noquote() << objectName() << "acceptVoiceCallViaPush" << "callId: " << callId
                                               << " CALL NOT FOUND!";
    // If the call does arrive later, emitIncomingCall() no longer finds the id and announces it
    // with the ordinary signal.
    pendingVoicePushCalls_.remove(id);
}

void CallController::notifyAboutCallEndPush2(QString callId)
{
    qCDebug(callControllerLog).noquote() << objectName() << "notifyAboutCallEndPush2" << "callsDebug: callId: "
                                         << callId;
    const CallId id = pushCallId(callId);
    if (id != 0 && id == pendingPushCallId_)
        failShownPushCall();
    pendingVoicePushCalls_.remove(id);
    pushCallDetails_.remove(id);
    // Kept even if no push for this call has been seen, since that push may still be on its way;
    // checkPushCall() then removes it.
    endedPushCalls_.insert(id);
}

void CallController::onUnknownCallDroppedWithId(CallId callId)
{
    // A dropped call is reported only if a push had announced it. The id goes out as decimal text,
    // the form in which the pushes brought it.
    if (!pendingVoicePushCalls_.remove(callId))
        return;
    pushCallDetails_.remove(callId);
    emit callbackIncomingCallViaPushDropped(QString::number(callId));
}

// ---- reject by datagram

void CallController::rejectVoiceCallViaPush(QString callId, QString key, QString calleeDevId,
                                            utility::optional<QString> callEndHost)
{
    // An empty host names no host: the front host takes the reject then.
    const QString host = callEndHost && !callEndHost->isEmpty() ? *callEndHost : serverEntryPoint();
    qCDebug(callControllerLog).noquote() << objectName() << "rejectVoiceCallViaPush" << "callsDebug: callId:"
                                         << callId << "calleeDevId:" << pushLogPrefix(calleeDevId) << "host:" << host;
    const PushReject reject{callId, key, calleeDevId};
    // The lookup answers later through the event loop, with this object as context, so no answer
    // is delivered once it is destroyed. The three texts travel in the lambda's own copy.
    QHostInfo::lookupHost(host, this, [this, reject](const QHostInfo& hi) { rejectVoiceCallViaPushImpl(hi, reject); });
    const CallId id = pushCallId(callId);
    // The shown call is forgotten without a state signal, and without waiting for the lookup or
    // the datagram to succeed.
    if (id != 0 && id == pendingPushCallId_)
        pendingPushCallId_ = 0;
    if (pendingVoicePushCalls_.remove(id))
        pushCallDetails_.remove(id);
}

void CallController::rejectVoiceCallViaPushImpl(const QHostInfo& hi, const PushReject& reject)
{
    const QList<QHostAddress> addresses = hi.addresses();
    qCDebug(callControllerLog).noquote() << objectName() << "rejectVoiceCallViaPushImpl" << "callsDebug:"
                                         << hi.hostName() << addresses.size();
    // A failed lookup also ends here, as it yields no addresses.
    if (addresses.isEmpty())
        return;
    QByteArray datagram;
    {
        QDataStream out(&datagram, QIODevice::WriteOnly);
        // Three 64-bit numbers, most significant byte first as QDataStream does by default, make
        // 24 bytes. A call id of 258 is written as 00 00 00 00 00 00 01 02. The fixed version
        // keeps the encoding the same under a later Qt.
        out.setVersion(QDataStream::Qt_5_4);
        out << quint64(pushCallId(reject.callId)) << quint64(pushCallId(reject.key))
            << quint64(pushCallId(reject.calleeDevId));
    }
    QUdpSocket socket;
    // Port 0 lets the system choose a free local port.
    const bool bound = socket.bind(QHostAddress(QHostAddress::Any), 0);
    qCDebug(callControllerLog).noquote() << objectName() << "udp_bind:" << bound;
    if (!bound) {
        socket.close();
        return;
    }
    const QHostAddress target = addresses.first();
    const quint16 port = callEndPort();
    // UDP confirms no delivery, so the loop does not stop at a write that succeeds: all three
    // copies are sent to the first address, and a failed write is only logged.
    for (quint16 attempt = 0; attempt < kPushRejectTries; ++attempt) {
        const qint64 written = socket.writeDatagram(datagram, target, port);
        qCDebug(callControllerLog).noquote() << objectName() << "wBytes:" << written << "try:" << attempt;
    }
    socket.close();
}

}  // namespace CoreApi
