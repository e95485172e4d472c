/*
 * Drives the one-to-one call API through recorded front connections and checks what it sends,
 * announces and does with its contexts. A test starts or rings a call, waits for the context that
 * the rig collected, then moves it on by emitting the front connection's callbacks as the server
 * would. Context methods such as begin and accept run on the context's own thread, while the test
 * thread polls with waitUntil. Where nothing must happen, a fixed runEventsFor gives a wrong
 * reaction time to show.
 */
#include "callapirig.h"

#include <gtest/gtest.h>

using namespace CallApiRig;
using CoreApi::CalledPartyReturnCode;
using CoreApi::CallState;

TEST(CallApiTest, AnOutgoingCallIsAnnouncedStartedAndThenRequestedWithItsOpaque)
{
    ApiRig rig;
    ASSERT_TRUE(rig.initialized);
    rig.startCall(rig.alice, rig.bob);
    ASSERT_TRUE(waitUntil([&] { return rig.alice.commands().contains("sendStartCall"); }));
    ASSERT_EQ(rig.alice.count(), 1u);
    // The flag was taken inside the announcement itself: it is true when the context already had
    // an audio input processor at that moment, so a listener finds the processor in place as soon
    // as it learns of the call.
    EXPECT_TRUE(rig.alice.startedBeforeAnnounced[0]);
    EXPECT_TRUE(rig.alice.onCallThread[0]);
    const CallContextPtr call = rig.alice.context(0);
    EXPECT_EQ(ApiRig::firstArgument(rig.alice, "sendStartCall"), call->opaqueData());
    EXPECT_EQ(rig.alice.frontend->lastCall("sendStartCall").arguments.value(1).toByteArray(), rig.bob.pki.loginHash);
    // The call model begins it.
    EXPECT_EQ(call->callState(), CallState::NoConnection);
    // Goes through a blocking queued call to the context's thread, so begin has returned before
    // the state is read on the next line and no waitUntil is needed.
    ApiRig::onContextThread(call, [call] { call->begin(); });
    EXPECT_EQ(call->callState(), CallState::Outgoing);

    // Definitions of another request are not this call's.
    emit rig.alice.frontend->callbackStartCall(rig.definitions(rig.alice, call->opaqueData() + 1));
    runEventsFor(100);
    EXPECT_FALSE(call->hasCallDefinitions());
    emit rig.alice.frontend->callbackStartCall(rig.definitions(rig.alice, call->opaqueData()));
    ASSERT_TRUE(waitUntil([&] { return call->callState2() == CoreApi::CallState2::Ringing; }));
    EXPECT_EQ(call->serverCallId().value_or(0), CallId(ApiRig::kCallId));
}

TEST(CallApiTest, AGroupEndPointIsRefused)
{
    ApiRig rig;
    const std::shared_ptr<CallApi> api = rig.alice.api;
    // An end point built from a number stands for a group, one built from a login hash for an
    // account. The refusal shows as silence: no context is announced and no send command goes out.
    QMetaObject::invokeMethod(api.get(), [api] { api->startNewVoiceCall(CallEndPoint(qint64(5))); },
                              Qt::QueuedConnection);
    runEventsFor(100);
    EXPECT_EQ(rig.alice.count(), 0u);
    EXPECT_TRUE(rig.alice.commands().isEmpty());
}

TEST(CallApiTest, BothApisCarryACallToEstablished)
{
    ApiRig rig;
    rig.startCall(rig.alice, rig.bob);
    ASSERT_TRUE(waitUntil([&] { return rig.alice.commands().contains("sendStartCall"); }));
    const CallContextPtr caller = rig.alice.context(0);
    emit rig.alice.frontend->callbackStartCall(rig.definitions(rig.alice, caller->opaqueData()));

    // The device hash of the ringing has no effect.
    rig.ring(rig.bob, rig.alice, ApiRig::kCallId, 0x123456);
    ASSERT_TRUE(waitUntil([&] { return rig.bob.count() == 1 && rig.bob.incomingCalls == 1; }));
    // The counter rises only when an incoming call is reported while the created list is
    // non-empty, so 1 shows that the context was announced before the ring was.
    EXPECT_EQ(rig.bob.incomingAnnouncedAfterCreated, 1);
    const CallContextPtr callee = rig.bob.context(0);
    EXPECT_TRUE(callee->isIncoming());
    EXPECT_EQ(callee->serverCallId().value_or(0), CallId(ApiRig::kCallId));
    EXPECT_EQ(callee->callEndPoint().loginHash(), rig.alice.pki.loginHash);

    ApiRig::onContextThread(callee, [callee] {
        callee->begin();
        callee->accept();
    });
    ASSERT_TRUE(waitUntil([&] { return rig.bob.commands().contains("sendAcceptCall"); }));
    const auto accepted = rig.bob.frontend->lastCall("sendAcceptCall").arguments;
    EXPECT_EQ(accepted.value(0).toULongLong(), callee->opaqueData());
    EXPECT_EQ(accepted.value(1).toLongLong(), ApiRig::kCallId);
    emit rig.bob.frontend->callbackAcceptCall(rig.definitions(rig.bob, callee->opaqueData()));
    ASSERT_TRUE(waitUntil([&] {
        return caller->callState() == CallState::Established && callee->callState() == CallState::Established;
    }));
}

