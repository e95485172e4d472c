#include "core/api/calls/group_call_context.h"

#include "core/api/calls/group_call_connection.h"
#include "support/calltestwaiting.h"
#include "support/fakegroupcallplayer.h"
#include "support/manualcallclock.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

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
