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
        QObject neighbour;
        neighbour.moveToThread(target->thread());
        invokeBlockingQueued(&neighbour, [] {});
    }
    return ran->load();
}