TEST(CallApiTest, DeathTable)
{
    // Each row rejects a fresh call with one code and lists the exact commands that must follow.
    // An incoming call answers Busy with sendCallBusy, Rejected with sendCallReject and the two
    // error codes with sendCallClientError. An outgoing one reports just the two error codes, and
    // only once it has a server id. An empty list means that the call ends without a send command.
    struct Case
    {
        const char* name;
        bool incoming;
        bool withServerId;
        CalledPartyReturnCode code;
        QStringList commands;
    };
    const std::vector<Case> cases{
        {"incoming Busy", true, true, CalledPartyReturnCode::Busy, {"sendCallBusy"}},
        {"incoming Rejected", true, true, CalledPartyReturnCode::Rejected, {"sendCallReject"}},
        {"incoming NetworkError", true, true, CalledPartyReturnCode::NetworkError, {"sendCallClientError"}},
        {"incoming UnknownError", true, true, CalledPartyReturnCode::UnknownError, {"sendCallClientError"}},
        {"incoming NoError", true, true, CalledPartyReturnCode::NoError, {}},
        {"outgoing NetworkError", false, true, CalledPartyReturnCode::NetworkError, {"sendCallClientError"}},
        {"outgoing UnknownError", false, true, CalledPartyReturnCode::UnknownError, {"sendCallClientError"}},
        {"outgoing Rejected", false, true, CalledPartyReturnCode::Rejected, {}},
        {"outgoing Busy", false, true, CalledPartyReturnCode::Busy, {}},
        {"outgoing NoError", false, true, CalledPartyReturnCode::NoError, {}},
        {"outgoing NoAnswer", false, true, CalledPartyReturnCode::NoAnswer, {}},
        {"outgoing EncryptionFailed", false, true, CalledPartyReturnCode::EncryptionFailed, {}},
        {"outgoing without server id", false, false, CalledPartyReturnCode::NetworkError, {}},
    };
    for (const Case& c : cases) {
        ApiRig rig;
        ApiSide& side = c.incoming ? rig.bob : rig.alice;
        if (c.incoming) {
            rig.ring(rig.bob, rig.alice);
        } else {
            rig.startCall(rig.alice, rig.bob);
            ASSERT_TRUE(waitUntil([&] { return rig.alice.commands().contains("sendStartCall"); })) << c.name;
            if (c.withServerId) {
                const CallContextPtr call = rig.alice.context(0);
                emit rig.alice.frontend->callbackStartCall(rig.definitions(rig.alice, call->opaqueData()));
                // The login at the loopback server shows that the definitions were taken in, so
                // the call has its server id before it is rejected. Without this wait the row
                // could end up testing the case without an id.
                ASSERT_TRUE(waitUntil([&] { return rig.server.logins(rig.alice.side.loginKey) == 1; })) << c.name;
            }
        }
        ASSERT_TRUE(waitUntil([&] { return side.count() == 1; })) << c.name;
        const CallContextPtr call = side.context(0);
        // Drops what setting up the call recorded, sendStartCall for an outgoing one, so that the
        // final comparison sees only what the rejection sent.
        side.frontend->clearCalls();
        side.api->reject(call, c.code);
        ASSERT_TRUE(waitUntil([&] { return !call->isAlive(); })) << c.name;
        runEventsFor(100);
        EXPECT_EQ(side.commands(), c.commands) << c.name;
    }
}

TEST(CallApiTest, StopRingingActsOnlyOnTheMatchingCall)
{
    ApiRig rig;
    const auto ringing = rig.twoRinging();
    const CallContextPtr a = ringing.first;
    const CallContextPtr b = ringing.second;
    ASSERT_TRUE(a && b);
    for (const CallContextPtr& c : {a, b})
        ApiRig::onContextThread(c, [c] { c->begin(); });
    // Both calls come from the same caller, so the server's call id is what tells them apart: the
    // first call's id ends that call and must leave the second ringing.
    emit rig.bob.frontend->callbackStopRinging(qint64(a->serverCallId().value_or(0)), 0);
    ASSERT_TRUE(waitUntil([&] { return !a->isAlive(); }));
    runEventsFor(100);
    EXPECT_TRUE(b->isAlive());
    EXPECT_EQ(b->callState(), CallState::Incoming);
}

