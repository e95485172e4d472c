/*
 * Runs voice calls for the view, one at a time. The public slots check a request and pass it to
 * the call repository; the outcome comes back through onCallStateChanged, which turns each state
 * into a signal. The shared state is chat_, the chat of the current call: while it is set, new
 * calls are refused, and accept, reject, hang up and mute work for its id alone. It stays set
 * after callEnded until clearCall runs. The repository signals are connected once, in the
 * constructor, so the call and chat repositories have to be registered before a presenter is
 * created.
 */
#include "presenters/callpresenter.h"

#include "core/rtaudio/audioinputoutputwasapi.h"
#include "models/groupcallcontactmodel.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "repositories/icallrepository.h"
#include "serviceregistry.h"
#include "services/servicelookup.h"

#include <QCoreApplication>
#include <QHash>
#include <QLoggingCategory>

#include <memory>

Q_LOGGING_CATEGORY(lcCallPresenter, "com.zorvek.models.CallPresenter")

namespace {

// A function-local static is built on first use, so the source can be set before the first
// presenter exists. The reference is to the one object that setOnlineStatusSource replaces and
// isOnline reads.
CallPresenter::OnlineStatusSource& callOnlineStatusSource()
{
    static CallPresenter::OnlineStatusSource source;
    return source;
}

// Gives the log name of a state. The number is used as the index, so the table must keep the order
// of the CallState values. 4 gives "OnHold"; -1 and 9 fail the range check and give the invalid
// text.
QString callStateName(int state)
{
    static const char* const names[] = {"NoConnection",           "Outgoing",   "Incoming",
                                        "Established",            "OnHold",     "Reconnecting",
                                        "IncomingAfterReconnect", "OutgoingAfterReconnect", "Establishing"};
    if (state >= 0 && state < int(sizeof(names) / sizeof(names[0])))
        return QString::fromLatin1(names[state]);
    return QStringLiteral("::CoreApi::CallState(<Invalid>)");
}

// Why a call cannot go on here: the machine has no microphone or no speaker
// (a silent call otherwise); empty when it has both.
QString missingCallDeviceText(bool answering)
{
    // Asked again on each attempt, not kept here, so the answer can change between two calls.
    const CoreApi::AudioDevicePresence presence = CoreApi::AudioInputOutputWasapi::devicePresence();
    if (presence.input && presence.output)
        return QString();
    if (answering) {
        if (!presence.input && !presence.output)
            return QCoreApplication::translate("CallPresenter", "Can't answer the call. No microphone or speaker found.");
        // Exactly one device is missing at this point, so a present microphone means that the
        // speaker is the one not found.
        return presence.input ? QCoreApplication::translate("CallPresenter", "Can't answer the call. No speaker found.")
                              : QCoreApplication::translate("CallPresenter", "Can't answer the call. No microphone found.");
    }
    if (!presence.input && !presence.output)
        return QCoreApplication::translate("CallPresenter", "Can't make call. No microphone or speaker found.");
    return presence.input ? QCoreApplication::translate("CallPresenter", "Can't make call. No speaker found.")
                          : QCoreApplication::translate("CallPresenter", "Can't make call. No microphone found.");
}

}  // namespace

CallPresenter::CallPresenter(QObject* parent)
    : QObject(parent)
    , contactModel_(new GroupCallContactModel(this))
{
    // Single shot: one request to open a chat gives at most one time-out warning, not one every
    // timeout_ (3000 ms).
    timer_.setSingleShot(true);
    timer_.setInterval(timeout_);
    setObjectName(QStringLiteral("CallPresenter"));
    makeConnections();
}

CallPresenter::~CallPresenter() = default;

// Static, so one call serves every presenter. An empty function puts them all back to offline.
void CallPresenter::setOnlineStatusSource(OnlineStatusSource source)
{
    callOnlineStatusSource() = std::move(source);
}

