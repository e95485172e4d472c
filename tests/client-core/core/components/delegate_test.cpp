/*
 * Checks how a delegate carries a result from its producer to a callback: posted to the thread of
 * a receiver object, or run at once on the calling thread. A worker plays the producer, and the
 * test runs its own event loop by hand, so a result can be observed between posting and delivery.
 * The remaining tests cover receivers that die at different moments, empty delegates, and what
 * calling, releasing and copying do to the stored callback.
 */
#include "core/components/delegate.h"
#include "runningthread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using ResultDelegate = Delegate<void(int, const QString&)>;

struct Received
{
    int calls = 0;
    int code = 0;
    QString text;
    QThread* thread = nullptr;
};

// The callback keeps a reference, so the record must outlive every delivery that may still be
// pending.
ResultDelegate::Callback recorder(Received& received)
{
    return [&received](int code, const QString& text) {
        ++received.calls;
        received.code = code;
        received.text = text;
        received.thread = QThread::currentThread();
    };
}

// Calls the delegate on a worker thread, as a result producer would.
void callFrom(SafeQThread* thread, ResultDelegate delegate, int code, const QString& text)
{
    // Capturing by reference works because this frame stays until the worker has released the
    // semaphore. On return the delegate has been called, but in post mode the callback may not
    // have run yet.
    TestSemaphore done;
    postFunc(thread, [&] {
        delegate(code, text);
        done.release();
    });
    done.acquire();
}

}  // namespace

TEST(DelegateTest, PostModeRunsOnTheReceiversThreadWithCopiedArguments)
{
    auto worker = runningThread("Worker");
    QObject receiver;
    Received received;
    ResultDelegate delegate(&receiver, recorder(received));
    EXPECT_EQ(delegate.dispatchMode(), ResultDelegate::Post);
    EXPECT_FALSE(delegate.isDirect());

    callFrom(worker.get(), delegate, 3, QStringLiteral("done"));
    // The caller's arguments are gone by the time the event is processed below, so the text can
    // arrive intact only if the delegate copied it.
    EXPECT_EQ(received.calls, 0);  // not yet delivered
    QCoreApplication::processEvents();
    EXPECT_EQ(received.calls, 1);
    EXPECT_EQ(received.code, 3);
    EXPECT_EQ(received.text, QStringLiteral("done"));
    EXPECT_EQ(received.thread, QThread::currentThread());
}

TEST(DelegateTest, ReceiverGoneDropsTheResult)
{
    auto worker = runningThread("Worker");
    Received received;

    // Gone before the result is produced.
    auto* early = new QObject;
    ResultDelegate beforeCall(early, recorder(received));
    delete early;
    // The delegate has to notice by itself that its receiver is gone, as there is no object left
    // to post to.
    callFrom(worker.get(), beforeCall, 1, QString());

    // Gone after posting, before delivery.
    auto* late = new QObject;
    ResultDelegate afterPost(late, recorder(received));
    callFrom(worker.get(), afterPost, 2, QString());
    // The result is already queued here; Qt discards the events still posted to an object when it
    // is destroyed.
    delete late;

    QCoreApplication::processEvents();
    EXPECT_EQ(received.calls, 0);
}

// A producer answering on its own thread while the receiver's thread destroys
// the receiver: each answer is delivered or dropped, never posted to an object
// on its way out (an AddressSanitizer build reports such a post).
TEST(DelegateTest, AnswersRacingTheReceiversDestructionAreDeliveredOrDropped)
{
    constexpr int kRounds = 300;
    constexpr int kAnswers = 50;
    std::atomic<int> delivered{0};
    int posted = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto* receiver = new QObject;
        ResultDelegate delegate(receiver, [&](int, const QString&) { ++delivered; });
        std::atomic<bool> started{false};
        std::thread producer([&] {
            started = true;
            for (int i = 0; i < kAnswers; ++i)
                delegate(i, QString());
        });
        // Waiting for the producer to be under way makes its answers overlap with the deletion. In
        // odd rounds some answers may be delivered first; in even rounds the receiver goes at
        // once.
        while (!started.load())
            std::this_thread::yield();
        if (round % 2)
            QCoreApplication::processEvents();
        delete receiver;
        producer.join();
        posted += kAnswers;
        QCoreApplication::processEvents();
    }
    // How many answers get through depends on timing, so only the upper limit can be checked: 300
    // rounds of 50 answers, 15000.
    EXPECT_LE(delivered.load(), posted);
}

TEST(DelegateTest, DirectAndInPlaceRunOnTheCallingThread)
{
    auto worker = runningThread("Worker");
    QObject receiver;
    Received direct;
    Received inPlace;
    callFrom(worker.get(), ResultDelegate::direct(recorder(direct)), 5, QStringLiteral("d"));
    callFrom(worker.get(), ResultDelegate::inPlace(&receiver, recorder(inPlace)), 6, QStringLiteral("i"));
    // Both counts are checked without processing events, so neither call can have gone through
    // this thread's queue.
    EXPECT_EQ(direct.calls, 1);
    EXPECT_EQ(direct.thread, worker.get());
    EXPECT_EQ(inPlace.calls, 1);
    EXPECT_EQ(inPlace.code, 6);
    EXPECT_EQ(inPlace.thread, worker.get());
}

TEST(DelegateTest, EmptyDelegateDoesNothing)
{
    ResultDelegate empty;
    EXPECT_TRUE(empty.isEmpty());
    empty(1, QString());
    empty.callAndRelease(1, QString());
    QCoreApplication::processEvents();
}

TEST(DelegateTest, PlainCallKeepsTheCallbackConsumingCallReleasesIt)
{
    QObject receiver;
    Received received;
    ResultDelegate delegate(&receiver, recorder(received));
    delegate(1, QStringLiteral("first"));
    delegate(2, QStringLiteral("second"));
    QCoreApplication::processEvents();
    EXPECT_EQ(received.calls, 2);

    Received once;
    ResultDelegate final(&receiver, recorder(once));
    final.callAndRelease(1, QStringLiteral("first"));
    // The delegate is empty at once, although its callback has not run: the queued call keeps what
    // it needs. The two later calls find nothing to run, so the first text remains.
    EXPECT_TRUE(final.isEmpty());
    final.callAndRelease(2, QStringLiteral("second"));
    final(3, QStringLiteral("third"));
    QCoreApplication::processEvents();
    EXPECT_EQ(once.calls, 1);
    EXPECT_EQ(once.text, QStringLiteral("first"));
}

TEST(DelegateTest, CopiesShareTheReceiverAndCallback)
{
    QObject receiver;
    Received received;
    ResultDelegate original(&receiver, recorder(received));
    ResultDelegate copy = original;
    // The result posted here must still arrive after its delegate has let go, which gives one call
    // from each copy.
    original.callAndRelease(1, QString());
    copy(2, QString());  // releasing one copy leaves the other usable
    QCoreApplication::processEvents();
    EXPECT_EQ(received.calls, 2);
}
