#pragma once

// Waiting with the test thread's events running, and random key bytes, for
// the call tests. Header-only.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <random>

namespace CallTestWaiting {

// True once the condition holds; false after the time-out.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Lets the events of that long run.
inline void runEventsFor(int ms) { waitUntil([] { return false; }, ms); }

inline QByteArray randomBytes(std::mt19937& random, int size)
{
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = char(random() & 0xFF);
    return bytes;
}

}  // namespace CallTestWaiting