// The keys are the numeric CallState values kept in callState_. A value without an entry, such as
// 9, gives an empty string, and 3, 6 and 7 read the same because a call resumed after a reconnect
// is shown as a running one.
QString CallPresenter::stateText(int callState)
{
    // Translated once, on first use; OnHold has no text.
    static const QHash<int, QString> texts = {
        {0, QCoreApplication::translate("CallPresenter", "Call ended")},
        {1, QCoreApplication::translate("CallPresenter", "Outgoing call")},
        {2, QCoreApplication::translate("CallPresenter", "Incoming call")},
        {3, QCoreApplication::translate("CallPresenter", "Call in progress")},
        {5, QCoreApplication::translate("CallPresenter", "Restore connection")},
        {6, QCoreApplication::translate("CallPresenter", "Call in progress")},
        {7, QCoreApplication::translate("CallPresenter", "Call in progress")},
        {8, QCoreApplication::translate("CallPresenter", "Establishing connection")},
    };
    return texts.value(callState);
}

// Code 0 is no error and gives an empty text, which the phase signals then carry. A code outside 0
// to 8 gives an empty text too, so an empty error alone does not prove code 0.
QString CallPresenter::callErrorText(int code)
{
    static const QHash<int, QString> texts = {
        {0, QString()},
        {1, QCoreApplication::translate("CallPresenter", "Busy")},
        {2, QCoreApplication::translate("CallPresenter", "Unknown error")},
        {3, QCoreApplication::translate("CallPresenter", "Rejected")},
        {4, QCoreApplication::translate("CallPresenter", "No internet")},
        {5, QCoreApplication::translate("CallPresenter", "Unknown error")},
        {6, QCoreApplication::translate("CallPresenter", "No answer")},
        {7, QCoreApplication::translate("CallPresenter", "Unknown error")},
        {8, QCoreApplication::translate("CallPresenter", "Unknown error")},
    };
    return texts.value(code);
}

Int64 CallPresenter::chatId() const
{
    return Int64(currentChatId());
}

// 0 stands for no chat. Ids are compared through isCurrentChat instead, which tests chat_ itself,
// so a request for id 0 never matches a missing chat.
qint64 CallPresenter::currentChatId() const
{
    return chat_ ? chat_->id() : 0;
}

int CallPresenter::chatType() const
{
    return chat_ ? int(chat_->type()) : int(Chat::UnknownChat);
}

QString CallPresenter::chatName() const
{
    return chat_ ? chat_->name() : QString();
}

QAbstractItemModel* CallPresenter::contactModel() const
{
    return contactModel_;
}

QUrl CallPresenter::chatAvatarUrl() const
{
    return chat_ ? chat_->avatarUrl() : QUrl();
}

// Both repositories are fetched before the first connect, so the presenter is never wired to only
// one of them. The connections do not own the repositories; Qt drops them when either end is
// destroyed.
void CallPresenter::makeConnections()
{
    const auto calls = ServiceRegistry::instance().get<ICallRepository>();
    if (!calls) {
        qCWarning(lcCallPresenter) << "makeConnections"
                                   << "Call presenter make connections failed! Call repository not accessible";
        return;
    }
    const auto chats = ServiceRegistry::instance().get<ChatRepository>();
    if (!chats) {
        qCWarning(lcCallPresenter) << "makeConnections"
                                   << "Call presenter make connections failed! Chat repository not accessible";
        return;
    }
    connect(calls.get(), &ICallRepository::groupCallStarted, this, &CallPresenter::onGroupCallStarted);
    connect(calls.get(), &ICallRepository::groupCallEnded, this, &CallPresenter::onGroupCallEnded);
    connect(calls.get(), &ICallRepository::groupCallMemberConnected, this, &CallPresenter::onGroupCallMemberConnected);
    connect(calls.get(), &ICallRepository::groupCallMemberDisconnected, this,
            &CallPresenter::onGroupCallMemberDisconnected);
    connect(calls.get(), &ICallRepository::callStateChanged, this, &CallPresenter::onCallStateChanged);
    connect(calls.get(), &ICallRepository::groupCallMembers, this, &CallPresenter::onGroupCallMembers);
    connect(chats.get(), &ChatRepository::chatDataLoaded, this, &CallPresenter::onChatDataLoaded);
    connect(chats.get(), &ChatRepository::chatNameChanged, this, &CallPresenter::onChatNameChanged);
    connect(chats.get(), &ChatRepository::chatAvatarUrlChanged, this, &CallPresenter::onChatAvatarUrlChanged);
    connect(&timer_, &QTimer::timeout, this, &CallPresenter::onCallByContactIdTimeout);
}

