/*
 * Checks that the pool hands out one running, named thread per identity and lets go of its threads
 * without deadlock or early destruction. Weak references show when a thread object is really gone,
 * which matters most when the release is made on the very thread being released. Other tests cover
 * a thread still held when the pool dies and several callers asking for the same identity at once.
 */
#include "core/components/blockingcall.h"
#include "core/components/corethread.h"
#include "core/components/corethreadpool.h"
#include "core/components/postfunc.h"
#include "core/utils/logging.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>

#include <memory>

namespace {

// The last reference of a thread released from inside itself goes once the
// thread has finished.
bool expiresSoon(const std::weak_ptr<CoreThread>& weak)
{
    QElapsedTimer timer;
    timer.start();
    // Waiting with qWait keeps this thread's events running, so cleanup that depends on them can
    // proceed. The limit of 10 seconds turns a leaked thread into a failure instead of a hang.
    while (!weak.expired() && timer.elapsed() < 10000)
        QTest::qWait(5);
    return weak.expired();
}

}  // namespace

TEST(CoreThreadPoolTest, SameIdentityGivesOneRunningNamedThread)
{
    CoreThreadPool pool;
    auto first = pool.getThread(CoreThreadPool::CoreExecutionThread);
    auto second = pool.getThread(CoreThreadPool::CoreExecutionThread);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->isRunning());
    EXPECT_EQ(first->objectName(), QStringLiteral("CoreExecutionThread"));
    EXPECT_EQ(first->name(), QByteArray("CoreExecutionThread"));
    EXPECT_EQ(first->threadId(), CoreThreadPool::CoreExecutionThread);
    EXPECT_EQ(first->pool(), &pool);
    // The thread object and its context object both live in the thread.
    EXPECT_EQ(first->thread(), first.get());
    EXPECT_EQ(first->contextObject()->thread(), first.get());
}

TEST(CoreThreadPoolTest, ThreadNamesAreEnumeratorNames)
{
    const struct { CoreThreadPool::ThreadId id; const char* name; } rows[] = {
        {CoreThreadPool::MessageServiceClientThread, "MessageServiceClientThread"},
        {CoreThreadPool::NetworkThread, "NetworkThread"},
        {CoreThreadPool::UserThread3, "UserThread3"},
        {CoreThreadPool::UserThread9, "UserThread9"},
    };
    CoreThreadPool pool;
    for (const auto& row : rows) {
        auto thread = pool.getThread(row.id);
        ASSERT_TRUE(thread) << row.name;
        EXPECT_EQ(thread->objectName(), QString::fromLatin1(row.name));
        EXPECT_EQ(threadIdOf(thread.get()), row.id);
    }
    // The user threads are numbered without gaps: 257 for the first plus 8 gives 265 for the
    // ninth.
    EXPECT_EQ(static_cast<int>(CoreThreadPool::UserThread1), 257);
    EXPECT_EQ(static_cast<int>(CoreThreadPool::UserThread9), 265);
}

TEST(CoreThreadPoolTest, ThreadIdOfAnythingElseIsNonCore)
{
    QThread plain;
    QObject object;
    SafeQThread safe("SafeOne");
    EXPECT_EQ(threadIdOf(&plain), CoreThreadPool::NonCoreThread);
    EXPECT_EQ(threadIdOf(&object), CoreThreadPool::NonCoreThread);
    EXPECT_EQ(threadIdOf(&safe), CoreThreadPool::NonCoreThread);
    EXPECT_EQ(threadIdOf(nullptr), CoreThreadPool::NonCoreThread);
}

TEST(CoreThreadPoolTest, DestroyingThePoolReportsAThreadStillHeld)
{
    setLogStreamVerbosity(2);
    // Declared outside the block so that it outlives the pool; the other thread's reference is
    // dropped inside it and must not be reported.
    std::shared_ptr<CoreThread> held;
    testing::internal::CaptureStderr();
    {
        CoreThreadPool pool;
        held = pool.getThread(CoreThreadPool::ServerConnectionThread);
        auto other = pool.getThread(CoreThreadPool::CryptoServiceThread);
        ASSERT_TRUE(held);
        ASSERT_TRUE(other);
        other.reset();
    }
    const std::string out = testing::internal::GetCapturedStderr();
    // The count of 2 is the pool's own reference plus the one held here.
    EXPECT_NE(out.find("]: Thread \"ServerConnectionThread\" is used by someone, use_count: 2\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("CryptoServiceThread"), std::string::npos) << out;
    ASSERT_TRUE(held);
    // Being held keeps the object alive, not the thread running: it has finished by the time the
    // pool is gone.
    EXPECT_TRUE(held->isFinished());
    setLogStreamVerbosity(0);
}

TEST(CoreThreadPoolTest, ReleaseFromInsideAPoolThreadDoesNotWaitForIt)
{
    auto pool = std::make_unique<CoreThreadPool>();
    auto thread = pool->getThread(CoreThreadPool::CoreExecutionThread);
    ASSERT_TRUE(thread);
    std::weak_ptr<CoreThread> weak = thread;
    thread.reset();
    bool done = false;
    // The temporary from lock() lives until the whole call has returned, so the caller also holds
    // the thread during the release. A release that waited for the thread to finish would be
    // waiting for itself, and the call would not come back.
    EXPECT_TRUE(invokeBlockedQueuedConnectionWithoutDeadlock(
        weak.lock()->contextObject(), [&] { pool->releaseThreads(); done = true; }, 30000));
    EXPECT_TRUE(done);
    // The thread was asked to quit; once it has, nobody holds it any more.
    EXPECT_TRUE(expiresSoon(weak));
}

TEST(CoreThreadPoolTest, ReleaseFromInsideAPoolThreadHeldOnlyByThePoolDoesNotDestroyItRunning)
{
    auto pool = std::make_unique<CoreThreadPool>();
    std::weak_ptr<CoreThread> weak;
    QObject* context = nullptr;
    {
        // The block drops the test's reference. The raw context pointer stays usable because the
        // pool still holds the thread.
        auto thread = pool->getThread(CoreThreadPool::UserThread2);
        ASSERT_TRUE(thread);
        weak = thread;
        context = thread->contextObject();
    }
    // The pool holds the only reference: dropping it on the thread itself
    // must not destroy a running thread object.
    std::atomic<bool> released{false};
    // Posted rather than called blockingly, so that no reference is held by a waiting caller as in
    // the previous test. The pool and the flag must stay alive until the posted function has run,
    // which the wait below provides for.
    postFunc(context, [&] {
        pool->releaseThreads();
        released = true;
    });
    EXPECT_TRUE(expiresSoon(weak));
    EXPECT_TRUE(released);
}

TEST(CoreThreadPoolTest, ConcurrentRequestsCreateOneThread)
{
    CoreThreadPool pool;
    std::shared_ptr<CoreThread> results[4];
    QThread* workers[4];
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value because the loop goes on changing it. Each worker writes
        // its own slot, and the slots are read after all workers have been waited for, so they
        // need no lock.
        workers[i] = QThread::create([&pool, &results, i] { results[i] = pool.getThread(CoreThreadPool::UIInterchangeThread); });
        workers[i]->start();
    }
    for (QThread* worker : workers) {
        worker->wait();
        delete worker;
    }
    for (const auto& r : results) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r, results[0]);
    }
}
