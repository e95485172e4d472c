#include "core/components/postfunc.h"

#include "core/components/corethreadpool.h"
#include "core/components/postfuncevent.h"
#include "core/components/safeqthread.h"
#include "core/utils/dcheckmessage.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace {

void postEventFor(QObject* receiver, std::function<void()> func, const QByteArray& name,
                  std::function<void()> onDropped)
{
    DCHECK(receiver) << "postFunc without a receiver";
    QObject* target = receiver;
    if (receiver && !receiver->thread())
        target = QCoreApplication::instance();
    if (!target) {
        if (onDropped)
            onDropped();
        return;
    }
    QCoreApplication::postEvent(target,
                                new PostFuncEvent(receiver, target, std::move(func), name, std::move(onDropped)),
                                Qt::NormalEventPriority);
}

// Shared by the waiting caller and the posted wrapper, which may outlive it
// inside a discarded event.
struct WaitState
{
    std::atomic<bool> finished{false};
    std::atomic<bool> ran{false};
    // Wakes a pumping caller the moment the call is done.
    std::mutex mutex;
    std::condition_variable done;

    void finish(bool didRun)
    {
        ran.store(didRun);
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished.store(true);
        }
        done.notify_all();
    }
};

bool pumpingWait(QThread* caller, QObject* receiver, std::function<void()> func, const QByteArray& name)
{
    auto state = std::make_shared<WaitState>();
    postEventFor(
        receiver,
        [state, func = std::move(func)] {
            func();
            state->finish(true);
        },
        name, [state] { state->finish(false); });

    // The caller's own events go on while it waits; between them it sleeps
    // until the call is done, for at most half a millisecond, so that a call
    // answers at once (a file read in chunks makes thousands of them).
    const auto sleepUntilDone = [&state] {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->done.wait_for(lock, std::chrono::microseconds(500), [&state] { return state->finished.load(); });
    };
    // The first sleep comes before any of the caller's events: a call done
    // within it (a state read on an idle thread) returns before them, since
    // one of them may hold the caller far longer than the call (a window's
    // first expose waits until its first frame is drawn), and what the
    // caller does with the answer would wait behind it.
    sleepUntilDone();
    QAbstractEventDispatcher* dispatcher = caller->eventDispatcher();
    while (!state->finished.load()) {
        if (dispatcher->processEvents(QEventLoop::AllEvents))
            continue;
        sleepUntilDone();
    }
    return state->ran.load();
}

bool blockingWait(QThread* receiverThread, QObject* receiver, std::function<void()> func, const QByteArray& name)
{
    ThreadSyncObject& sync = threadSyncObject(receiverThread);
    auto state = std::make_shared<WaitState>();
    postEventFor(
        receiver,
        [state, &sync, func = std::move(func)] {
            std::lock_guard<std::mutex> lock(sync.mutex);
            func();
            sync.condition.notify_one();
            state->ran.store(true);
            state->finished.store(true);
        },
        name,
        [state, &sync] {
            // May run on a thread that holds the entry's mutex already (inside
            // another posted function), so it does not lock it; the waiter
            // looks at the flag every 10 ms anyway.
            state->finished.store(true);
            sync.condition.notify_all();
        });

    std::unique_lock<std::mutex> lock(sync.mutex);
    while (!state->finished.load())
        sync.condition.wait_for(lock, std::chrono::milliseconds(10));
    return state->ran.load();
}

}  // namespace

ThreadSyncObject& threadSyncObject(QThread* thread)
{
    // Never destroyed: entries are used until the very end of the process.
    static auto* lock = new std::shared_mutex;
    static auto* table = new std::map<QThread*, std::unique_ptr<ThreadSyncObject>>;

    DCHECK(thread) << "";
    {
        std::shared_lock<std::shared_mutex> reader(*lock);
        auto found = table->find(thread);
        if (found != table->end())
            return *found->second;
    }
    std::unique_lock<std::shared_mutex> writer(*lock);
    auto& entry = (*table)[thread];
    if (!entry)
        entry = std::make_unique<ThreadSyncObject>();
    return *entry;
}

void postFunc(QObject* receiver, std::function<void()> func, const QByteArray& name)
{
    postEventFor(receiver, std::move(func), name, {});
}

void postFunc(const SafeQThread* thread, std::function<void()> func, const QByteArray& name)
{
    DCHECK(thread) << "postFunc without a thread";
    if (thread)
        postEventFor(thread->contextObject(), std::move(func), name, {});
}

void postFunc(const std::shared_ptr<SafeQThread>& thread, std::function<void()> func, const QByteArray& name)
{
    postFunc(thread.get(), std::move(func), name);
}

void postFuncIfAlive(const QPointer<QObject>& receiver, std::function<void()> func)
{
    if (QObject* object = receiver.data())
        postEventFor(object, std::move(func), {}, {});
}

std::shared_ptr<ReceiverLifetime> ReceiverLifetime::of(QObject* receiver)
{
    if (!receiver)
        return {};
    // Never destroyed, like the thread table: receivers die until the end.
    static auto* lock = new std::mutex;
    static auto* table = new std::unordered_map<QObject*, std::shared_ptr<ReceiverLifetime>>;

    std::lock_guard<std::mutex> guard(*lock);
    auto& entry = (*table)[receiver];
    if (!entry) {
        entry = std::make_shared<ReceiverLifetime>(receiver);
        std::weak_ptr<ReceiverLifetime> weak = entry;
        // Runs on the destroying thread before the object's memory goes; the
        // entry leaves the table so that a new object at the same address
        // gets a lifetime of its own.
        QObject::connect(
            receiver, &QObject::destroyed, receiver,
            [weak, receiver] {
                const std::shared_ptr<ReceiverLifetime> lifetime = weak.lock();
                if (lifetime)
                    lifetime->end();
                std::lock_guard<std::mutex> erase(*lock);
                auto found = table->find(receiver);
                if (found != table->end() && found->second == lifetime)
                    table->erase(found);
            },
            Qt::DirectConnection);
    }
    return entry;
}

bool ReceiverLifetime::post(std::function<void()> func)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (!alive_)
        return false;
    // An event posted now is either delivered or removed with the receiver's
    // posted events when it is destroyed.
    postEventFor(object_, std::move(func), {}, {});
    return true;
}

void ReceiverLifetime::end()
{
    std::lock_guard<std::mutex> guard(mutex_);
    alive_ = false;
}

void postFuncWithDrop(QObject* receiver, std::function<void()> func, std::function<void()> onDropped)
{
    postEventFor(receiver, std::move(func), {}, std::move(onDropped));
}

bool postFuncAndWait(QObject* receiver, std::function<void()> func, const QByteArray& name)
{
    DCHECK(receiver) << "postFuncAndWait without a receiver";
    if (!receiver)
        return false;

    QThread* caller = QThread::currentThread();
    QThread* target = receiver->thread();
    if (!target || !target->isRunning() || target == caller) {
        func();
        return true;
    }

    if (caller && caller->isRunning() && caller->eventDispatcher()
        && threadIdOf(caller) != CoreThreadPool::CoreExecutionThread)
        return pumpingWait(caller, receiver, std::move(func), name);

    if (!caller && QCoreApplication::instance() && target == QCoreApplication::instance()->thread()) {
        DCHECK(false) << "It is unsafe to run mutexes here";
        return false;
    }

    return blockingWait(target, receiver, std::move(func), name);
}
