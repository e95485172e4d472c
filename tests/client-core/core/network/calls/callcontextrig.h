/*
 * Builds a whole call in one process. The constructor starts the server, gives each party its own
 * key and IVs and registers the call; create() then makes a context with its spies, and
 * deliverDefinitions() queues the connection data to it, so it needs create() first. startCall()
 * does this for both parties, after which tests poll the states through wait(). The destructor
 * ends the contexts before it stops the threads they live on.
 */
#pragma once

// Two one-to-one call contexts and the loopback call server between them:
// the caller (alice) and the callee (bob), each on a thread of its own or on
// the test's thread with a manual clock. Header-only.

#include "core/network/calls/callcontext.h"
#include "core/network/serverendpoint.h"
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/rtaudio/audioplayeropusdirect.h"
#include "core/utils/blockingqueuedcall.h"
#include "peers/callserver/loopbackcallserver.h"
#include "support/callpki.h"
#include "support/callstopwait.h"
#include "support/calltestwaiting.h"
#include "support/crossthreadspy.h"
#include "support/manualcallclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <random>

namespace CallContextRig {

using CallTestWaiting::randomBytes;
using CallTestWaiting::runEventsFor;
using CallTestWaiting::waitUntil;
using CallTestWaiting::waitUntilReleased;

// Runs on the object's thread and waits for it.
inline void runOn(QObject* object, const std::function<void()>& f)
{
    // A blocking queued call to the current thread would wait for itself forever, so f is called
    // directly there.
    if (object->thread() == QThread::currentThread())
        f();
    else
        invokeBlockingQueued(object, f);
}

// One end of the call. The side goes to the server and the definitions go to the context, and both
// must agree: clientIv is the context's sendIv, serverIv its receiveIv. The context and the spies
// are null until Rig::create(), and the accessors below don't check for that.
struct Party
{
    CallPki::Account account;
    LoopbackCallServer::Side side;
    CallDefinitionParams definitions;
    std::shared_ptr<CallContext> context;
    std::unique_ptr<CrossThreadSpy> states;
    std::unique_ptr<CrossThreadSpy> states2;
    std::unique_ptr<CrossThreadSpy> died;
    std::unique_ptr<CrossThreadSpy> audioDevice;

    CoreApi::CallState state() const { return context->callState(); }
    CoreApi::CallState2 state2() const { return context->callState2(); }
    QList<CoreApi::CallState2> states2Seen() const
    {
        QList<CoreApi::CallState2> seen;
        for (int i = 0; i < states2->count(); ++i)
            seen.append(states2->at(i).at(0).value<CoreApi::CallState2>());
        return seen;
    }
    QList<CoreApi::CallState> statesSeen() const
    {
        QList<CoreApi::CallState> seen;
        for (int i = 0; i < states->count(); ++i)
            seen.append(states->at(i).at(0).value<CoreApi::CallState>());
        return seen;
    }
    // The code is the second argument of the first callbackDied seen; -1 means that none has
    // arrived yet.
    CoreApi::CalledPartyReturnCode deathCode() const
    {
        return died->count() ? died->at(0).at(1).value<CoreApi::CalledPartyReturnCode>()
                             : CoreApi::CalledPartyReturnCode(-1);
    }
};

class Rig
{
public:
    static constexpr quint64 kCallId = 0x0000000100000042ull;
    static constexpr quint64 kOpaque = 77;

    // Threaded: each context on its own thread with the system clock.
    // Otherwise both run on the test's thread with the manual clock.
    explicit Rig(bool threaded, unsigned seed = 1)
        : threaded_(threaded)
        , random_(seed)
    {
        setPinnedCaCertificateForTesting(CallPki::pki().caPem);
        // Comes before the loop because the port copied into the definitions is read from the
        // server there.
        server.listen();
        caller.account = CallPki::pki().account("alice@example.org", 20);
        callee.account = CallPki::pki().account("bob@example.org", 21);
        // Raised before each use, so the caller gets a key ending in 1 and the callee one ending
        // in 2.
        quint64 loginKey = 0x1111000000000000ull;
        for (Party* p : {&caller, &callee}) {
            p->side.loginKey = ++loginKey;
            // Drawn from the generator seeded in the constructor, caller first, so the values
            // depend on the seed and on the order of these lines.
            p->side.key = randomBytes(random_, 32);
            p->side.clientIv = randomBytes(random_, 16);
            p->side.serverIv = randomBytes(random_, 16);
            p->side.certificatePem = p->account.certificatePem;
            p->definitions.opaqueData = kOpaque;
            p->definitions.callId = qint64(kCallId);
            p->definitions.loginKey = qint64(p->side.loginKey);
            p->definitions.key = p->side.key;
            p->definitions.sendIv = p->side.clientIv;
            p->definitions.receiveIv = p->side.serverIv;
            p->definitions.host = "127.0.0.1";
            p->definitions.port = server.port();
        }
        // Has to follow the loop, which fills in both sides.
        server.addCall(kCallId, caller.side, callee.side);
        if (threaded_) {
            callerThread_.start();
            calleeThread_.start();
        }
    }

