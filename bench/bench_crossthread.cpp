// Round-trip cost of the core's cross-thread calls from the main thread to a
// worker thread and back, beside Qt's own blocking queued invocation measured
// in the same run.
#include "core/components/blockingcall.h"
#include "core/components/delegate.h"
#include "core/components/postfunc.h"
#include "core/components/safeqthread.h"

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QSemaphore>

#include <memory>

namespace {

// A running thread together with an object that lives on it: postFunc takes the thread, while the
// calls that need a receiver take the object. Both are set up and torn down from the main thread.
struct Worker
{
    Worker()
        : thread(std::make_shared<SafeQThread>("BenchWorker"))
    {
        thread->start();
        object.moveToThread(thread.get());
    }
    ~Worker()
    {
        // The object goes back to the main thread before its own thread ends. moveToThread can
        // only push an object away from the thread it lives on, so the move runs on the worker,
        // and it is waited for because quit() would otherwise race with it.
        QThread* main = QCoreApplication::instance()->thread();
        QObject* moved = &object;
        postFuncAndWait(moved, [moved, main] { moved->moveToThread(main); });
        thread->quit();
        thread->wait();
    }
    std::shared_ptr<SafeQThread> thread;
    QObject object;
};

std::unique_ptr<Worker> g_worker;

Worker& worker()
{
    if (!g_worker)
        g_worker = std::make_unique<Worker>();
    return *g_worker;
}

void BM_PostFuncRoundTrip(benchmark::State& state)
{
    QSemaphore done;
    for (auto _ : state) {
        postFunc(worker().thread, [&done] { done.release(); });
        done.acquire();
    }
}
BENCHMARK(BM_PostFuncRoundTrip);

void BM_DelegateReply(benchmark::State& state)
{
    QObject receiver;
    int replies = 0;
    Delegate<void(int)> reply(&receiver, [&replies](int) { ++replies; });
    for (auto _ : state) {
        // The reply comes back through this thread's event loop, so the wait has to process
        // events; blocking on a semaphore here would hold up the very delivery it waits for.
        const int expected = replies + 1;
        postFunc(worker().thread, [reply] { reply(1); });
        while (replies < expected)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
BENCHMARK(BM_DelegateReply);

void BM_BlockingCall(benchmark::State& state)
{
    QObject* object = &worker().object;
    int result = 0;
    for (auto _ : state) {
        invokeBlockedQueuedConnectionWithoutDeadlock(object, [] { return 1; }, &result, 30000);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_BlockingCall);

void BM_QtBlockingQueuedConnection(benchmark::State& state)
{
    QObject* object = &worker().object;
    int result = 0;
    for (auto _ : state) {
        QMetaObject::invokeMethod(object, [] { return 1; }, Qt::BlockingQueuedConnection, &result);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_QtBlockingQueuedConnection);


}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The worker goes while the application still exists, since its destructor asks
    // QCoreApplication for the main thread. Left to static destruction, it would run after app is
    // gone.
    g_worker.reset();
    for (const char* name : {"BM_PostFuncRoundTrip", "BM_DelegateReply", "BM_BlockingCall"})
        reporter.printRatio(name, "BM_QtBlockingQueuedConnection");
    benchmark::Shutdown();
    return 0;
}
