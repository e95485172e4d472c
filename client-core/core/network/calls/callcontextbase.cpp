/*
 * Carries out the part of a call's life that needs no transport: two parallel states, requests
 * passed on to the call API, and one path to death. A call leaves NoConnection through begin(),
 * and an incoming one goes on through accept(). Both ways of dying meet in dieImpl, which takes
 * effect once and then hands over to the context's thread, where a timer leads to stop(). The
 * timer's function holds a shared pointer, so the object outlives its owner's release until the
 * wait is over.
 */
#include "core/network/calls/callcontextbase.h"

#include "core/api/calls/callapibase.h"
#include "core/components/postfunc.h"
#include "core/network/calls/calldeathtables.h"
#include "core/network/calls/calllogging.h"
#include "core/network/calls/callrecords.h"

#include <QThread>

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallError;
using CoreApi::CallState;
using CoreApi::CallState2;

CallContextBase::CallContextBase(const CallEndPoint& endPoint, std::weak_ptr<CallApiInterface> api,
                                 QThread* thread, bool incoming, CallTimeSource time)
    : time_(std::move(time))
    , endPoint_(endPoint)
    , api_(std::move(api))
    , incoming_(incoming ? 1 : 0)
{
    // Queued signals copy their arguments through the meta-type system, so the call types must be
    // registered before any signal crosses threads.
    registerCallMetaTypes();
    if (thread)
        moveToThread(thread);
}

CallContextBase::~CallContextBase() = default;

void CallContextBase::start()
{
    // Direct, so Bye goes out inside the emit, well before stop(). A call that dies before start()
    // has no such connection and sends none.
    connect(this, &CallContextBase::callbackDied, this,
            [this] { sendRecord(quint16(CallRecordType::Bye), QByteArray()); }, Qt::DirectConnection);
}

void CallContextBase::stop() { disconnect(); }

void CallContextBase::begin(bool silent)
{
    if (callState() != CallState::NoConnection)
        return;
    if (isIncoming()) {
        setCallState(CallState::Incoming, CalledPartyReturnCode::NoError, silent);
        setCallState2(CallState2::IncomingCall, CallError::NoError, true);
    } else {
        setCallState(CallState::Outgoing, CalledPartyReturnCode::NoError, silent);
        // Stored silently first, so that the next signal reports NoConnection as the previous
        // state.
        setCallState2(CallState2::NoConnection, CallError::NoError, true);
        setCallState2(CallState2::Connecting, CallError::NoError, silent);
    }
}

void CallContextBase::accept()
{
    if (callState() != CallState::Incoming)
        return;
    setCallState(CallState::Establishing, CalledPartyReturnCode::NoError);
    setCallState2(CallState2::ConnectingToCall, CallError::NoError);
    // The states have already moved here; if the API is gone, only the forwarding is skipped.
    if (auto api = api_.lock())
        api->accept(self());
}

void CallContextBase::reject(CalledPartyReturnCode code)
{
    // No state changes here or in hangup(): what follows is up to the API.
    if (auto api = api_.lock())
        api->reject(self(), code);
}

void CallContextBase::hangup()
{
    if (auto api = api_.lock())
        api->hangup(self());
}

void CallContextBase::setCallState(CallState state, CalledPartyReturnCode code, bool silent)
{
    const CallState previous = state_.exchange(state);
    // A repeated state is dropped unless it brings a code: NoConnection set again with Busy is
    // still signalled.
    if (silent || (previous == state && code == CalledPartyReturnCode::NoError))
        return;
    emit callbackStateVoiceChanged(state, previous, code);
}

void CallContextBase::setCallState2(CallState2 state, CallError error, bool silent)
{
    const CallState2 previous = state2_.exchange(state);
    if (silent || (previous == state && error == CallError::NoError))
        return;
    emit callbackStateVoiceChanged2(state, previous, error);
}

void CallContextBase::moveState2OnDeath(CalledPartyReturnCode code)
{
    const CallDeathTables::State2OnDeath next = CallDeathTables::state2OnDeath(callState2(), code);
    if (!next.moves)
        return;
    const CallState2 previous = state2_.exchange(next.state2);
    if (next.always || previous != next.state2)
        emit callbackStateVoiceChanged2(next.state2, previous, next.error);
}

void CallContextBase::dieImpl(CalledPartyReturnCode code, bool silent)
{
    // The exchange lets one caller through even when two threads race, so the first code and its
    // silent flag win.
    if (died_.exchange(true))
        return;
    // A slot may drop the owner's reference during the emits below; this one keeps the object
    // valid.
    CallContextPtr keep = self();
    qCInfo(lcCallsNt).noquote() << objectName() << "die code:" << code << "silent:" << silent;
    if (!silent) {
        setCallState(CallState::NoConnection, code);
        moveState2OnDeath(code);
    }
    emit callbackDied(keep, code);
    // Comes after the emits, since it cuts every connection from this object's signals.
    disconnect(this, nullptr, nullptr, nullptr);
    // The wait and the stop belong where the context's sockets are.
    QThread* own = thread();
    // A function posted to a thread that is not running would wait in its queue, so the wait then
    // starts directly.
    if (!own || own == QThread::currentThread() || !own->isRunning())
        startStopWait(std::move(keep));
    else
        postFunc(this, [this, keep]() mutable { startStopWait(std::move(keep)); });
}

void CallContextBase::startStopWait(CallContextPtr keep)
{
    stopTimer_ = time_.makeTimer(CallTimeSource::Mode::SingleShot, [this, keep]() mutable {
        stop();
        // The timer goes with the last reference; release it outside its own call.
        QMetaObject::invokeMethod(this, [k = std::move(keep)] {}, Qt::QueuedConnection);
    });
    stopTimer_->start(kStopAfterDeathMs);
}

void CallContextBase::endStopWait()
{
    // No active timer means that no wait has begun or that it has already fired, so stop() does
    // not run a second time.
    if (!stopTimer_ || !stopTimer_->isActive())
        return;
    stopTimer_->stop();
    stop();
    // Its function holds the call: that reference goes with it, here.
    const std::unique_ptr<CallTimer> ended = std::move(stopTimer_);
}
