#include "core/controllers/state.h"
#include "core/controllers/statedispatcher.h"

#include <gtest/gtest.h>


TEST(StateDispatcherTest, FrontBitsChangeOnlyOnRealChanges)
{
    CoreApi::StateDispatcher dispatcher(nullptr);
    QList<std::shared_ptr<CoreApi::State>> snapshots;
    QObject::connect(&dispatcher, &CoreApi::StateDispatcher::callbackStateChanged,
                     [&](std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state) {
                         snapshots.append(std::static_pointer_cast<CoreApi::State>(state));
                     });
    auto initial = std::static_pointer_cast<CoreApi::State>(dispatcher.currentState());
    EXPECT_EQ(initial->bits(), 0x20000u);
    EXPECT_TRUE(initial->describeChange().isEmpty());

    EXPECT_TRUE(dispatcher.setConnectingToFrontendState(true));
    EXPECT_FALSE(dispatcher.setConnectingToFrontendState(true));
    EXPECT_TRUE(dispatcher.setOnlineState(true));
    EXPECT_FALSE(dispatcher.setOnlineState(true));
    EXPECT_TRUE(dispatcher.setOnlineState(false));
    ASSERT_EQ(snapshots.size(), 3);
    EXPECT_EQ(snapshots[0]->describeChange(), QStringLiteral("#CORE_STATE_CHANGED ConnectingToFrontend true"));
    // Online set and ConnectingToFrontend cleared in one step; bit 0 is named.
    EXPECT_TRUE(snapshots[1]->isOnlineState());
    EXPECT_FALSE(snapshots[1]->isConnectingToFrontendState());
    EXPECT_EQ(snapshots[1]->describeChange(), QStringLiteral("#CORE_STATE_CHANGED ConnectingToFrontend false"));
    EXPECT_EQ(snapshots[2]->describeChange(), QStringLiteral("#CORE_STATE_CHANGED Online false"));
    EXPECT_EQ(snapshots[2]->bits(), 0x20000u);
}