// Makes the given chat the current one and starts the call unmuted. chat_ is overwritten even when
// the lookup finds nothing, so the callers decide beforehand that the previous call may be
// replaced.
bool CallPresenter::callInit(qint64 chatId)
{
    const auto chats = ServiceRegistry::instance().get<ChatRepository>();
    if (!chats) {
        qCWarning(lcCallPresenter) << "callInit"
                                   << "Chat repository is not available!";
        return false;
    }
    chat_ = chats->getChatById(chatId);
    muted_ = false;
    if (!chat_)
        return false;
    // Name and avatar may arrive after the phase signal that follows; onChatDataLoaded then
    // announces both again.
    chats->load(chat_);
    return true;
}

// Without a source the answer is offline. With one, only Offline blocks a call; every other status
// lets it through.
bool CallPresenter::isOnline() const
{
    const OnlineStatusSource& source = callOnlineStatusSource();
    return source && source() != CoreApi::OnlineStatus::Offline;
}

bool CallPresenter::isCurrentChat(qint64 chatId) const
{
    return chat_ && chat_->id() == chatId;
}

// The gate in front of accept, reject, hang up and mute; operation is only the method name for the
// log. A click that arrives after clearCall ends here, logged with 0 as the current id.
bool CallPresenter::checkCurrentChat(const char* operation, qint64 chatId) const
{
    if (isCurrentChat(chatId))
        return true;
    qCWarning(lcCallPresenter) << operation << "Chat ID not match! Current:" << currentChatId()
                               << "requested:" << chatId;
    return false;
}

// The checks run in a fixed order: current call, devices, network, repository. A machine that is
// offline and has no microphone therefore gets the device warning, not offlineCall.
void CallPresenter::startCall(Int64 chatId)
{
    // An ended call still counts until clearCall has released its chat.
    if (chat_) {
        emit showWarning(QCoreApplication::translate("CallPresenter", "Another call in progress!"));
        return;
    }
    const QString missing = missingCallDeviceText(false);
    if (!missing.isEmpty()) {
        qCWarning(lcCallPresenter) << "startCall" << missing;
        emit showWarning(missing);
        return;
    }
    if (!isOnline()) {
        // The chat is bound although no call starts, so that receivers of offlineCall can read its
        // name and avatar. It then blocks further calls like a real one until clearCall. The
        // result is not needed, as the signal goes out either way.
        callInit(chatId);
        emit offlineCall(chatId, callErrorText(int(CoreApi::CalledPartyReturnCode::NetworkError)));
        return;
    }
    const auto calls = ServiceRegistry::instance().get<ICallRepository>();
    if (!calls) {
        qCWarning(lcCallPresenter) << "startCall"
                                   << "Call presenter make connections failed!";
        return;
    }
    // The chat is set when the Outgoing state arrives.
    calls->startCall(chatId);
}

// Calls someone known only by contact id: the chat service opens the chat first, and its answer
// leads through onOpenChatWithContact to startCall.
void CallPresenter::startCallByContactId(Int64 contactId)
{
    if (chat_) {
        emit showWarning(QCoreApplication::translate("CallPresenter", "Another call in progress!"));
        return;
    }
    // Tested before the timer and the request, so an offline user is told at once. No chat is
    // known yet, hence id 0.
    if (!isOnline()) {
        muted_ = false;
        emit offlineCall(Int64(0), QCoreApplication::translate("CallPresenter", "No internet"));
        return;
    }
    // Started before the service lookup, because the branch without a service relies on it. A
    // second request within the 3000 ms restarts the wait and so delays the warning.
    timer_.start(timeout_);
    IChatService* service = ChatServiceLookup::current();
    if (!service) {
        // The time-out tells the user.
        qCWarning(lcCallPresenter) << "startCallByContactId"
                                   << "Chat service is not available!";
        return;
    }
    service->requestOpenSingleChat(contactId, OpenChatResultDelegate(this, [this](OpenChatResult result, qint64 id) {
                                       onOpenChatWithContact(result, id);
                                   }));
}

