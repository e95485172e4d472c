#include "core/controllers/callcontroller/callcontroller.h"

#include "core/components/corethread.h"
#include "core/components/dependentcomponents.h"
#include "core/controllers/callcontroller/threadprioritycontrol.h"
#include "core/controllers/corestategeneratedinterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/models/callmodelinterface.h"
#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/models/usermessagesmodelinterface.h"
#include "core/network/networkmanagerinterface.h"

#include <QLoggingCategory>
#include <QMutexLocker>

Q_LOGGING_CATEGORY(callControllerLog, "c.calls.cn")

namespace CoreApi {

namespace {

constexpr int kSingleChat = 0;
constexpr int kGroupChat = 1;

QString holdTag(ChatId chatId) { return QStringLiteral("calls_") + QString::number(chatId); }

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
    qRegisterMetaType<StartNewCallDelegate>("CoreApi::StartNewCallDelegate");
    if (thread)
        moveToThread(thread.get());
}

CallController::~CallController() = default;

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
    connections_ << connect(model, &CallModelInterface::callbackGroupCallEnded, this, &CallController::onGroupCallEnded);
    connections_ << connect(model, &CallModelInterface::callbackWeAreGroupCallInitiator, this,
                            &CallController::onWeAreGroupCallInitiator);
    connectCallHistory();
    startTimer_ = time_.makeTimer(CallTimeSource::Mode::SingleShot, [this] {
        // Taken out first: the handler must not be destroyed while it runs.
        const std::function<void()> timeout = std::move(startTimeout_);
        startTimeout_ = nullptr;
        if (timeout)
            timeout();
    });
    return CallsGeneratedInterface::doInitialize();
}

void CallController::doDeinitialize()
{
    qCDebug(callControllerLog).noquote() << objectName() << "callsDebug: doDeinitialize";
    pendingStartDelegates_.clear();
    activeCallChatId_ = {};
    unknownCallerHash_.clear();
    pendingVoicePushCalls_.clear();
    arrivedPushCalls_.clear();
    {
        QMutexLocker lock(&activeGroupCallsMutex_);
        activeGroupCalls_.clear();
    }
    pendingPushCallId_ = 0;
    pendingStartCall_ = nullptr;
    pendingStartDelegate_ = StartNewCallDelegate();
    startTimeout_ = nullptr;
    startTimer_.reset();
    lastOnline_ = false;
    lastContainerOpen_ = false;
    dropCallRecordRequests();
    CallsGeneratedInterface::doDeinitialize();
}

// ---- resources around a call

void CallController::acquireCallResources(ChatId chatId)
{
    activeCallChatId_ = chatId;
    emit networkManager_->sigNeedHoldCurrentNetwork(holdTag(chatId));
    callThreadPriority_->setPriority(QThread::HighestPriority);
}

void CallController::releaseCallResources(ChatId chatId)
{
    if (activeCallChatId_ && *activeCallChatId_ == chatId) {
        activeCallChatId_ = {};
        unknownCallerHash_.clear();
    }
    emit networkManager_->sigCanSwitchCurrentNetwork(holdTag(chatId));
    callThreadPriority_->setPriority(QThread::NormalPriority);
}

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
    if (newState == CallState::NoConnection)
        releaseCallResources(chatId);
    emit callbackStateVoiceChanged(chatId, prevState, newState, code);
}

void CallController::onStateVoiceChanged2(CallDirection direction, CallState2 prevState, CallState2 newState,
                                          CallError error, ChatId chatId)
{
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
    QList<qint64> members;
    if (chatsModel_->getChatMembersList(chatId, members) != 0) {
        qCWarning(callControllerLog).noquote() << objectName() << "Are we supposed to be here?";
        return {};
    }
    int type = -1;
    ChatProperties properties;
    if (chatsModel_->getChatType(chatId, type, properties) != 0) {
        qCWarning(callControllerLog).noquote() << objectName() << "Are we supposed to be here?";
        return {};
    }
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
            qCWarning(callControllerLog).noquote() << objectName() << "Are we supposed to be here?";
            return {};
        }
        return CallEndPoint(hash);
    }
    if (type == kGroupChat && chatInfo_)
        return CallEndPoint(chatInfo_->getChatIdOnServer(chatId));
    if (type == 2 || type == 3)
        qCWarning(callControllerLog).noquote() << objectName() << "Unexpected chat type";
    else
        qCWarning(callControllerLog).noquote() << objectName() << "Are we supposed to be here?";
    return {};
}

void CallController::refuseStart(ChatId chatId, const StartNewCallDelegate& delegate)
{
    // Nothing holds the network or the priority for a call that never starts.
    releaseCallResources(chatId);
    delegate(chatId, StartNewCallResult::Undefined);
    onStateVoiceChanged2(CallDirection::Outgoing, CallState2::NoConnection, CallState2::RingingFailed,
                         CallError::UnknownError, chatId);
}

