/*
 * Checks on which thread posted functions run, when they are dropped, and how the waiting variant
 * treats the caller's own events and its result. The tests on another thread pair a running worker
 * with a semaphore, which tells when the function ran there; those on the main thread handle its
 * events by hand. Flags written on one thread and read on another are atomic, or are read only
 * after a wait or join. Receivers left on a running worker are brought back before their
 * destructors run.
 */
#include "core/components/corethread.h"
#include "core/components/corethreadpool.h"
#include "core/components/postfunc.h"
#include "core/components/postfuncevent.h"
#include "core/utils/logging.h"
#include "runningthread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

// Lets a test check that something did not run: once this returns, the turn of every function
// posted earlier has passed. Calling it from the thread itself would hang, as acquire() would
// block the loop that has to release it.
void drainThread(SafeQThread* thread)
{
    // A posted function runs after everything posted to the thread before it.
    TestSemaphore done;
    postFunc(thread, [&done] { done.release(); });
    done.acquire();
}

}  // namespace

TEST(PostFuncTest, EventTypeIsOneBelowMaxUser)
{
    // QEvent::MaxUser is 65535, so both checks expect 65534. The literal pins the number itself,
    // the second line its relation to Qt's range.
    EXPECT_EQ(static_cast<int>(PostFuncEvent::kType), 65534);
    EXPECT_EQ(static_cast<int>(PostFuncEvent::kType), QEvent::MaxUser - 1);
}

TEST(PostFuncTest, RunsLaterOnTheReceiversThread)
{
    auto thread = runningThread("Worker");
    QObject receiver;
    receiver.moveToThread(thread.get());

    std::atomic<QThread*> ranOn{nullptr};
    TestSemaphore done;
    postFunc(&receiver, [&] {
        ranOn = QThread::currentThread();
        done.release();
    });
    done.acquire();
    EXPECT_EQ(ranOn.load(), thread.get());

    // Main-thread receiver: never inside the call, only when events are handled.
    QObject local;
    bool ran = false;
    postFunc(&local, [&] { ran = true; });
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
    // The receiver is a local that lives on the worker by now, so it must come home before the end
    // of the scope destroys it.
    moveBackToMainThread(&receiver);
}

TEST(PostFuncTest, ThreadOverloadRunsOnThatThread)
{
    auto thread = runningThread("Worker");
    std::atomic<QThread*> ranOn{nullptr};
    TestSemaphore done;
    postFunc(thread, [&] {
        ranOn = QThread::currentThread();
        done.release();
    });
    done.acquire();
    EXPECT_EQ(ranOn.load(), thread.get());
}

TEST(PostFuncTest, ReceiverDestroyedBeforeDeliveryNeverRuns)
{
    bool ranLocal = false;
    auto* local = new QObject;
    postFunc(local, [&] { ranLocal = true; });
    // No events have been handled since the post, so the function is still pending when its
    // receiver goes.
    delete local;
    QCoreApplication::processEvents();
    EXPECT_FALSE(ranLocal);

    // Destroyed on its own thread, by work queued ahead of the function.
    auto thread = runningThread("Worker");
    auto* remote = new QObject;
    remote->moveToThread(thread.get());
    BusyGate gate;
    // With the worker held inside the gate, both posts below are queued before either is handled.
    // Otherwise the worker could delete the object while this thread is still posting to it.
    gate.holdThreadBusy(thread.get());
    std::atomic<bool> ranRemote{false};
    postFunc(thread, [remote] { delete remote; });
    postFunc(remote, [&] { ranRemote = true; });
    gate.release();
    drainThread(thread.get());
    EXPECT_FALSE(ranRemote.load());
}

TEST(PostFuncTest, ReceiverWithoutThreadRunsOnTheMainThread)
{
    QObject receiver;
    // An object moved to a null thread has no event loop of its own to handle what is posted to
    // it.
    receiver.moveToThread(nullptr);
    ASSERT_EQ(receiver.thread(), nullptr);

    std::atomic<QThread*> ranOn{nullptr};
    // Posting from a third thread tells the two outcomes apart: a function run in place would
    // record the poster, not the main thread. The join makes sure the post is made before events
    // are handled.
    std::thread poster([&] { postFunc(&receiver, [&] { ranOn = QThread::currentThread(); }); });
    poster.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(ranOn.load(), QCoreApplication::instance()->thread());
}

