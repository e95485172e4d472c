// Whole cores calling each other through the loopback deployment, controller
// to controller as the desktop drives them: the front server rings the
// callee and hands both sides the call server's definitions, the call is
// established end to end and a hang-up ends it on both sides; a caller who
// is not yet a contact of the callee rings as a hidden contact.

#include "core/controllers/callcontroller/callsgeneratedinterface.h"
#include "core/models/callmodelinterface.h"
#include "peers/loopbackdeployment.h"
#include "support/crossthreadspy.h"
#include "support/e2eclient.h"
#include "support/loopbacktrust.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using CoreApi::CallState;
using CoreApi::CallState2;

// Two clients sign in to one deployment, and each test drives their call controllers through
// onCore while spies collect what the controllers report. Nothing is expected right after a
// request: the tests poll the spies with a deadline, since reports arrive later. The fixture's
// helpers build on each other, from contact and chat through the spies to the call and its
// acceptance, and the spies must exist before a call starts. The outcome is checked in both
// controllers' reports and in the deployment's own list of calls.
constexpr int kE2eCallSignInMs = 30000;
// The limit of each single wait, not of a test; a test with several waits may take a multiple of
// it.
constexpr int kE2eCallStepMs = 20000;

// What one core's call controller reported.
struct E2eCallSide
{
    explicit E2eCallSide(const std::shared_ptr<CoreApi::CallsGeneratedInterface>& calls)
        : controller(calls)
        , states(calls.get(), &CoreApi::CallsGeneratedInterface::callbackStateVoiceChanged)
        , states2(calls.get(), &CoreApi::CallsGeneratedInterface::callbackStateVoiceChanged2)
        , incoming(calls.get(), &CoreApi::CallsGeneratedInterface::callbackIncomingCall)
    {
    }

    // The first report of the state, after the given report; its index or -1.
    int stateAt(CallState state, int after = -1) const
    {
        // With the default of -1 the search starts at index 0; after an Established report at
        // index 2 it starts at 3, so an earlier report of the same state can't match.
        for (int i = after + 1; i < states.count(); ++i) {
            if (states.at(i).value(2).value<CallState>() == state)
                return i;
        }
        return -1;
    }
    // Order plays no part here, unlike in stateAt: one report holding both values is enough. The
    // chat id is argument 4 of this signal, but argument 0 of the one behind states.
    bool reported2(CallState2 state, qint64 chatId) const
    {
        for (int i = 0; i < states2.count(); ++i) {
            const QVariantList report = states2.at(i);
            if (report.value(2).value<CallState2>() == state && report.value(4).toLongLong() == chatId)
                return true;
        }
        return false;
    }

    // Declared first and so destroyed last: the controller is still held while the spies on it go
    // away.
    std::shared_ptr<CoreApi::CallsGeneratedInterface> controller;
    CrossThreadSpy states;
    CrossThreadSpy states2;
    CrossThreadSpy incoming;
};

class E2eCallTest : public ::testing::Test
{
protected:
    // A fatal failure here skips the test body, but TearDown still runs.
    void SetUp() override { ASSERT_TRUE(e2eSignedInOnDeployment(deployment_, {&alice_, &bob_}, kE2eCallSignInMs)); }

    void TearDown() override
    {
        // The sides go first, so the fixture holds no controller any more when the clients leave.
        // They are still null if SetUp failed, and reset does nothing then.
        aliceCalls_.reset();
        bobCalls_.reset();
        e2eLeaveDeployment({&alice_, &bob_});
    }

    // Alice finds Bob and opens their chat, and both controllers are
    // watched; the chat at Alice's.
    qint64 aliceOpensChatWithBob()
    {
        const qint64 bobAtAlice = alice_.addFoundContact(bob_);
        EXPECT_GT(bobAtAlice, 0);
        // ASSERT needs a void method, so a failure is carried on as chat 0, which the callers test
        // for.
        const qint64 chat = bobAtAlice > 0 ? alice_.openSingleChat(bobAtAlice) : 0;
        EXPECT_GT(chat, 0);
        aliceCalls_ = std::make_unique<E2eCallSide>(alice_.core->callsManager());
        bobCalls_ = std::make_unique<E2eCallSide>(bob_.core->callsManager());
        return chat;
    }