void CallController::startNewVoiceCall(qlonglong chatId, StartNewCallDelegate delegate)
{
    qCDebug(callControllerLog).noquote() << objectName() << "startNewVoiceCall chatId:" << chatId;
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
        if (!activeCallChatId_ || *activeCallChatId_ != chatId)
            return;
        pendingStartDelegates_.insert(chatId, delegate);
        callModel_->startNewVoiceCall(chatId, target);
    };
    const std::shared_ptr<CoreStateGeneratedInterface> state = stateDispatcher_->currentState();
    if (state && state->isOnlineState()) {
        const std::function<void()> run = std::move(pendingStartCall_);
        pendingStartCall_ = nullptr;
        pendingStartDelegate_ = StartNewCallDelegate();
        run();
        return;
    }
    startTimeout_ = [this, delegate, chatId] {
        qCInfo(callControllerLog).noquote() << objectName()
                                            << "callsDebug: Unable to start new voice call. User is offline. Timeout.";
        pendingStartCall_ = nullptr;
        pendingStartDelegate_ = StartNewCallDelegate();
        delegate(chatId, StartNewCallResult::NetworkError);
        if (activeCallChatId_ && *activeCallChatId_ == chatId) {
            releaseCallResources(chatId);
            emit callbackStateVoiceChanged(chatId, CallState::NoConnection, CallState::NoConnection,
                                           CalledPartyReturnCode::NetworkError);
            onStateVoiceChanged2(CallDirection::Outgoing, CallState2::NoConnection, CallState2::RingingFailed,
                                 CallError::NetworkError, chatId);
        }
    };
    if (startTimer_)
        startTimer_->start(kStartOfflineWaitMs);
}

void CallController::onStartNewVoiceCallResult(ChatId chatId, StartNewCallResult code)
{
    qCDebug(callControllerLog).noquote() << objectName() << "onStartNewVoiceCallResult chatId:" << chatId
                                         << toString(code);
    const auto stored = pendingStartDelegates_.find(chatId);
    if (stored == pendingStartDelegates_.end())
        return;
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
    if (online != lastOnline_) {
        lastOnline_ = online;
        if (online && pendingStartCall_) {
            if (startTimer_)
                startTimer_->stop();
            startTimeout_ = nullptr;
            const std::function<void()> run = std::move(pendingStartCall_);
            pendingStartCall_ = nullptr;
            pendingStartDelegate_ = StartNewCallDelegate();
            run();
        } else if (!online) {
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
    const bool open = state->isContainerOpenState();
    if (open != lastContainerOpen_)
        lastContainerOpen_ = open;
}

// ---- call actions

void CallController::acceptVoiceCall(qlonglong chatId)
{
    qCDebug(callControllerLog).noquote() << objectName() << "acceptVoiceCall chatId:" << chatId;
    if (pendingPushCallId_ == 0 || chatId != pendingPushChatId_) {
        callModel_->acceptVoiceCall(chatId);
        return;
    }
    qCWarning(callControllerLog).noquote() << objectName() << "callsDebug: must call acceptVoiceCallViaPush! "
                                           << "acceptVoiceCall" << chatId;
    onStateVoiceChanged2(CallDirection::Incoming, CallState2::Connecting, CallState2::ConnectingFailed,
                         CallError::NoError, pendingPushChatId_);
    pendingPushCallId_ = 0;
}

void CallController::rejectVoiceCall(qlonglong chatId)
{
    qCDebug(callControllerLog).noquote() << objectName() << "rejectVoiceCall chatId:" << chatId;
    releaseCallResources(chatId);
    if (chatId != 0) {
        if (pendingPushCallId_ == 0 || chatId != pendingPushChatId_) {
            callModel_->rejectVoiceCall(chatId);
        } else {
            pendingPushCallId_ = 0;
            emit callbackStateVoiceChanged2(CallDirection::Incoming, CallState2::Connecting, CallState2::CallEnded,
                                            CallError::NoError, 0);
        }
        return;
    }
    if (pendingPushCallId_ == 0) {
        if (unknownCallerHash_.isEmpty())
            return;
        callModel_->rejectVoiceCallByCallEndPoint(CallEndPoint(unknownCallerHash_));
        emit callbackStateVoiceChanged2(CallDirection::Incoming, CallState2::FetchingUnknown, CallState2::CallEnded,
                                        CallError::NoError, 0);
        return;
    }
    pendingPushCallId_ = 0;
    emit callbackStateVoiceChanged2(CallDirection::Incoming, CallState2::ConnectingUnknown, CallState2::CallEnded,
                                    CallError::NoError, 0);
}

void CallController::hangup(qlonglong chatId)
{
    qCDebug(callControllerLog).noquote() << objectName() << "hangup chatId:" << chatId;
    if (activeCallChatId_ && *activeCallChatId_ == chatId && !callModel_->checkCallStillActive(chatId)) {
        emit callbackStateVoiceChanged(chatId, CallState::NoConnection, CallState::NoConnection,
                                       CalledPartyReturnCode::NetworkError);
        onStateVoiceChanged2(CallDirection::Outgoing, CallState2::NoConnection, CallState2::CallEnded,
                             CallError::NoError, chatId);
        if (startTimer_)
            startTimer_->stop();
    }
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

// ---- group calls in progress

void CallController::onWeAreGroupCallInitiator(ChatId chatId, QDateTime date)
{
    QMutexLocker lock(&activeGroupCallsMutex_);
    activeGroupCalls_.insert(chatId, date);
}

void CallController::onGroupCallEnded(qlonglong groupId)
{
    const ChatId chatId = chatInfo_ ? chatInfo_->getGroupChatId(groupId) : 0;
    bool wasActive = false;
    {
        QMutexLocker lock(&activeGroupCallsMutex_);
        wasActive = activeGroupCalls_.remove(chatId) > 0;
    }
    if (wasActive)
        emit callbackGroupCallEnded(chatId);
}

}  // namespace CoreApi
