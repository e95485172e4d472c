#include "core/utils/blockingqueuedcall.h"

#include <gtest/gtest.h>

#include <QThread>

#include <string>

namespace {

// Plain data handed back and forth: under ThreadSanitizer every access here
// is reported unless both hand-overs are announced.
TEST(BlockingQueuedCallTest, RunsOnTheObjectsThreadAndHandsPlainDataBothWays)
{
    QThread thread;
    thread.start();
    QObject anchor;
    anchor.moveToThread(&thread);

    std::string text = "sent";
    QThread* ranOn = nullptr;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(invokeBlockingQueued(&anchor, [&]() {
            ranOn = QThread::currentThread();
            text += " back";
        }));
        EXPECT_EQ(ranOn, &thread);
        text += " again";
    }
    EXPECT_EQ(text, "sent back again back again back again");
    thread.quit();
    thread.wait();
}

}  // namespace
