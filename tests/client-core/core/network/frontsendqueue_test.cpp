/*
 * Checks that the send queue keeps its order and gives no value when empty.
 */
#include "core/network/frontsendqueue.h"

#include <gtest/gtest.h>

TEST(FrontSendQueueTest, FirstInFirstOutAndRemovalByRequest)
{
    FrontSendQueue queue;
    EXPECT_FALSE(queue.takeFirst().has_value());
    queue.append({1, 0x0B0B, 1, "a"});
    queue.append({2, 0x0C04, 1, "b"});
    queue.append({1, 0x0B0B, 127, "c"});
    queue.append({3, 0x0C04, 127, "d"});
    // Both entries of request 1 go; 99 matches none, so the count is 2.
    EXPECT_EQ(queue.removeRequests({1, 99}), 2);
    ASSERT_EQ(queue.size(), 2);
    EXPECT_EQ(queue.takeFirst()->data, QByteArray("b"));
    EXPECT_EQ(queue.takeFirst()->data, QByteArray("d"));
    EXPECT_TRUE(queue.isEmpty());
}