    ~Rig()
    {
        for (Party* p : {&caller, &callee}) {
            if (!p->context)
                continue;
            // Runs on the context's own thread and blocks, so die() has returned before the spies
            // are dropped.
            runOn(p->context.get(), [p] { p->context->die(CoreApi::CalledPartyReturnCode::NoError); });
            p->states.reset();
            p->states2.reset();
            p->died.reset();
            p->audioDevice.reset();
        }
        // The manual clock moves only when told to, so the delay after death is stepped over by
        // hand. Both contexts have died by now, and one advance serves both.
        if (!threaded_)
            clock.advance(CallContextBase::kStopAfterDeathMs);
        for (Party* p : {&caller, &callee}) {
            if (p->context)
                waitUntilReleased(p->context, 1);
            // When this is the last reference, the deleter runs, and it merely posts a deferred
            // delete to the context's thread.
            p->context.reset();
        }
        // Handles contexts that live on the test's thread, where no event loop need be running to
        // carry out the delete. Contexts on other threads are deleted there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        callerThread_.quit();
        calleeThread_.quit();
        // A QThread must not be destroyed while it runs, and the members go right after this body.
        // For threads that were never started, quit() and wait() return at once.
        callerThread_.wait();
        calleeThread_.wait();
    }

    // Makes the context, configures it, attaches the spies and starts it. p has to be this rig's
    // own caller or callee, since its address selects both the thread and the peer's account.
    void create(Party& p, bool incoming)
    {
        QThread* thread = threaded_ ? (&p == &caller ? &callerThread_ : &calleeThread_) : QThread::currentThread();
        const CallPki::Account& peer = &p == &caller ? callee.account : caller.account;
        auto* raw = new CallContext(CallEndPoint(peer.loginHash), {}, thread, incoming,
                                    threaded_ ? CallTimeSource::system() : clock.source());
        // deleteLater() makes the context die on its own thread, whichever thread drops the last
        // reference.
        p.context = std::shared_ptr<CallContext>(raw, [](CallContext* c) { c->deleteLater(); });
        raw->setObjectName(incoming ? "callee" : "caller");
        raw->setSelf(p.context);
        raw->setIntermediateCertificate(CallPki::pki().intermediateDer);
        raw->setPrivateKey(p.account.keyPem);
        raw->setOwnCertificate(p.account.certificatePem);
        raw->setOpaqueData(kOpaque);
        // The spies are connected before start(), so that the first state changes are recorded
        // too.
        p.states = std::make_unique<CrossThreadSpy>(static_cast<const CallContextInterface*>(raw), &CallContextInterface::callbackStateVoiceChanged);
        p.states2 = std::make_unique<CrossThreadSpy>(static_cast<const CallContextInterface*>(raw), &CallContextInterface::callbackStateVoiceChanged2);
        p.died = std::make_unique<CrossThreadSpy>(static_cast<const CallContextInterface*>(raw), &CallContextInterface::callbackDied);
        p.audioDevice = std::make_unique<CrossThreadSpy>(static_cast<const CallContextInterface*>(raw), &CallContextInterface::sigRequestAudioDevice);
        // Blocks until both calls are done, so create() returns with a context that has begun.
        runOn(raw, [raw] {
            raw->start();
            raw->begin();
        });
    }

    void deliverDefinitions(Party& p, const CallDefinitionParams& params)
    {
        CallContext* raw = p.context.get();
        // Queued even on the same thread: without threads nothing happens until events are
        // processed, for example in wait(). The lambda holds its own copy of params, so the caller
        // may change or drop the original.
        QMetaObject::invokeMethod(raw, [raw, params] { raw->onCallDefinitionsArrived(params); },
                                  Qt::QueuedConnection);
    }
    void deliverDefinitions(Party& p) { deliverDefinitions(p, p.definitions); }

    // Caller rings, callee accepts at once.
    void startCall()
    {
        create(caller, false);
        deliverDefinitions(caller);
        create(callee, true);
        // accept() has returned before the callee's definitions are even queued.
        runOn(callee.context.get(), [this] { callee.context->accept(); });
        deliverDefinitions(callee);
    }

    bool wait(const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        if (threaded_)
            return waitUntil(condition, timeoutMs);
        // The manual clock stands still: only the sockets' events move.
        return waitUntil(condition, timeoutMs);
    }

    bool bothEstablished() const
    {
        return caller.state() == CoreApi::CallState::Established && callee.state() == CoreApi::CallState::Established;
    }
    // Established and announced: the state is set before its signals go out
    // and the audio device is handed over.
    bool bothEstablishedAndAnnounced() const
    {
        // Looks at the last signal of each kind, not at any earlier one, so a party that has
        // announced a later state no longer counts.
        const auto announced = [](const Party& party) {
            return party.statesSeen().endsWith(CoreApi::CallState::Established)
                   && party.states2Seen().endsWith(CoreApi::CallState2::Established) && party.audioDevice->count() > 0;
        };
        return bothEstablished() && announced(caller) && announced(callee);
    }

    // Server and clock are declared before the parties and are therefore destroyed after them.
    LoopbackCallServer server;
    ManualCallClock clock;
    Party caller;
    Party callee;

private:
    const bool threaded_;
    std::mt19937 random_;
    QThread callerThread_;
    QThread calleeThread_;
};

}  // namespace CallContextRig