void CallPresenter::onOpenChatWithContact(OpenChatResult result, qlonglong chatId)
{
    // startCall repeats its own checks, and needs to: an incoming call may have set chat_ while
    // the chat was being opened, and then the user gets the warning about another call.
    if (result == OpenChatResult::Opened)
        startCall(Int64(chatId));
    else
        emit showWarning(QCoreApplication::translate("CallPresenter", "Can't make call. Try again later."));
    // Stopped for both results, so that no time-out warning follows an answer. If the timer has
    // already fired, this does nothing.
    timer_.stop();
}

void CallPresenter::onCallByContactIdTimeout()
{
    // The open request goes on; a late answer is handled as usual.
    emit showWarning(QCoreApplication::translate("CallPresenter", "Can't make call. Server hasn't responded."));
}

// Follows the repository's view of the call. With chat 5 Established, an Incoming for chat 7 is
// dropped; once chat 5 has reached NoConnection, chat 7 is accepted even if clearCall has not run
// yet.
void CallPresenter::onCallStateChanged(qlonglong chatId, CoreApi::CallState prevState, CoreApi::CallState newState,
                                       CoreApi::CalledPartyReturnCode code)
{
    Q_UNUSED(prevState)
    // Another chat's call must not take over a call that is still running.
    if (chat_ && chat_->id() != chatId && callState_ != int(CoreApi::CallState::NoConnection)) {
        qCWarning(lcCallPresenter) << "onCallStateChanged"
                                   << "State change of another call is ignored! Current:" << chat_->id()
                                   << "received:" << chatId << callStateName(int(newState));
        return;
    }
    // Stored before the signals, so a slot that reads state gets the new text. For Outgoing and
    // Incoming the chat is bound only after stateChanged, so chat properties should be read on the
    // phase signal.
    callState_ = int(newState);
    emit stateChanged();
    const QString error = callErrorText(int(code));
    switch (newState) {
    case CoreApi::CallState::NoConnection:
        // chat_ is kept here, so name and avatar stay readable after the end; clearCall releases
        // it.
        emit callEnded(chatId, error);
        break;
    case CoreApi::CallState::Outgoing:
        if (callInit(chatId))
            emit outgoingCall(chatId, error);
        break;
    case CoreApi::CallState::Incoming:
        if (callInit(chatId))
            emit incomingCall(chatId, error);
        break;
    case CoreApi::CallState::Established:
        // Only asks for the members; they come back through onGroupCallMembers, which fills
        // contactModel_.
        if (chat_ && chat_->type() == Chat::GroupChat) {
            const auto calls = ServiceRegistry::instance().get<ICallRepository>();
            if (calls)
                calls->requestGroupCallMembers(chatId);
            else
                qCWarning(lcCallPresenter) << "onCallStateChanged"
                                           << "Call repository not accessible";
        }
        emit callEstablished(chatId, error);
        break;
    case CoreApi::CallState::Reconnecting:
        emit reconnectingCall(chatId, error);
        break;
    case CoreApi::CallState::IncomingAfterReconnect:
    case CoreApi::CallState::OutgoingAfterReconnect:
        emit continueCall(chatId, error);
        break;
    case CoreApi::CallState::Establishing:
        // Usually Outgoing or Incoming has bound the chat already. Binding it again would undo a
        // mute made since, so callInit runs only when there is none.
        if (chat_ || callInit(chatId))
            emit establishingCall(chatId, error);
        break;
    default:
        qCWarning(lcCallPresenter).noquote() << "Call state isn't processing yet!" << callStateName(int(newState));
        break;
    }
}

// Incoming calls are announced without a device check, so it is made here. callState_ is left
// alone: the next state comes from the repository through onCallStateChanged.
void CallPresenter::acceptCall(Int64 chatId)
{
    if (!checkCurrentChat("acceptCall", chatId))
        return;
    // The call keeps ringing: it can still be rejected.
    const QString missing = missingCallDeviceText(true);
    if (!missing.isEmpty()) {
        qCWarning(lcCallPresenter) << "acceptCall" << missing;
        emit showWarning(missing);
        return;
    }
    if (const auto calls = ServiceRegistry::instance().get<ICallRepository>())
        calls->acceptCall(chatId);
    else
        qCWarning(lcCallPresenter) << "acceptCall"
                                   << "Call presenter make connections failed!";
}