    // Alice calls the chat; the chat in which the call rings at Bob's.
    qint64 aliceCalls(qint64 chatId)
    {
        const auto calls = aliceCalls_->controller;
        // -1 stands for no answer yet. The value is atomic because the delegate may set it on
        // another thread while the test polls.
        std::atomic<int> started{-1};
        alice_.onCore([&] {
            calls->startNewVoiceCall(chatId, CoreApi::StartNewCallDelegate::direct(
                                                 [&started](qint64, CoreApi::StartNewCallResult r) { started = int(r); }));
        });
        EXPECT_TRUE(deploymentWaitUntil([&] { return started.load() != -1; }, kE2eCallStepMs));
        EXPECT_EQ(started.load(), int(CoreApi::StartNewCallResult::Ok));
        // Returns 0 if Bob's core never rings within the limit. Otherwise the id is Bob's own for
        // the chat, which needn't equal the one Alice called with.
        if (!deploymentWaitUntil([&] { return bobCalls_->incoming.count() > 0; }, kE2eCallStepMs))
            return 0;
        return bobCalls_->incoming.at(0).value(0).toLongLong();
    }

    // Bob has Alice among his contacts, and she calls him in their chat; the
    // chat at Bob's, 0 when a step failed.
    qint64 aliceCallsBobWhoKnowsHer(qint64* aliceAtBob, qint64* chat)
    {
        *aliceAtBob = bob_.addFoundContact(alice_);
        *chat = *aliceAtBob > 0 ? aliceOpensChatWithBob() : 0;
        // Opening the chat also creates both sides, which aliceCalls dereferences, so it must come
        // first. A step that gives no positive id skips the rest.
        return *chat > 0 ? aliceCalls(*chat) : 0;
    }

    // Bob takes the call; true once both are established, with the index of
    // each side's report.
    bool bobAcceptsAndBothTalk(qint64 bobChat, int* aliceEstablished, int* bobEstablished)
    {
        const auto bobController = bobCalls_->controller;
        bob_.onCore([&] { bobController->acceptVoiceCall(bobChat); });
        // Both indexes are rewritten at each poll. They are valid only when this returns true;
        // after a timeout either may still be -1.
        return deploymentWaitUntil(
            [&] {
                *aliceEstablished = aliceCalls_->stateAt(CallState::Established);
                *bobEstablished = bobCalls_->stateAt(CallState::Established);
                return *aliceEstablished >= 0 && *bobEstablished >= 0;
            },
            kE2eCallStepMs);
    }

    // Declared before the clients, so it outlives them on destruction.
    LoopbackDeployment deployment_;
    E2eClient alice_{QStringLiteral("alice"), QStringLiteral("alice"), QStringLiteral("alice-pw")};
    E2eClient bob_{QStringLiteral("bob"), QStringLiteral("bob"), QStringLiteral("bob-pw")};
    // Both sides are null until aliceOpensChatWithBob has run.
    std::unique_ptr<E2eCallSide> aliceCalls_;
    std::unique_ptr<E2eCallSide> bobCalls_;
};

