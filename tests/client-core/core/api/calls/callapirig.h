/*
 * Sets up, joins and takes down what a call API test needs, and collects what the APIs announce.
 * The constructor pins the test CA, fills each side's keys, connects the announcement slots and
 * only then initializes the API; afterwards the server learns both sides for one call id. The
 * slots append to an ApiSide on the emitting thread, while tests read through its locking
 * accessors. Teardown hangs up, waits for the contexts to be released, shuts the APIs down and
 * lets the threads go last.
 */
#pragma once

// Two accounts' call APIs on the core threads, each with a recording front
// connection and an account model, and the loopback call server their calls
// go through. Header-only.

#include "core/api/calls/callapi.h"
#include "core/components/corethread.h"
#include "core/components/corethreadpool.h"
#include "core/controllers/statedispatcher.h"
#include "core/network/calls/callcontext.h"
#include "core/network/serverendpoint.h"
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/utils/blockingqueuedcall.h"
#include "peers/callserver/loopbackcallserver.h"
#include "support/callpki.h"
#include "support/callstopwait.h"
#include "support/calltestwaiting.h"
#include "support/fakeaccountmodel.h"
#include "support/recordingfrontendconnection.h"

#include <QThread>

#include <mutex>
#include <random>

namespace CallApiRig {

using CallTestWaiting::randomBytes;
using CallTestWaiting::runEventsFor;
using CallTestWaiting::waitUntil;
using CallTestWaiting::waitUntilReleased;

// One account: its front connection, account model and call API, the
// contexts its API announced and what held when each was announced.
struct ApiSide
{
    CallPki::Account pki;
    std::shared_ptr<RecordingFrontendConnection> frontend = std::make_shared<RecordingFrontendConnection>();
    std::shared_ptr<FakeAccountModel> account = std::make_shared<FakeAccountModel>();
    std::shared_ptr<CallApi> api;
    LoopbackCallServer::Side side;

    // Held by the announcement slots, which write the lists and counters below on the emitting
    // thread, and by context() and count() on the test thread.
    std::mutex mutex;
    std::vector<CallContextPtr> created;
    std::vector<bool> startedBeforeAnnounced;
    std::vector<bool> onCallThread;
    int incomingAnnouncedAfterCreated = 0;
    int incomingCalls = 0;

    // Returns a copy of the reference, so the caller keeps the context alive beyond the lock; an
    // index past the end gives a null pointer instead of failing.
    CallContextPtr context(size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return i < created.size() ? created[i] : CallContextPtr();
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return created.size();
    }
    QStringList commands(const QString& prefix = "send")
    {
        QStringList names;
        for (const QString& name : frontend->callNames()) {
            if (name.startsWith(prefix))
                names << name;
        }
        return names;
    }
};

class ApiRig
{
public:
    // The value does not fit 32 bits: cut to its low half it would be 7, so a narrowed id would
    // fail the tests' comparisons.
    static constexpr qint64 kCallId = 0x0000000200000007;

    ApiRig()
    {
        setPinnedCaCertificateForTesting(CallPki::pki().caPem);
        core_ = pool_.getThread(CoreThreadPool::CoreExecutionThread);
        call_ = pool_.getThread(CoreThreadPool::DirectConnectionThread);
        dispatcher = std::make_shared<CoreApi::StateDispatcher>(core_);
        server.listen();
        alice.pki = CallPki::pki().account("alice@example.org", 30);
        bob.pki = CallPki::pki().account("bob@example.org", 31);
        quint64 loginKey = 0x2222000000000000ull;
        for (ApiSide* s : {&alice, &bob}) {
            _Account account;
            _KeyPair pair;
            pair.privateKey = s->pki.keyPem;
            pair.certificate = s->pki.certificatePem;
            account.loginKeyPairs = {pair};
            s->account->setAccount(account);
            s->account->setLoginCertificate(s->pki.certificatePem);
            s->frontend->setOptionalLoginData(CallPki::pki().intermediateDer);
            // Incremented before use, so alice logs in with 0x2222000000000001 and bob with
            // 0x2222000000000002; the server's login counts per key rely on the two being
            // different.
            s->side.loginKey = ++loginKey;
            s->side.key = randomBytes(random_, 32);
            s->side.clientIv = randomBytes(random_, 16);
            s->side.serverIv = randomBytes(random_, 16);
            s->side.certificatePem = s->pki.certificatePem;
            s->api = std::make_shared<CallApi>(core_, call_, s->frontend, s->account, dispatcher);
            ApiSide* side = s;
            // Connected before initialize and with a direct connection: the slot runs inside the
            // emission, so the processor and thread it notes are those at the moment of
            // announcement, not at some later turn of an event loop.
            QObject::connect(
                s->api.get(), &CallApiInterface::callbackNewCallContextCreated, s->api.get(),
                [side, this](const CallContextPtr& context) {
                    std::lock_guard<std::mutex> lock(side->mutex);
                    side->created.push_back(context);
                    side->startedBeforeAnnounced.push_back(context->audioInputProcessor() != nullptr);
                    side->onCallThread.push_back(context->thread() == call_.get());
                },
                Qt::DirectConnection);
            QObject::connect(
                s->api.get(), &CallApiInterface::callbackIncomingCall, s->api.get(),
                [side] {
                    std::lock_guard<std::mutex> lock(side->mutex);
                    ++side->incomingCalls;
                    if (!side->created.empty())
                        ++side->incomingAnnouncedAfterCreated;
                },
                Qt::DirectConnection);
            // initialize stands on the left of &&, so it still runs for bob when alice's has
            // failed; one failure leaves the flag false.
            initialized = s->api->initialize() && initialized;
        }
        server.addCall(quint64(kCallId), alice.side, bob.side);
    }