// Needs no audio devices, so a call can be refused on a machine that could not answer it.
void CallPresenter::rejectCall(Int64 chatId)
{
    if (!checkCurrentChat("rejectCall", chatId))
        return;
    if (const auto calls = ServiceRegistry::instance().get<ICallRepository>())
        calls->rejectCall(chatId);
    else
        qCWarning(lcCallPresenter) << "rejectCall"
                                   << "Call presenter make connections failed!";
}

// Leaves chat_ and callState_ as they are; the end is shown when the repository reports
// NoConnection.
void CallPresenter::hangupCall(Int64 chatId)
{
    if (!checkCurrentChat("hangupCall", chatId))
        return;
    if (const auto calls = ServiceRegistry::instance().get<ICallRepository>())
        calls->hangupCall(chatId);
    else
        qCWarning(lcCallPresenter) << "hangupCall"
                                   << "Call presenter make connections failed!";
}

void CallPresenter::toggleMute(Int64 chatId)
{
    if (!checkCurrentChat("toggleMute", chatId))
        return;
    const auto calls = ServiceRegistry::instance().get<ICallRepository>();
    if (!calls) {
        qCWarning(lcCallPresenter) << "toggleMute"
                                   << "Call presenter make connections failed!";
        return;
    }
    // Flipped only after the repository was found, so muted_ does not change when nothing can
    // carry it out. The new value itself is sent, not a toggle: from false, the repository gets
    // true.
    muted_ = !muted_;
    calls->setMicrophoneMute(chatId, muted_);
    emit mutedChanged();
}

// Makes room for the next call but sends nothing to the repository. A running call has to be hung
// up first, because hangupCall's id check fails once chat_ is reset.
void CallPresenter::clearCall()
{
    muted_ = false;
    callState_ = int(CoreApi::CallState::NoConnection);
    chat_.reset();
    contactModel_->removeAllRows();
}

void CallPresenter::onChatDataLoaded(qlonglong chatId)
{
    if (!isCurrentChat(chatId))
        return;
    emit chatNameChanged();
    emit chatAvatarUrlChanged();
}

void CallPresenter::onChatNameChanged(qlonglong chatId)
{
    if (isCurrentChat(chatId))
        emit chatNameChanged();
}

void CallPresenter::onChatAvatarUrlChanged(qlonglong chatId)
{
    if (isCurrentChat(chatId))
        emit chatAvatarUrlChanged();
}

void CallPresenter::onGroupCallStarted(qlonglong chatId)
{
    qDebug() << "onGroupCallStarted" << chatId;
}

void CallPresenter::onGroupCallEnded(qlonglong chatId)
{
    qDebug() << "onGroupCallEnded" << chatId;
}

// A member can be reported both here and in the list of onGroupCallMembers; the index test keeps
// it to one row.
void CallPresenter::onGroupCallMemberConnected(qlonglong chatId, qlonglong contactId)
{
    if (isCurrentChat(chatId) && contactModel_->indexOfContact(contactId) < 0)
        contactModel_->addContactById(contactId);
}

void CallPresenter::onGroupCallMemberDisconnected(qlonglong chatId, qlonglong contactId)
{
    if (isCurrentChat(chatId))
        contactModel_->removeContact(contactId);
}

// Adds what is missing and removes nothing: rows 1 and 2 with a list of 2 and 3 end as 1, 2 and 3.
// Members leave the model through onGroupCallMemberDisconnected or clearCall.
void CallPresenter::onGroupCallMembers(qlonglong chatId, QList<qint64> contactIds)
{
    if (!isCurrentChat(chatId))
        return;
    for (qint64 contactId : contactIds) {
        if (contactModel_->indexOfContact(contactId) < 0)
            contactModel_->addContactById(contactId);
    }
}
