#pragma once

#include "core/components/safeqthread.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// A counting semaphore on std primitives, which ThreadSanitizer can follow
// (Qt's own are built without it).
class TestSemaphore
{
public:
    void release(int n = 1)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ += n;
        condition_.notify_all();
    }
    void acquire(int n = 1)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [&] { return count_ >= n; });
        count_ -= n;
    }
    bool tryAcquire(int n, int ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!condition_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return count_ >= n; }))
            return false;
        count_ -= n;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    int count_ = 0;
};

// A started SafeQThread for tests, stopped when the test lets go of it.
inline std::shared_ptr<SafeQThread> runningThread(const QByteArray& name)
{
    auto thread = std::make_shared<SafeQThread>(name);
    thread->start();
    while (!thread->isRunning())
        QThread::yieldCurrentThread();
    return thread;
}

// Keeps a thread busy until released, so events queue up behind it.
class BusyGate
{
public:
    void holdThreadBusy(SafeQThread* thread);
    void release() { gate_.release(); }
    void waitUntilBusy() { busy_.acquire(); }

private:
    TestSemaphore gate_;
    TestSemaphore busy_;
};

// Brings an object back to the main thread (only its own thread may move it),
// so the test can destroy it there.
void moveBackToMainThread(QObject* object);
