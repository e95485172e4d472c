/*
 * Runs a whole group call inside one process. GroupRig takes the core threads, the shared
 * dispatcher and the relay first, then builds one GroupMember per participant. Tests drive members
 * through startCall, ring and beginAndAccept; what the members' APIs request lands in answer(),
 * which emits the server's callbacks directly on the recording connections, following GroupScript.
 * Lambdas collect contexts and players as they appear, guarded by each member's mutex, so tests
 * read them through the locking accessors. Teardown has a fixed order: hang up, wait for the
 * contexts to be released, detach the script, stop the APIs, then give back the threads.
 */
#pragma once

// Members of one group, each with its own recording front connection,
// account model and group call API on the core threads, a scripted server
// behind their connections (start results, server keys pointing at the
// loopback group relay, key requests routed to a member that holds the key
// and its answer back to the asker) and fake group players. Header-only.

#include "core/api/calls/group_call_api.h"
#include "core/api/calls/group_call_connection.h"
#include "core/api/calls/group_call_context.h"
#include "core/components/corethread.h"
#include "core/components/corethreadpool.h"
#include "core/controllers/statedispatcher.h"
#include "core/network/serverendpoint.h"
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/utils/blockingqueuedcall.h"
#include "peers/groupcallrelay/loopbackgrouprelay.h"
#include "support/callpki.h"
#include "support/callstopwait.h"
#include "support/calltestwaiting.h"
#include "support/fakeaccountmodel.h"
#include "support/fakegroupcallplayer.h"
#include "support/recordingfrontendconnection.h"

#include <QDateTime>

#include <map>
#include <mutex>
#include <random>

namespace GroupCallRig {

using CallTestWaiting::randomBytes;
using CallTestWaiting::runEventsFor;
using CallTestWaiting::waitUntil;
using CallTestWaiting::waitUntilReleased;

constexpr qint64 kGroupId = 0x5151;
// answerStart announces every started call under this id and ring uses it by default, so invited
// members join the initiator's call without naming an id.
constexpr qint64 kGroupCallId = 0x0000000B00000001;

// State of one participant. The GroupRig constructor fills the fields above the mutex before a
// test can start a call; the two lists below it grow while calls run.
struct GroupMember
{
    QByteArray login;
    CallPki::Account loginPki;
    // Not owned: points into the static map of encryptionAccount, which outlives every rig.
    const CallPki::Account* encryption = nullptr;
    qint64 deviceHash = 0;
    quint64 relayLoginKey = 0;
    QByteArray relayKeys;
    std::shared_ptr<RecordingFrontendConnection> frontend = std::make_shared<RecordingFrontendConnection>();
    std::shared_ptr<FakeAccountModel> account = std::make_shared<FakeAccountModel>();
    std::shared_ptr<GroupCallApi> api;

    // Guards players and contexts, which are appended from callbacks while the test thread reads
    // them.
    std::mutex mutex;
    std::vector<std::shared_ptr<FakeGroupCallPlayer>> players;
    std::vector<CallContextPtr> contexts;

    // Gives null for an index out of range. That includes the wrapped count() - 1 of a member
    // without contexts, which answer() relies on. The returned pointer is one more reference to
    // the context.
    std::shared_ptr<GroupCallContext> context(size_t i = 0)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return i < contexts.size() ? std::static_pointer_cast<GroupCallContext>(contexts[i])
                                   : std::shared_ptr<GroupCallContext>();
    }
    // Players are listed in the order the factory made them; nothing ties an index here to the
    // same index in contexts.
    std::shared_ptr<FakeGroupCallPlayer> player(size_t i = 0)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return i < players.size() ? players[i] : nullptr;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return contexts.size();
    }
    int commands(const QString& name)
    {
        int n = 0;
        for (const QString& c : frontend->callNames())
            n += c == name ? 1 : 0;
        return n;
    }
};

// What the scripted server answers.
struct GroupScript
{
    std::atomic<quint64> startResult{0};
    // When false, a start request gets neither a result nor an initiator notice.
    std::atomic<bool> answerStart{true};
    std::atomic<quint64> serverKeysResult{0};
    // Cuts the 64 key bytes of a member down to this many; a larger value changes nothing.
    std::atomic<int> serverKeysSize{64};
    std::atomic<quint64> keyResult{0};
    std::atomic<bool> routeKeyRequests{true};
};

