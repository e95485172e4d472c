#pragma once

#include "core/utils/blockingqueuedcall.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

// Whether a queued call posted to the object runs once the object's thread
// has delivered it (false when the object swallowed it).
inline bool queuedCallRuns(QObject* target)
{
    auto ran = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(target, [ran] { ran->store(true); }, Qt::QueuedConnection);
    if (target->thread() == QThread::currentThread()) {
        QCoreApplication::sendPostedEvents(target, QEvent::MetaCall);
    } else {
        // A call to a neighbour on that thread runs after the probe was handled.
        // The neighbour is deleted on its own thread: that thread may still be
        // leaving the call when the blocking wait returns here.
        auto* neighbour = new QObject;
        neighbour->moveToThread(target->thread());
        invokeBlockingQueued(neighbour, [] {});
        neighbour->deleteLater();
    }
    return ran->load();
}