TEST_F(E2eCallTest, OneCoreCallsTheOtherBothAreEstablishedAndAHangUpEndsBoth)
{
    qint64 aliceAtBob = 0;
    qint64 chat = 0;
    const qint64 bobChat = aliceCallsBobWhoKnowsHer(&aliceAtBob, &chat);
    ASSERT_GT(bobChat, 0);
    // The call rang in the very chat Bob's core opens for this contact, not in a second one.
    EXPECT_EQ(bob_.openSingleChat(aliceAtBob), bobChat);
    EXPECT_TRUE(bobCalls_->reported2(CallState2::IncomingCall, bobChat));
    int aliceEstablished = -1;
    int bobEstablished = -1;
    ASSERT_TRUE(bobAcceptsAndBothTalk(bobChat, &aliceEstablished, &bobEstablished));
    EXPECT_EQ(aliceCalls_->states.at(aliceEstablished).value(0).toLongLong(), chat);
    EXPECT_EQ(bobCalls_->states.at(bobEstablished).value(0).toLongLong(), bobChat);
    EXPECT_EQ(aliceCalls_->stateAt(CallState::NoConnection), -1);

    const auto aliceController = aliceCalls_->controller;
    alice_.onCore([&] { aliceController->hangup(chat); });
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            // Only an end reported after each side's own Established counts.
            return aliceCalls_->stateAt(CallState::NoConnection, aliceEstablished) >= 0
                   && bobCalls_->stateAt(CallState::NoConnection, bobEstablished) >= 0;
        },
        kE2eCallStepMs));
    const QList<LoopbackDeployment::Call> calls = deployment_.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].accepted);
    EXPECT_TRUE(calls[0].ended);
    // The whole list is compared, so a second stop of the ringing would fail the test, although
    // both sides end the call.
    EXPECT_EQ(calls[0].stopReasons, QList<quint64>{LoopbackDeployment::StopRingingCallEnded});
}

TEST_F(E2eCallTest, ACallerWhoIsNoContactYetRingsAsAHiddenContactAndIsRejected)
{
    const qint64 chat = aliceOpensChatWithBob();
    ASSERT_GT(chat, 0);

    const qint64 bobChat = aliceCalls(chat);
    ASSERT_GT(bobChat, 0);
    // The caller is reported under chat 0 while she is still unknown, then under the real chat id.
    EXPECT_TRUE(bobCalls_->reported2(CallState2::FetchingUnknown, 0));
    EXPECT_TRUE(bobCalls_->reported2(CallState2::IncomingCall, bobChat));
    // Alice is known at Bob's now, but only as a hidden contact.
    const auto contacts = bob_.core->contactsModel();
    utility::optional<qint64> aliceAtBob;
    bool hidden = false;
    QList<qint64> listed;
    bob_.onCore([&] {
        ContactHashFilter filter;
        filter.hash = alice_.loginHash();
        aliceAtBob = contacts->findContactIdByHash(filter);
        // The flag is filled only for a contact that was found; the ASSERT below guards the later
        // dereference.
        if (aliceAtBob)
            contacts->inContactsList(*aliceAtBob, hidden);
        contacts->getContactsList(listed);
    });
    ASSERT_TRUE(aliceAtBob.has_value());
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(listed.contains(*aliceAtBob));

    const auto bobController = bobCalls_->controller;
    bob_.onCore([&] { bobController->rejectVoiceCall(bobChat); });
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            // The three reports come from two cores and two signals, so the wait asks for all of
            // them without assuming an order.
            return aliceCalls_->reported2(CallState2::Rejected, chat) && bobCalls_->stateAt(CallState::NoConnection) >= 0
                   && aliceCalls_->stateAt(CallState::NoConnection) >= 0;
        },
        kE2eCallStepMs));
    EXPECT_EQ(bobCalls_->stateAt(CallState::Established), -1);
    const QList<LoopbackDeployment::Call> calls = deployment_.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_FALSE(calls[0].accepted);
    // On an empty list value(0) gives 0 instead of reading out of bounds.
    EXPECT_EQ(calls[0].stopReasons.value(0), LoopbackDeployment::StopRingingRejected);
}