class GroupRig
{
public:
    // Takes up to three members, one for each login below. Login and encryption certificates use
    // separate serial ranges: member 1 gets 41 and 51.
    explicit GroupRig(int members)
    {
        setPinnedCaCertificateForTesting(CallPki::pki().caPem);
        core_ = pool_.getThread(CoreThreadPool::CoreExecutionThread);
        call_ = pool_.getThread(CoreThreadPool::DirectConnectionThread);
        dispatcher = std::make_shared<CoreApi::StateDispatcher>(core_);
        relay.listen();
        const QList<QByteArray> logins = {"alice@example.org", "bob@example.org", "carol@example.org"};
        for (int i = 0; i < members; ++i) {
            auto m = std::make_shared<GroupMember>();
            m->login = logins.value(i);
            m->loginPki = CallPki::pki().account(m->login, 40 + i);
            m->encryption = encryptionAccount(m->login, 50 + i);
            m->deviceHash = 0x700 + i;
            m->relayLoginKey = 0x3300 + quint64(i);
            m->relayKeys = randomBytes(random_, 64);
            // Relay member ids start at 1, so member 0 is known to the relay as 1.
            relay.addMember(m->relayLoginKey, qint8(i + 1), m->relayKeys);
            _Account account;
            account.credential = QString::fromUtf8(m->login);
            _KeyPair pair;
            pair.privateKey = m->encryption->keyPem;
            pair.certificate = m->encryption->certificatePem;
            account.encKeyPairs = {pair};
            m->account->setAccount(account);
            m->frontend->setOptionalLoginData(CallPki::pki().intermediateDer);
            // The callbacks below are stored in objects the member owns, so they hold a plain
            // pointer; a shared one would make a cycle and keep the member alive for ever.
            GroupMember* raw = m.get();
            m->api = std::make_shared<GroupCallApi>(core_, call_, m->frontend, m->account, dispatcher, [raw] {
                auto player = std::make_shared<FakeGroupCallPlayer>();
                std::lock_guard<std::mutex> lock(raw->mutex);
                raw->players.push_back(player);
                return std::shared_ptr<GroupCallPlayer>(player);
            });
            // Direct, so the context is in the list before the emitting code goes on, without
            // needing an event loop.
            QObject::connect(
                m->api.get(), &CallApiInterface::callbackNewCallContextCreated, m->api.get(),
                [raw](const CallContextPtr& context) {
                    std::lock_guard<std::mutex> lock(raw->mutex);
                    raw->contexts.push_back(context);
                },
                Qt::DirectConnection);
            m->frontend->setOnCall([this, raw](const RecordingFrontendConnection::Call& call) { answer(*raw, call); });
            // initialize() stands on the left so that it runs for each member even after an
            // earlier one failed.
            initialized = m->api->initialize() && initialized;
            this->members << m;
        }
    }

    ~GroupRig()
    {
        // Every call is hung up before any is waited for, so that no wait depends on a member who
        // is still in the call.
        for (const auto& m : members) {
            for (size_t i = 0; i < m->count(); ++i)
                m->api->hangup(m->context(i));
        }
        for (const auto& m : members) {
            for (size_t i = 0; i < m->count(); ++i) {
                // The context handed out and the member's list.
                waitUntilReleased(m->context(i), 2);
            }
            // Locked only after the waits, because count() and context() take the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> lock(m->mutex);
            m->contexts.clear();
        }
        for (const auto& m : members) {
            // The script callback refers to the rig and the member, so it is removed before the
            // API stops and may send something more.
            m->frontend->setOnCall({});
            m->api->deInitialize();
            m->api.reset();
        }
        dispatcher.reset();
        // Lets events already queued to this thread run while the members and the relay still
        // exist.
        runEventsFor(50);
        core_.reset();
        call_.reset();
        pool_.releaseThreads();
    }

    // RSA keys take long to make: one per login for the whole run.
    static const CallPki::Account* encryptionAccount(const QByteArray& login, long serial)
    {
        // The lock is held while a key is made, so two callers cannot make one for the same login.
        // The first serial for a login stays; later ones are ignored. Map entries do not move on
        // insertion, so the returned pointer remains valid.
        static std::mutex mutex;
        static std::map<QByteArray, CallPki::Account> made;
        std::lock_guard<std::mutex> lock(mutex);
        auto it = made.find(login);
        if (it == made.end())
            it = made.emplace(login, CallPki::pki().account(login, serial, true)).first;
        return &it->second;
    }

    GroupMember& operator[](int i) { return *members[i]; }