TEST(PostFuncTest, IfAliveDropsForAGoneReceiver)
{
    QPointer<QObject> gone;
    {
        QObject temporary;
        // The QPointer turns null when the temporary is destroyed at the closing brace, so the
        // post below starts without a receiver.
        gone = &temporary;
    }
    bool ran = false;
    postFuncIfAlive(gone, [&] { ran = true; });
    QObject alive;
    bool ranAlive = false;
    postFuncIfAlive(QPointer<QObject>(&alive), [&] { ranAlive = true; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(ranAlive);
}

TEST(PostFuncTest, NamedPostLogsWhenUtilsDebugIsOn)
{
    // A message handler is a plain function pointer, so its lambda cannot capture and the lines
    // must be static. They are cleared because a repeated run in the same process would find the
    // old ones.
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& text) {
            lines.append(QString::fromUtf8(context.category) + QLatin1Char('|') + text);
        });
    QLoggingCategory::setFilterRules(QStringLiteral("c.utils.*=true"));
    QObject receiver;
    // Of the three posts only this one has both a name and the category switched on, so exactly
    // one line is expected.
    postFunc(&receiver, [] {}, "requestThing");
    postFunc(&receiver, [] {});
    QCoreApplication::processEvents();
    QLoggingCategory::setFilterRules(QStringLiteral("c.utils.*=false"));
    postFunc(&receiver, [] {}, "silent");
    QCoreApplication::processEvents();
    // The handler and the filter rules are process-wide, so both are put back before the check,
    // for the tests that follow.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(lines, QStringList{QStringLiteral("c.utils.ut|requestThing post call")});
}

