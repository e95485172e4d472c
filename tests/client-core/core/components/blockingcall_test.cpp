#include "core/components/blockingcall.h"
#include "core/components/postfunc.h"
#include "core/utils/logging.h"
#include "runningthread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class BlockingCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        thread_ = runningThread("Worker");
        object_.moveToThread(thread_.get());
    }
    void TearDown() override { moveBackToMainThread(&object_); }

    void drain()
    {
        TestSemaphore done;
        postFunc(thread_, [&done] { done.release(); });
        done.acquire();
    }

    std::shared_ptr<SafeQThread> thread_;
    QObject object_;
};

// Tells on its own thread whether an event was posted to it.
class BlockingCallDoomedObject : public QObject
{
public:
    bool hasPostedEvents() const { return d_ptr->postedEvents > 0; }
};

}  // namespace

TEST_F(BlockingCallTest, CallThatStartsInTimeReturnsItsResult)
{
    QObject* object = &object_;
    std::atomic<QThread*> ranOn{nullptr};
    int result = 0;
    EXPECT_TRUE(invokeBlockedQueuedConnectionWithoutDeadlock(
        object,
        [&] {
            ranOn = QThread::currentThread();
            return 42;
        },
        &result, 30000));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(ranOn.load(), thread_.get());

    // Without a result place.
    std::atomic<int> calls{0};
    EXPECT_TRUE(invokeBlockedQueuedConnectionWithoutDeadlock(object, [&] { ++calls; }, 30000));
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(BlockingCallTest, CallStartingLateButWithinTheTimeOutRunsToItsEnd)
{
    BusyGate gate;
    gate.holdThreadBusy(thread_.get());
    std::thread releaser([&gate] {
        QThread::msleep(30);
        gate.release();
    });
    QObject* object = &object_;
    QString result;
    EXPECT_TRUE(invokeBlockedQueuedConnectionWithoutDeadlock(
        object, [] { return QStringLiteral("late"); }, &result, 30000));
    EXPECT_EQ(result, QStringLiteral("late"));
    releaser.join();
}

TEST_F(BlockingCallTest, BusyThreadPastTheTimeOutNeverRunsTheCall)
{
    BusyGate gate;
    gate.holdThreadBusy(thread_.get());

    std::atomic<bool> ran{false};
    int result = -1;
    testing::internal::CaptureStderr();
    QObject* object = &object_;
    const bool started = invokeBlockedQueuedConnectionWithoutDeadlock(
        object,
        [&] {
            ran = true;
            return 7;
        },
        &result, 50);
    const std::string out = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(started);
    EXPECT_EQ(result, -1);
    EXPECT_NE(out.find("]: Possible deadlock found for QObject\n"), std::string::npos) << out;

    // Even once the thread is free the cancelled call stays unrun.
    gate.release();
    drain();
    EXPECT_FALSE(ran.load());
}

TEST_F(BlockingCallTest, ReportNamesTheTypeTheObjectWasPassedAs)
{
    QThread typed;  // any QObject subclass, living on the busy worker
    typed.moveToThread(thread_.get());
    BusyGate gate;
    gate.holdThreadBusy(thread_.get());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(invokeBlockedQueuedConnectionWithoutDeadlock(&typed, [] {}, 20));
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("]: Possible deadlock found for QThread\n"), std::string::npos) << out;
    gate.release();
    drain();
    moveBackToMainThread(&typed);
}

TEST(BlockingCallNotRunningTest, ThreadThatIsNotRunningFailsWithoutQueuing)
{
    SafeQThread stopped("Stopped");
    QObject object;
    object.moveToThread(&stopped);
    std::atomic<bool> ran{false};
    testing::internal::CaptureStderr();
    QObject* passed = &object;
    EXPECT_FALSE(invokeBlockedQueuedConnectionWithoutDeadlock(passed, [&] { ran = true; }, 30000));
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("]: thread is not running\n"), std::string::npos) << out;

    // Nothing was queued: starting the thread later runs nothing.
    stopped.start();
    TestSemaphore done;
    postFunc(&stopped, [&done] { done.release(); });
    done.acquire();
    stopped.quit();
    stopped.wait();
    EXPECT_FALSE(ran.load());
}

TEST_F(BlockingCallTest, ObjectDestroyedBeforeTheCallStartsEndsTheWaitAtOnce)
{
    auto* doomed = new BlockingCallDoomedObject;
    doomed->moveToThread(thread_.get());
    // The object goes on its thread only once the call is queued for it, so
    // the call never starts and the caller never sees a destroyed object.
    postFunc(thread_, [doomed] {
        QDeadlineTimer limit(60000);
        while (!doomed->hasPostedEvents() && !limit.hasExpired())
            QThread::yieldCurrentThread();
        delete doomed;
    });

    std::atomic<bool> ran{false};
    testing::internal::CaptureStderr();
    QObject* passed = doomed;
    // A long time-out: the discarded call must release the caller, not the clock.
    EXPECT_FALSE(invokeBlockedQueuedConnectionWithoutDeadlock(passed, [&] { ran = true; }, 60000));
    const std::string out = testing::internal::GetCapturedStderr();
    drain();
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(out.find("Possible deadlock"), std::string::npos) << out;
}

TEST_F(BlockingCallTest, StartedOrCancelledIsDecidedOnce)
{
    // Tight time-outs against a thread that frees up at random moments: each
    // call either reports true and ran once, or reports false and never runs.
    setLogStreamVerbosity(-1);  // the deadlock reports are expected here
    QObject* object = &object_;
    std::vector<std::unique_ptr<std::atomic<int>>> runs;
    std::vector<bool> results;
    for (int i = 0; i < 200; ++i) {
        BusyGate gate;
        gate.holdThreadBusy(thread_.get());
        std::thread releaser([&gate, i] {
            QThread::usleep(static_cast<unsigned long>((i % 7) * 150));
            gate.release();
        });
        runs.push_back(std::make_unique<std::atomic<int>>(0));
        std::atomic<int>* counter = runs.back().get();
        results.push_back(invokeBlockedQueuedConnectionWithoutDeadlock(object, [counter] { ++*counter; }, i % 3));
        releaser.join();
        drain();  // the gate must outlive the blocker that waits on it
    }
    setLogStreamVerbosity(0);
    int succeeded = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i]->load(), results[i] ? 1 : 0) << "call " << i;
        succeeded += results[i] ? 1 : 0;
    }
    // A time-out of 0 against a busy thread cannot start.
    EXPECT_LT(succeeded, 200);
}
