/*
 * Passes call actions and call history requests to the core's calls manager and relays the
 * manager's call events as signals. Requests go through postToCalls, which posts a task that looks
 * the manager up when it runs. Events take the opposite way, over queued connections made in the
 * constructor. Listeners, view models and delegates that callers hand in are wrapped in
 * HomeThreadHeld with the repository's thread before they enter a task, and two relay classes pass
 * the core's answers on to the wrapped listeners.
 */
#include "repositories/callrepository.h"

#include "repositories/guithreadrelease.h"

#include "core/components/postfunc.h"

#include <QLoggingCategory>
#include <QThread>

#include <mutex>

Q_LOGGING_CATEGORY(lcCallRepository, "com.zorvek.models.CallRepository", QtDebugMsg)

namespace {

const char kNoCallManager[] = "Failed to acquired call manager!";
const char kNoCore[] = "Core not available!";

void warnCallRepository(const QString& name, const char* operation, const char* text)
{
    qCWarning(lcCallRepository).noquote() << name << operation << text;
}

// What the controller feeds: the caller's list listener, released at home.
class CallListRelay : public CoreApi::GetRecordListDataViewModelListener
{
public:
    explicit CallListRelay(HomeThreadHeld<CoreApi::GetRecordListDataViewModelListener> listener)
        : listener_(std::move(listener))
    {
    }
    void onRecordListDataViewModel(const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel) override
    {
        // The wrapper travels inside the relay, so it is the relay that the core may hold and
        // release, while the caller's listener is still let go at home.
        listener_->onRecordListDataViewModel(viewModel);
    }

private:
    const HomeThreadHeld<CoreApi::GetRecordListDataViewModelListener> listener_;
};

// The caller's record listener, and the controller's handle on the request:
// the repository lets go of the handle at once, but a handle that cancels as
// it goes would take the record with it, so it stays here until the record
// has been delivered.
class CallRecordRelay : public CoreApi::GetCallRecordListener
{
public:
    explicit CallRecordRelay(HomeThreadHeld<CoreApi::GetCallRecordListener> listener)
        : listener_(std::move(listener))
    {
    }
    void onCallRecordData(const CoreApi::CallRecordEntity& record,
                          const std::shared_ptr<CoreApi::CancellationToken>& token) override
    {
        // The listener runs before the handle is released, since releasing it earlier could cancel
        // the request in the middle of the delivery. It also runs outside the lock, so it can take
        // its time without blocking keepUntilDelivered.
        listener_->onCallRecordData(record, token);
        std::shared_ptr<CoreApi::Disposer> handle;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            delivered_ = true;
            // Moved to a local declared outside the locked block, so the handle is destroyed after
            // the mutex is free and its destructor never runs under the lock.
            handle = std::move(handle_);
        }
    }
    void keepUntilDelivered(std::shared_ptr<CoreApi::Disposer> handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The record may be delivered before the request call has even returned its handle. In
        // that case delivered_ is already set and the handle is let go here; stored now, it would
        // stay until the relay itself ends.
        if (!delivered_)
            handle_ = std::move(handle);
    }

private:
    const HomeThreadHeld<CoreApi::GetCallRecordListener> listener_;
    // Guards delivered_ and handle_, so that a delivery and the storing of the handle can meet in
    // either order or on different threads.
    std::mutex mutex_;
    bool delivered_ = false;
    std::shared_ptr<CoreApi::Disposer> handle_;
};

}  // namespace