TEST(PostFuncAndWaitTest, SameThreadRunsBeforeReturningWithoutPosting)
{
    QObject receiver;
    bool ran = false;
    EXPECT_TRUE(postFuncAndWait(&receiver, [&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(PostFuncAndWaitTest, GuiThreadKeepsItsTimersFiringWhileWaiting)
{
    auto thread = runningThread("Worker");
    QObject receiver;
    receiver.moveToThread(thread.get());

    // The function can only finish once three ticks of a GUI-thread timer
    // have come through.
    TestSemaphore ticks;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks.release(); });
    timer.start(1);

    std::atomic<QThread*> ranOn{nullptr};
    bool gotTicks = false;
    EXPECT_TRUE(postFuncAndWait(
        &receiver,
        [&] {
            ranOn = QThread::currentThread();
            // The limit of 10000 ms turns a wait that handles no timers into a failed check
            // instead of a hang: the worker gives up, the wait ends and gotTicks stays false.
            gotTicks = ticks.tryAcquire(3, 10000);
        },
        "waitForTicks"));
    EXPECT_TRUE(gotTicks);
    EXPECT_EQ(ranOn.load(), thread.get());
    moveBackToMainThread(&receiver);
}

TEST(PostFuncAndWaitTest, GuiThreadAnsweredAtOnceLeavesItsPendingEventsForAfterTheWait)
{
    auto thread = runningThread("Worker");
    QObject receiver;
    receiver.moveToThread(thread.get());
    QObject own;

    // An event already waiting on the GUI thread (a window's expose, say)
    // is not handled inside the wait when the call is answered at once. A
    // thread of a busy machine may answer late, so a few tries are allowed.
    bool handledAfterReturn = false;
    for (int attempt = 0; attempt < 50 && !handledAfterReturn; ++attempt) {
        bool handled = false;
        postFunc(&own, [&handled] { handled = true; });
        EXPECT_TRUE(postFuncAndWait(&receiver, [] {}, "quickCall"));
        // One attempt in which the event is still pending after the return is enough, and it ends
        // the loop.
        handledAfterReturn = !handled;
        // The pending function refers to this iteration's flag, so it has to run before the flag
        // goes out of scope.
        QCoreApplication::processEvents();
        EXPECT_TRUE(handled);
    }
    EXPECT_TRUE(handledAfterReturn);
    moveBackToMainThread(&receiver);
}

TEST(PostFuncAndWaitTest, CoreExecutionThreadProcessesNoOwnEventsWhileWaiting)
{
    CoreThreadPool pool;
    auto core = pool.getThread(CoreThreadPool::CoreExecutionThread);
    auto other = runningThread("Other");
    ASSERT_TRUE(core);
    QObject target;
    target.moveToThread(other.get());

    std::atomic<bool> markerRan{false};
    // Starts as true so that the test also fails if the waited-for function never ran.
    std::atomic<bool> markerRanDuringWait{true};
    std::atomic<bool> waitResult{false};
    TestSemaphore done;
    postFunc(core, [&] {
        // Queued behind the function now running on the core thread, the marker can run early only
        // if the wait handles that thread's events.
        postFunc(core, [&] { markerRan = true; });
        waitResult = postFuncAndWait(&target, [&] {
            // Give the core thread a chance to (wrongly) handle its marker.
            QThread::msleep(20);
            markerRanDuringWait = markerRan.load();
        });
        done.release();
    });
    done.acquire();
    // The marker is still queued when done is released. The drain lets it run before it is checked
    // and before the locals it refers to are gone.
    drainThread(core.get());
    EXPECT_TRUE(waitResult.load());
    EXPECT_FALSE(markerRanDuringWait.load());
    EXPECT_TRUE(markerRan.load());
    moveBackToMainThread(&target);
}

TEST(PostFuncAndWaitTest, ThreadWithoutEventLoopBlocksUntilTheFunctionRan)
{
    auto thread = runningThread("Worker");
    QObject receiver;
    receiver.moveToThread(thread.get());
    std::atomic<QThread*> ranOn{nullptr};
    bool result = false;
    std::thread caller([&] { result = postFuncAndWait(&receiver, [&] { ranOn = QThread::currentThread(); }); });
    caller.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(ranOn.load(), thread.get());
    moveBackToMainThread(&receiver);
}

TEST(PostFuncAndWaitTest, ReceiverThreadNotRunningRunsAtOnce)
{
    // This thread is never started, so a posted function would find no loop to run it. It is
    // declared before the receiver and therefore outlives it.
    SafeQThread stopped("Stopped");
    QObject receiver;
    receiver.moveToThread(&stopped);
    QThread* ranOn = nullptr;
    EXPECT_TRUE(postFuncAndWait(&receiver, [&] { ranOn = QThread::currentThread(); }));
    EXPECT_EQ(ranOn, QThread::currentThread());
}

// Destroys the watched object when a posted function reaches it, so the
// function's receiver is gone after the wrapper was posted and before it ran.
class DeleteOnPostedFunction : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != PostFuncEvent::kType)
            return false;
        // After the delete the filter must return true, or Qt would go on to deliver the event to
        // the destroyed object.
        delete watched;
        return true;
    }
};

// The parameter picks who waits: true for the GUI thread, false for a plain std::thread without an
// event loop.
class PostFuncAndWaitDroppedTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(PostFuncAndWaitDroppedTest, WaitEndsWithFailure)
{
    const bool fromGuiThread = GetParam();
    auto thread = runningThread("Worker");
    auto* receiver = new QObject;
    DeleteOnPostedFunction filter;
    receiver->installEventFilter(&filter);
    // Qt skips an object's event filter that lives on another thread, so the filter moves to the
    // worker as well.
    filter.moveToThread(thread.get());
    receiver->moveToThread(thread.get());

    std::atomic<bool> ran{false};
    // Starts as true, so that the false expected below can only come from the call.
    bool result = true;
    if (fromGuiThread) {
        result = postFuncAndWait(receiver, [&] { ran = true; });
    } else {
        std::thread caller([&] { result = postFuncAndWait(receiver, [&] { ran = true; }); });
        caller.join();
    }
    drainThread(thread.get());
    EXPECT_FALSE(result);
    EXPECT_FALSE(ran.load());
    // Only the filter comes back, as the receiver was deleted on the worker.
    moveBackToMainThread(&filter);
}

INSTANTIATE_TEST_SUITE_P(Waits, PostFuncAndWaitDroppedTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Pumping" : "Blocking"; });