    ~ApiRig()
    {
        for (ApiSide* s : {&alice, &bob}) {
            // Ends whatever the test left running, since a live call could hold references that
            // the next loop waits to see released.
            for (size_t i = 0; i < s->count(); ++i)
                s->api->hangup(s->context(i));
        }
        for (ApiSide* s : {&alice, &bob}) {
            for (size_t i = 0; i < s->count(); ++i) {
                // The context handed out and the side's list.
                waitUntilReleased(s->context(i), 2);
            }
            std::lock_guard<std::mutex> lock(s->mutex);
            s->created.clear();
        }
        for (ApiSide* s : {&alice, &bob}) {
            s->api->deInitialize();
            s->api.reset();
        }
        // The rig's own references to the APIs are gone before its dispatcher reference is
        // dropped, and the event loop gets 50 ms for queued work before the threads are let go.
        dispatcher.reset();
        runEventsFor(50);
        core_.reset();
        call_.reset();
        pool_.releaseThreads();
    }

    CallDefinitionParams definitions(const ApiSide& s, quint64 opaque, qint64 callId = kCallId) const
    {
        CallDefinitionParams d;
        d.opaqueData = opaque;
        d.callId = callId;
        d.loginKey = qint64(s.side.loginKey);
        d.key = s.side.key;
        // Directions are seen from the account: it sends under the client IV and receives under
        // the server IV. The loopback server was given the same Side values, so both ends agree.
        d.sendIv = s.side.clientIv;
        d.receiveIv = s.side.serverIv;
        d.host = "127.0.0.1";
        d.port = server.port();
        return d;
    }

    void startCall(ApiSide& from, const ApiSide& to)
    {
        const std::shared_ptr<CallApi> api = from.api;
        const CallEndPoint endPoint(to.pki.loginHash);
        // startNewVoiceCall runs on the API's thread; the functor copies the shared pointer and
        // the end point, so both outlive the return of this function.
        QMetaObject::invokeMethod(api.get(), [api, endPoint] { api->startNewVoiceCall(endPoint); },
                                  Qt::QueuedConnection);
    }
    void ring(ApiSide& at, const ApiSide& from, qint64 callId = kCallId, qint64 deviceHash = 0x77)
    {
        emit at.frontend->callbackStartRinging(callId, from.pki.loginHash, deviceHash);
    }
    // Two calls from alice ring at bob's.
    std::pair<CallContextPtr, CallContextPtr> twoRinging()
    {
        ring(bob, alice, 1001);
        ring(bob, alice, 1002);
        // Gives a pair of null pointers when the two contexts do not appear in time, which the
        // callers assert on.
        if (!waitUntil([&] { return bob.count() == 2; }))
            return {};
        return {bob.context(0), bob.context(1)};
    }
    static quint64 firstArgument(ApiSide& s, const QString& command)
    {
        return s.frontend->lastCall(command).arguments.value(0).toULongLong();
    }
    static void onContextThread(const CallContextPtr& c, const std::function<void()>& f)
    {
        invokeBlockingQueued(c.get(), f);
    }

    // The thread the APIs live on, for what sits on them.
    std::shared_ptr<CoreThread> coreThread() const { return core_; }

    bool initialized = true;
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher;
    LoopbackCallServer server;
    ApiSide alice;
    ApiSide bob;

private:
    CoreThreadPool pool_;
    std::shared_ptr<CoreThread> core_;
    std::shared_ptr<CoreThread> call_;
    // Seeded with a constant, so the keys and IVs repeat from run to run.
    std::mt19937 random_{3};
};

}  // namespace CallApiRig
