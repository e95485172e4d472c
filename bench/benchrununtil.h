#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs the event loop until the condition holds or the time is up, without
// the sleeps of QTest::qWaitFor between turns, which would dominate a
// loopback round trip. Whether the condition holds at the end.
inline bool benchRunUntil(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start();
    if (!done())
        loop.exec();
    return done();
}

// Wakes the main thread's event loop from any thread: whoever changes what
// benchBlockUntil waits for from another thread calls it afterwards.
inline void benchWakeMainThread()
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(application->thread()))
            dispatcher->wakeUp();
    }
}

// As benchRunUntil, but the loop sleeps while it has nothing to do instead of
// turning at once again, so that the waiting takes no core from the work it
// measures: the condition is checked whenever the loop is about to sleep, so
// it must change on this thread or be followed by benchWakeMainThread.
inline bool benchBlockUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}