CallRepository::CallRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> core, QObject* parent)
    : ICallRepository(parent)
    , core_(core)
{
    setObjectName(QStringLiteral("CallRepository"));
    // The connections below are queued, and Qt can copy an argument into a queued call only if its
    // type is registered.
    qRegisterMetaType<CoreApi::CallState>("CoreApi::CallState");
    qRegisterMetaType<CoreApi::CalledPartyReturnCode>("CoreApi::CalledPartyReturnCode");
    qRegisterMetaType<QList<qint64>>("QList<qint64>");
    if (!core)
        return;
    // The manager's signals are connected only in this constructor. Without a manager at this
    // point no call events are relayed later, although requests look it up again each time.
    const std::shared_ptr<Calls> calls = core->callsManager();
    if (!calls) {
        warnCallRepository(objectName(), "CallRepository", kNoCallManager);
        return;
    }
    // Makes the slots run from the event loop of this object's thread, whichever thread the
    // manager emits on.
    const auto queued = Qt::QueuedConnection;
    connect(calls.get(), &Calls::callbackIncomingCall, this, &CallRepository::onIncomingCall, queued);
    connect(calls.get(), &Calls::callbackGroupCallStarted, this, &CallRepository::onGroupCallStarted, queued);
    connect(calls.get(), &Calls::callbackGroupCallEnded, this, &CallRepository::onGroupCallEnded, queued);
    connect(calls.get(), &Calls::callbackGroupCallMemberConnected, this, &CallRepository::onGroupCallMemberConnected,
            queued);
    connect(calls.get(), &Calls::callbackGroupCallMemberDisconnected, this,
            &CallRepository::onGroupCallMemberDisconnected, queued);
    connect(calls.get(), &Calls::callbackStateVoiceChanged, this, &CallRepository::onCallStateChanged, queued);
}

CallRepository::~CallRepository() = default;

// Runs fn with the calls manager inside a posted task. The reported flag decides whether a missing
// core is logged, both here and when the task runs; a missing manager is logged in either case.
template <typename Fn> void CallRepository::postToCalls(const char* operation, bool reported, Fn fn) const
{
    const std::shared_ptr<CoreApi::ApiGeneratedInterface> core = core_.lock();
    if (!core) {
        if (reported)
            warnCallRepository(objectName(), operation, kNoCore);
        return;
    }
    const QString name = objectName();
    // The core can go away between posting and running, so the task keeps a weak pointer and locks
    // it again. It uses the copied name and never this, because the repository may be destroyed by
    // then.
    auto run = [weakCore = core_, name, operation, reported, fn = std::move(fn)]() {
        const std::shared_ptr<CoreApi::ApiGeneratedInterface> core = weakCore.lock();
        if (!core) {
            if (reported)
                warnCallRepository(name, operation, kNoCore);
            return;
        }
        const std::shared_ptr<Calls> calls = core->callsManager();
        if (!calls)
            return warnCallRepository(name, operation, kNoCallManager);
        fn(*calls);
    };
    postFunc(core.get(), std::move(run), reported ? QByteArray() : name.toUtf8());
}

void CallRepository::startCall(qint64 chatId)
{
    // The delegate passed is an empty one, so nothing answers this request directly; changes of
    // the call's state come in through onCallStateChanged.
    postToCalls("startCall", false,
                [chatId](Calls& calls) { calls.startNewVoiceCall(chatId, CoreApi::StartNewCallDelegate()); });
}

void CallRepository::acceptCall(qint64 chatId)
{
    postToCalls("acceptCall", false, [chatId](Calls& calls) { calls.acceptVoiceCall(chatId); });
}

void CallRepository::rejectCall(qint64 chatId)
{
    postToCalls("rejectCall", false, [chatId](Calls& calls) { calls.rejectVoiceCall(chatId); });
}

void CallRepository::hangupCall(qint64 chatId)
{
    postToCalls("hangupCall", false, [chatId](Calls& calls) { calls.hangup(chatId); });
}

void CallRepository::setMicrophoneMute(qint64 chatId, bool mute)
{
    postToCalls("setMicrophoneMute", false,
                [chatId, mute](Calls& calls) { calls.setMicrophoneMuteForCall(chatId, mute); });
}

void CallRepository::requestGroupCallMembers(qint64 chatId)
{
    // The core answers with the member ids alone, so the chat id is captured here to complete the
    // signal.
    const CoreApi::GroupCallMembersDelegate delegate(
        this, [this, chatId](QList<qint64> memberIds) { emit groupCallMembers(chatId, memberIds); });
    postToCalls("requestGroupCallMembers", false,
                [chatId, delegate](Calls& calls) { calls.getGroupCallMembers(chatId, delegate); });
}

