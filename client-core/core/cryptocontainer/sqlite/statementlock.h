#pragma once

#include "core/utils/threadsanitizer.h"

#include <QMutex>
#include <QMutexLocker>

namespace zorvek {
namespace sqlite {

// Held while a statement of the connection runs (let go only in the sleeps
// of one that waits for the database's lock), and while the state its
// statements share is read or changed (a deferred commit's ticket). Qt's
// mutex locks out of ThreadSanitizer's sight, so the hand-over between two
// holders is announced to it. Without a mutex (each result locks its own),
// nothing is held.
class StatementLock
{
public:
    explicit StatementLock(QMutex* mutex)
        : locker_(mutex)
        , mutex_(mutex)
    {
        if (mutex_)
            tsanAcquire(mutex_);
    }
    // Released before the mutex is unlocked.
    ~StatementLock()
    {
        if (mutex_)
            tsanRelease(mutex_);
    }
    StatementLock(const StatementLock&) = delete;
    StatementLock& operator=(const StatementLock&) = delete;

private:
    QMutexLocker locker_;
    QMutex* const mutex_;
};

}  // namespace sqlite
}  // namespace zorvek
