#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

// Processes events until the condition holds or the time runs out; true when
// it holds. Qt's QTRY_ macros only report to Qt Test, so under GoogleTest a
// failed QTRY_ passes silently: wrap this in EXPECT_TRUE / ASSERT_TRUE instead.
template <class Condition>
bool waitUntil(Condition condition, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    return true;
}