void CallRepository::requestCallRecord(QString serviceMessageData, CallRecordDelegate delegate)
{
    const std::shared_ptr<CoreApi::ApiGeneratedInterface> core = core_.lock();
    // Without a core or a manager the delegate is called with an empty value before this method
    // returns, so callers must be ready for an answer during the call itself.
    if (!core)
        return delegate({});
    // Checked here as well as in postToCalls, which could only log the missing manager and not
    // answer the delegate.
    if (!core->callsManager()) {
        warnCallRepository(objectName(), "requestCallRecord", kNoCallManager);
        return delegate({});
    }
    // The shared pointer lets the delegate travel in a task that may be copied, and the wrapper
    // ties its release to the repository's thread.
    const HomeThreadHeld<CallRecordDelegate> held(std::make_shared<CallRecordDelegate>(std::move(delegate)), thread());
    postToCalls("requestCallRecord", false, [serviceMessageData, held](Calls& calls) {
        (*held.get())(calls.getCallRecordByServiceMessageData(serviceMessageData));
    });
}

void CallRepository::requestCallList(QString filter, int count,
                                     std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel,
                                     std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener)
{
    // Both objects belong to the caller's side but are used in a task that runs elsewhere. The
    // wrappers keep the last reference from being dropped there.
    const HomeThreadHeld<CoreApi::RecordListDataViewModel> model(std::move(viewModel), thread());
    const HomeThreadHeld<CoreApi::GetRecordListDataViewModelListener> heldListener(std::move(listener), thread());
    postToCalls("requestCallList", true, [filter, count, model, heldListener](Calls& calls) {
        const qlonglong pageSize = count;
        const auto relay = std::make_shared<CallListRelay>(heldListener);
        // A filter takes precedence over a view model: "an" with a count of 50 starts a new
        // filtered list of page size 50, even if a model was passed. Without a filter, a model is
        // extended by a further page and the relay is left unused. With neither, a new list of all
        // calls is requested.
        if (!filter.isEmpty())
            calls.requestCallsDataVMFiltered(filter, CoreApi::AllCalls, pageSize, relay);
        else if (model)
            calls.requestMore(pageSize, model.get());
        else
            calls.requestCallsDataVM(CoreApi::AllCalls, pageSize, relay);
    });
}

void CallRepository::requestCallData(qint64 callRecordId, std::shared_ptr<CoreApi::GetCallRecordListener> listener)
{
    const HomeThreadHeld<CoreApi::GetCallRecordListener> heldListener(std::move(listener), thread());
    postToCalls("requestCallData", true, [callRecordId, heldListener](Calls& calls) {
        const auto relay = std::make_shared<CallRecordRelay>(heldListener);
        // The relay is both the listener of the request and the keeper of its handle, so the
        // handle can be stored only after the request call has returned.
        relay->keepUntilDelivered(calls.requestCallRecordData(callRecordId, relay));
    });
}

void CallRepository::requestDeleteCallRecord(qint64 localCallId)
{
    // Nothing is reported back from here once the record is deleted.
    postToCalls("requestDeleteCallRecord", true,
                [localCallId](Calls& calls) { calls.deleteCallHistoryRecord(localCallId); });
}

void CallRepository::requestDeleteCallHistory(std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel)
{
    const HomeThreadHeld<CoreApi::RecordListDataViewModel> model(std::move(viewModel), thread());
    postToCalls("requestDeleteCallHistory", true,
                [model](Calls& calls) { calls.deleteAllHistoryRecords(model.get()); });
}

// The slots from here on hold no logic: the queued connections have already brought the events to
// this object's thread, so they are emitted as they come.
void CallRepository::onIncomingCall(qlonglong chatId) { emit incomingCall(chatId); }

void CallRepository::onGroupCallStarted(qlonglong chatId) { emit groupCallStarted(chatId); }

void CallRepository::onGroupCallEnded(qlonglong chatId) { emit groupCallEnded(chatId); }

void CallRepository::onGroupCallMemberConnected(qlonglong chatId, qlonglong contactId)
{
    emit groupCallMemberConnected(chatId, contactId);
}

void CallRepository::onGroupCallMemberDisconnected(qlonglong chatId, qlonglong contactId)
{
    emit groupCallMemberDisconnected(chatId, contactId);
}

void CallRepository::onCallStateChanged(qlonglong chatId, CoreApi::CallState prevState, CoreApi::CallState newState,
                                        CoreApi::CalledPartyReturnCode code)
{
    emit callStateChanged(chatId, prevState, newState, code);
}
