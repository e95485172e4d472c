#include "core/api/calls/group_call_context.h"

#include "core/api/calls/group_call_connection.h"
#include "core/network/calls/calltimesource.h"
#include "core/utils/blockingqueuedcall.h"
#include "support/calltestwaiting.h"
#include "support/fakegroupcallplayer.h"
#include "support/logcapture.h"
#include "support/manualcallclock.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <thread>

using CallTestWaiting::runEventsFor;
using CoreApi::CalledPartyReturnCode;
using CoreApi::CallState;

namespace {

std::shared_ptr<GroupCallContext> groupRingingContext(ManualCallClock& clock)
{
    auto* raw = new GroupCallContext(CallEndPoint(qint64(0x61)), {}, nullptr, true,
                                     [] { return std::make_shared<FakeGroupCallPlayer>(); }, clock.source());
    std::shared_ptr<GroupCallContext> c(raw, [](GroupCallContext* p) { delete p; });
    c->setSelf(c);
    c->setServerCallId(0x77);
    c->start();
    return c;
}

}  // namespace

TEST(GroupCallContextTest, RingingEndsAfterThirtySecondsWithoutAnError)
{
    ManualCallClock clock;
    const auto c = groupRingingContext(clock);
    QSignalSpy died(c.get(), &CallContextInterface::callbackDied);
    EXPECT_FALSE(c->isRinging());
    c->begin();
    EXPECT_EQ(c->callState(), CallState::Incoming);
    EXPECT_TRUE(c->isRinging());
    clock.advance(29999);
    EXPECT_TRUE(died.isEmpty());
    clock.advance(1);
    ASSERT_EQ(died.size(), 1);
    EXPECT_EQ(died.at(0).at(1).value<CalledPartyReturnCode>(), CalledPartyReturnCode::NoError);
    EXPECT_FALSE(c->isRinging());
    clock.advance(1000);
}

TEST(GroupCallContextTest, AcceptingStopsTheRingAndAsksForServerKeys)
{
    ManualCallClock clock;
    const auto c = groupRingingContext(clock);
    QSignalSpy keys(c.get(), &GroupCallContext::sigRequestServerKeys);
    QSignalSpy died(c.get(), &CallContextInterface::callbackDied);
    c->begin();
    c->accept();
    EXPECT_EQ(c->callState(), CallState::Establishing);
    EXPECT_FALSE(c->isRinging());
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys.at(0).at(0).toULongLong(), 0x77u);
    clock.advance(30000);
    EXPECT_TRUE(died.isEmpty());
    // No connection before the keys and server keys are there.
    EXPECT_FALSE(c->connection()->isStarted());
    EXPECT_FALSE(c->connection()->sendSignalPacket("x"));
}

// The call model begins an announced call on its own thread, while the
// context lives on another and is declined there: the ring's timer must be
// stopped where it runs, or it fires later into the deleted context.
namespace {

// A group call ringing on a thread of its own, as the core runs it.
std::shared_ptr<GroupCallContext> ownThreadContext(QThread& own)
{
    auto* raw = new GroupCallContext(CallEndPoint(qint64(0x61)), {}, nullptr, true,
                                     [] { return std::make_shared<FakeGroupCallPlayer>(); }, CallTimeSource::system());
    raw->moveToThread(&own);
    std::shared_ptr<GroupCallContext> c(raw);
    const bool started = invokeBlockingQueued(raw, [c] {
        c->setSelf(c);
        c->setServerCallId(0x77);
        c->start();
    });
    return started ? c : nullptr;
}

// Once its stop wait after death has run out, the dead call lets go of
// itself and is freed on its own thread; only then may the thread end.
bool freedOnItsThread(std::shared_ptr<GroupCallContext> c, QThread& own)
{
    const std::weak_ptr<GroupCallContext> weak = c;
    c.reset();
    const bool freed = QTest::qWaitFor([&] { return weak.expired(); }, 2000);
    own.quit();
    own.wait();
    return freed;
}

}  // namespace

TEST(GroupCallContextTest, ACallBegunFromAnotherThreadAndDeclinedLeavesNoRingRunning)
{
    QThread own;
    own.start();
    auto c = ownThreadContext(own);
    ASSERT_TRUE(c);
    LogCapture log;
    c->begin();
    // The ring was queued to the context's thread before this call.
    bool ringing = false;
    ASSERT_TRUE(invokeBlockingQueued(c.get(), [&] { ringing = c->isRinging(); }));
    EXPECT_TRUE(ringing);
    ASSERT_TRUE(invokeBlockingQueued(c.get(), [&] { c->die(CalledPartyReturnCode::Rejected); }));
    bool stillRinging = true;
    ASSERT_TRUE(invokeBlockingQueued(c.get(), [&] { stillRinging = c->isRinging(); }));
    EXPECT_FALSE(stillRinging);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Timers cannot be stopped from another thread")).isEmpty())
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(freedOnItsThread(std::move(c), own));
}

// The ring of a call begun elsewhere comes over after the call ended there,
// loudly or silently: it starts no ring.
TEST(GroupCallContextTest, ARingThatArrivesAfterTheCallEndedStartsNoTimer)
{
    for (const bool silently : {false, true}) {
        SCOPED_TRACE(silently ? "silent death" : "death");
        QThread own;
        own.start();
        auto c = ownThreadContext(own);
        ASSERT_TRUE(c);
        ASSERT_TRUE(invokeBlockingQueued(c.get(), [&] {
            std::thread other([&] { c->begin(); });
            other.join();
            if (silently)
                c->dieSilently(CalledPartyReturnCode::Rejected);
            else
                c->die(CalledPartyReturnCode::Rejected);
        }));
        bool ringing = true;
        ASSERT_TRUE(invokeBlockingQueued(c.get(), [&] { ringing = c->isRinging(); }));
        EXPECT_FALSE(ringing);
        EXPECT_TRUE(freedOnItsThread(std::move(c), own));
    }
}