    void startCall(GroupMember& m, qint64 groupId = kGroupId)
    {
        // The queued call holds its own reference to the API. startCall returns before the call
        // exists, so a test has to wait for its context.
        const std::shared_ptr<GroupCallApi> api = m.api;
        QMetaObject::invokeMethod(api.get(), [api, groupId] { api->startNewVoiceCall(CallEndPoint(groupId)); },
                                  Qt::QueuedConnection);
    }
    // The server announces the call at a member's, who begins and accepts it.
    std::shared_ptr<GroupCallContext> ringAndAccept(GroupMember& m, const GroupMember& initiator, qint64 callId = kGroupCallId,
                                                    qint64 groupId = kGroupId)
    {
        const std::shared_ptr<GroupCallContext> c = ring(m, initiator, callId, groupId);
        if (c)
            beginAndAccept(c);
        return c;
    }
    // The same in two steps, for a test that listens to the context before
    // the accept: what follows it runs on the context's thread at once.
    std::shared_ptr<GroupCallContext> ring(GroupMember& m, const GroupMember& initiator, qint64 callId = kGroupCallId,
                                           qint64 groupId = kGroupId)
    {
        // Taken before the announcement: with one context already there, the wait is for a count
        // of 2 and the new context is at index 1. Null comes back if none appears in time.
        const size_t before = m.count();
        emit m.frontend->callbackGroupCallNotify(callId, groupId, initiator.loginPki.loginHash,
                                                 QDateTime::currentDateTime());
        if (!waitUntil([&] { return m.count() == before + 1; }))
            return {};
        return m.context(before);
    }
    static void beginAndAccept(const std::shared_ptr<GroupCallContext>& c)
    {
        // Both steps go over in one blocking call, so no other queued event of that thread gets
        // between them.
        onContextThread(c, [c] {
            c->begin();
            c->accept();
        });
    }
    static void onContextThread(const CallContextPtr& c, const std::function<void()>& f)
    {
        invokeBlockingQueued(c.get(), f);
    }
    // A null context gives -1, so a test can compare states without a null check.
    static CoreApi::CallState state(const CallContextPtr& c) { return c ? c->callState() : CoreApi::CallState(-1); }

    // Reads the script at the moment of the request, so a changed script applies from the next
    // request on.
    GroupCallServerKeysParams serverKeys(const GroupMember& m, qint64 callId) const
    {
        GroupCallServerKeysParams p;
        p.resultCode = script.serverKeysResult.load();
        p.groupCallId = callId;
        p.loginKey = qint64(m.relayLoginKey);
        p.serverKeys = m.relayKeys.left(script.serverKeysSize.load());
        p.host = "127.0.0.1";
        p.port = relay.port();
        return p;
    }

    // The start result and the initiator notice for a start request.
    void answerStart(GroupMember& m, const RecordingFrontendConnection::Call& call)
    {
        // The opaque is echoed so that the API can match the result to its request. The notice
        // follows the result, whatever result the script gives.
        const quint64 opaque = call.arguments.value(0).toULongLong();
        const qint64 groupId = call.arguments.value(1).toLongLong();
        emit m.frontend->callbackStartGroupCallResult(opaque, script.startResult.load(), groupId);
        emit m.frontend->callbackGroupCallInitiatorNotify(kGroupCallId, groupId, QDateTime::currentDateTime());
    }

    bool initialized = true;
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher;
    LoopbackGroupRelay relay;
    // Held by pointer because a member contains a mutex and cannot be copied, and because
    // callbacks keep its address.
    QList<std::shared_ptr<GroupMember>> members;
    GroupScript script;

private:
    // The server's side of the front connection, on that connection's thread.
    void answer(GroupMember& m, const RecordingFrontendConnection::Call& call)
    {
        const QVariantList& a = call.arguments;
        if (call.name == "sendStartGroupCall" && script.answerStart.load()) {
            answerStart(m, call);
        } else if (call.name == "sendGetGroupCallServerKeys") {
            emit m.frontend->callbackGroupCallServerKeys(serverKeys(m, a.value(0).toLongLong()));
        } else if (call.name == "sendRequestGroupCallEncryptionKey" && script.routeKeyRequests.load()) {
            // The first other member holding the key is asked, and only that one. If nobody holds
            // it, the request stays unanswered.
            for (const auto& holder : qAsConst(members)) {
                // Only the member's latest context counts; an earlier call's key is not
                // considered.
                const std::shared_ptr<GroupCallContext> c = holder->context(holder->count() - 1);
                if (holder.get() == &m || !c || !c->hasGroupKey())
                    continue;
                emit holder->frontend->callbackGetGroupCallEncryptionKey(a.value(0).toLongLong(), m.loginPki.loginHash,
                                                                         m.deviceHash, m.encryption->certificatePem);
                return;
            }
        } else if (call.name == "sendGetGroupCallEncryptionKeyResult") {
            // Argument 1 is the asker's login hash, as passed on with the request above; argument
            // 3 is the key data handed back unopened.
            for (const auto& to : qAsConst(members)) {
                if (to->loginPki.loginHash == a.value(1).toByteArray())
                    emit to->frontend->callbackRequestGroupCallEncryptionKeyResult(
                        a.value(0).toLongLong(), a.value(3).toByteArray(), script.keyResult.load());
            }
        }
    }

    CoreThreadPool pool_;
    std::shared_ptr<CoreThread> core_;
    std::shared_ptr<CoreThread> call_;
    // A fixed seed, so the relay keys do not differ from run to run.
    std::mt19937 random_{147};
};

}  // namespace GroupCallRig