TEST_F(E2eCallTest, ASideWhoseSessionDropsEndsTheCallAtTheOther)
{
    qint64 aliceAtBob = 0;
    qint64 chat = 0;
    const qint64 bobChat = aliceCallsBobWhoKnowsHer(&aliceAtBob, &chat);
    ASSERT_GT(bobChat, 0);
    int aliceEstablished = -1;
    int bobEstablished = -1;
    ASSERT_TRUE(bobAcceptsAndBothTalk(bobChat, &aliceEstablished, &bobEstablished));

    // Nobody hangs up here: Alice's end has to follow from the loss of Bob's session alone.
    deployment_.dropSessions(bob_.loginHash());
    int ended = -1;
    // The assignment keeps the index of the matching report for the check of its return code.
    ASSERT_TRUE(deploymentWaitUntil(
        [&] { return (ended = aliceCalls_->stateAt(CallState::NoConnection, aliceEstablished)) >= 0; },
        kE2eCallStepMs));
    EXPECT_EQ(aliceCalls_->states.at(ended).value(3).value<CoreApi::CalledPartyReturnCode>(),
              CoreApi::CalledPartyReturnCode::NoError);
    const QList<LoopbackDeployment::Call> calls = deployment_.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].ended);
    EXPECT_EQ(calls[0].stopReasons, QList<quint64>{LoopbackDeployment::StopRingingCallEnded});
}

// The caller leaves before its definitions come, so it never reaches the
// call server and the front server hears nothing: the callee's ringing ends
// as a call not answered, a missed call in its history.
TEST_F(E2eCallTest, ACallerWhoHangsUpBeforeItsDefinitionsLeavesTheCalleeAMissedCall)
{
    const qint64 aliceAtBob = bob_.addFoundContact(alice_);
    ASSERT_GT(aliceAtBob, 0);
    const qint64 chat = aliceOpensChatWithBob();
    ASSERT_GT(chat, 0);
    // Both times are set before the call. The 1000 ms leave Alice room to hang up while she still
    // has no definitions, and the short login timeout keeps Bob's ringing from lasting long.
    deployment_.setCallDefinitionsDelayMs(1000);
    deployment_.setCallerLoginTimeoutMs(300);
    const auto aliceController = aliceCalls_->controller;
    // aliceCalls isn't used, as it would first wait for the start's result; here the hang-up must
    // follow Bob's ring at once.
    alice_.onCore([&] { aliceController->startNewVoiceCall(chat, CoreApi::StartNewCallDelegate()); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return bobCalls_->incoming.count() > 0; }, kE2eCallStepMs));
    const qint64 bobChat = bobCalls_->incoming.at(0).value(0).toLongLong();
    alice_.onCore([&] { aliceController->hangup(chat); });
    ASSERT_TRUE(deploymentWaitUntil([&] { return aliceCalls_->stateAt(CallState::NoConnection) >= 0; }, kE2eCallStepMs));

    int ended = -1;
    ASSERT_TRUE(deploymentWaitUntil([&] { return (ended = bobCalls_->stateAt(CallState::NoConnection)) >= 0; },
                                    kE2eCallStepMs));
    EXPECT_EQ(bobCalls_->states.at(ended).value(0).toLongLong(), bobChat);
    const QList<LoopbackDeployment::Call> calls = deployment_.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_FALSE(calls[0].accepted);
    EXPECT_TRUE(calls[0].ended);
    EXPECT_EQ(calls[0].stopReasons, QList<quint64>{LoopbackDeployment::StopRingingCallEnded});
    // No login with the caller's key shows that the hang-up did come before she reached the call
    // server.
    EXPECT_EQ(deployment_.callServer()->logins(calls[0].callerLoginKey), 0);

    utility::optional<CoreApi::CallRecordEntity> record;
    const auto model = bob_.core->callModel();
    // The history is searched by the id in lower-case hexadecimal without padding: 255 would be
    // "ff".
    const QString callId = QString::number(calls[0].id, 16);
    ASSERT_TRUE(deploymentWaitUntil(
        [&] {
            // The record may be written after the state is reported, so it is polled for too.
            bob_.onCore([&] { record = model->getCallRecordByCallId(callId); });
            return record.has_value();
        },
        kE2eCallStepMs));
    EXPECT_TRUE(record->isIncoming);
    EXPECT_EQ(record->callResult, 5);
}

}  // namespace
