#pragma once

#include "core/utils/threadsanitizer.h"

#include <QObject>
#include <QThread>

// QThread::wait returns after the thread's last work through a lock the
// thread checker cannot see. Set up before the thread starts, the thread's
// end releases; the waiting side acquires once its wait has returned.
inline void announceThreadEnd(QThread* thread)
{
#ifdef ZORVEK_THREAD_SANITIZER
    QObject::connect(thread, &QThread::finished, thread, [thread] { tsanRelease(thread); }, Qt::DirectConnection);
#else
    Q_UNUSED(thread)
#endif
}

inline void acquireThreadEnd(const QThread* thread) { tsanAcquire(thread); }
