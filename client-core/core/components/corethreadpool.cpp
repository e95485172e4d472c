/*
 * Creates threads on first request, hands out shared references to them and stops them together.
 * getThread() fills threads_ and startOrder_ under mutex_, and releaseThreads() empties both under
 * the same mutex. Callers must give their references back before the release, which expects the
 * pool to hold the last one.
 */
#include "core/components/corethreadpool.h"

#include "core/components/corethread.h"
#include "core/utils/dcheckmessage.h"

#include <QEventLoop>
#include <QMetaEnum>
#include <QTimer>

#include <thread>

CoreThreadPool::CoreThreadPool() = default;

CoreThreadPool::~CoreThreadPool() { releaseThreads(); }

QByteArray CoreThreadPool::threadName(ThreadId id)
{
    // valueToKey() gives null for a value without an enum key, so such an id gets an empty name.
    return QByteArray(QMetaEnum::fromType<ThreadId>().valueToKey(id));
}

QList<CoreThreadPool::ThreadId> CoreThreadPool::startedThreads()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return startOrder_;
}

std::shared_ptr<CoreThread> CoreThreadPool::getThread(ThreadId id)
{
    std::lock_guard<std::mutex> lock(mutex_);

    auto found = threads_.constFind(id);
    if (found != threads_.constEnd() && found.value())
        return found.value();

    auto thread = std::make_shared<CoreThread>(id, this);
    thread->moveToThread(thread.get());

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // The signal is emitted on the new thread, perhaps before exec() below; queued, the quit waits
    // in this thread's event queue until the loop runs, where a direct quit would be lost.
    QObject::connect(thread.get(), &QThread::started, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);

    thread->start(QThread::NormalPriority);
    timer.start(startTimeoutMs_);
    loop.exec();

    if (thread->isRunning()) {
        threads_.insert(id, thread);
        startOrder_.append(id);
        return thread;
    }

    DCHECK(false) << "Unable to start thread...";
    return {};
}

void CoreThreadPool::releaseThreads()
{
    std::lock_guard<std::mutex> lock(mutex_);

    // Each thread is told to quit before the first wait, so they wind down side by side rather
    // than one after another.
    for (const auto& thread : qAsConst(threads_)) {
        if (thread)
            thread->quit();
    }
    for (const auto& thread : qAsConst(threads_)) {
        if (thread && thread.get() != QThread::currentThread())
            thread->wait();
    }
    // Counted before `own` below takes a second reference, which would raise its thread's count to
    // 2.
    for (auto it = threads_.constBegin(); it != threads_.constEnd(); ++it) {
        const long useCount = it.value().use_count();
        if (useCount != 1) {
            DCHECK(false) << QStringLiteral("Thread \"%1\" is used by someone, use_count: %2")
                                 .arg(QString::fromLatin1(threadName(static_cast<ThreadId>(it.key()))))
                                 .arg(useCount);
        }
    }
    // A running thread object must not be destroyed, and the thread running
    // this code has only been asked to quit: its last reference is dropped
    // elsewhere once it has finished.
    std::shared_ptr<CoreThread> own;
    for (const auto& thread : qAsConst(threads_)) {
        if (thread && thread.get() == QThread::currentThread())
            own = thread;
    }
    threads_.clear();
    startOrder_.clear();
    if (own)
        std::thread([own = std::move(own)] { own->wait(); }).detach();
}

CoreThreadPool::ThreadId threadIdOf(const QObject* threadOrObject)
{
    if (auto* thread = qobject_cast<const CoreThread*>(threadOrObject))
        return thread->threadId();
    return CoreThreadPool::NonCoreThread;
}