TEST(CallApiTest, TheLastReferenceDroppedOnTheCoreThreadDestroysTheContextOnTheCallThread)
{
    ApiRig rig;
    rig.ring(rig.bob, rig.alice);
    ASSERT_TRUE(waitUntil([&] { return rig.bob.count() == 1; }));
    CallContextPtr call = rig.bob.context(0);
    QThread* callThread = call->thread();
    std::atomic<QThread*> destroyedOn{nullptr};
    // No receiver object is given, so the functor runs directly on the thread that destroys the
    // context, and currentThread names that thread. The result goes through an atomic because the
    // test thread reads it.
    QObject::connect(call.get(), &QObject::destroyed, [&destroyedOn] { destroyedOn = QThread::currentThread(); });
    {
        // The rig's list holds a reference of its own; unless it is dropped here, the reset on the
        // core thread would not be the last one and nothing would be destroyed.
        std::lock_guard<std::mutex> lock(rig.bob.mutex);
        rig.bob.created.clear();
    }
    // Handed to the core thread, which drops the last reference. The pointer
    // stays here rather than in the queued functor: Qt frees that functor on
    // whichever thread lets go of it last, through a count the thread checker
    // cannot see, and it would take the reset for a race.
    CallContextPtr handed = std::move(call);
    std::atomic<bool> dropped{false};
    QMetaObject::invokeMethod(
        rig.bob.api.get(),
        [&handed, &dropped] {
            handed.reset();
            dropped = true;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return dropped.load() && destroyedOn.load() != nullptr; }));
    EXPECT_EQ(destroyedOn.load(), callThread);
}

TEST(CallApiTest, HangupIsARejectionWithNoErrorAndTheInfoIsOneCharacter)
{
    ApiRig rig;
    const auto ringing = rig.twoRinging();
    const CallContextPtr a = ringing.first;
    const CallContextPtr b = ringing.second;
    ASSERT_TRUE(a && b);
    // Starts from a value that neither call is expected to report, so a death that was never
    // reported cannot pass for NoError.
    std::vector<CalledPartyReturnCode> codes(2, CalledPartyReturnCode(-1));
    std::mutex mutex;
    for (int i = 0; i < 2; ++i) {
        const CallContextPtr c = i == 0 ? a : b;
        QObject::connect(c.get(), &CallContextInterface::callbackDied, c.get(),
                         [&codes, &mutex, i](CallContextPtr, CalledPartyReturnCode code) {
                             std::lock_guard<std::mutex> lock(mutex);
                             codes[size_t(i)] = code;
                         },
                         Qt::DirectConnection);
        ApiRig::onContextThread(c, [c] { c->begin(); });
    }
    rig.bob.api->hangup(a);
    rig.bob.api->reject(b, CalledPartyReturnCode::NoError);
    ASSERT_TRUE(waitUntil([&] { return !a->isAlive() && !b->isAlive(); }));
    runEventsFor(100);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(codes[0], CalledPartyReturnCode::NoError);
    EXPECT_EQ(codes[0], codes[1]);
    EXPECT_EQ(a->callState2(), b->callState2());
    EXPECT_TRUE(rig.bob.commands().isEmpty());

    const QString info = rig.bob.api->getVoiceCallInternalInfo();
    EXPECT_EQ(info, QString::fromUtf8("\xF0\x9F\xA4\xA1"));
    // QString counts UTF-16 units. The four UTF-8 bytes encode one character beyond U+FFFF, which
    // takes a surrogate pair, hence 2 and not 1.
    EXPECT_EQ(info.size(), 2);
}

TEST(CallApiTest, AContextSeesOnlyStateChangesMadeAfterItWasCreated)
{
    ApiRig rig;
    // Offline before the call: the context has not seen it.
    rig.dispatcher->setOnlineState(true);
    rig.dispatcher->setOnlineState(false);
    rig.ring(rig.bob, rig.alice);
    ASSERT_TRUE(waitUntil([&] { return rig.bob.count() == 1; }));
    const CallContextPtr call = rig.bob.context(0);
    ApiRig::onContextThread(call, [call] { call->begin(); });
    // Leaves time for the earlier offline state to end the call wrongly: begin has already run, so
    // a context that looked up the current state would die within this wait.
    runEventsFor(200);
    EXPECT_TRUE(call->isAlive());
    // The next change carries the offline word: a ringing call cannot go on.
    rig.dispatcher->setRingingState(true);
    ASSERT_TRUE(waitUntil([&] { return !call->isAlive(); }));
}
