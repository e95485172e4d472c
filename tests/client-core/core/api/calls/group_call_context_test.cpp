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
#include <QThread>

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
TEST(GroupCallContextTest, ACallBegunFromAnotherThreadAndDeclinedLeavesNoRingRunning)
{
    QThread own;
    own.start();
    auto* raw = new GroupCallContext(CallEndPoint(qint64(0x61)), {}, nullptr, true,
                                     [] { return std::make_shared<FakeGroupCallPlayer>(); }, CallTimeSource::system());
    raw->moveToThread(&own);
    std::shared_ptr<GroupCallContext> c(raw, [](GroupCallContext* p) { delete p; });
    ASSERT_TRUE(invokeBlockingQueued(raw, [c] {
        c->setSelf(c);
        c->setServerCallId(0x77);
        c->start();
    }));
    LogCapture log;
    c->begin();
    bool ringing = false;
    for (int i = 0; i < 200 && !ringing; ++i)
        ASSERT_TRUE(invokeBlockingQueued(raw, [&] { ringing = c->isRinging(); }));
    EXPECT_TRUE(ringing);
    ASSERT_TRUE(invokeBlockingQueued(raw, [c] { c->die(CalledPartyReturnCode::Rejected); }));
    bool stillRinging = true;
    ASSERT_TRUE(invokeBlockingQueued(raw, [&] { stillRinging = c->isRinging(); }));
    EXPECT_FALSE(stillRinging);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Timers cannot be stopped from another thread")).isEmpty())
        << log.lines().join(QLatin1Char('\n')).toStdString();
    own.quit();
    own.wait();
}
