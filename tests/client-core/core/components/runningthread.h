#pragma once

#include "core/components/safeqthread.h"

#include <QObject>
#include <QSemaphore>

#include <memory>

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
    QSemaphore gate_;
    QSemaphore busy_;
};

// Brings an object back to the main thread (only its own thread may move it),
// so the test can destroy it there.
void moveBackToMainThread(QObject* object);
