#pragma once

#include "core/utils/threadsanitizer.h"

#include <QMutex>
#include <QMutexLocker>

namespace zorvek {
namespace sqlite {

// Held while a statement of the connection runs, and while the state its
// statements share is read or changed (a deferred commit's ticket). Qt's
// mutex locks out of ThreadSanitizer's sight, so the hand-over between two
// holders is announced to it. Without a mutex (each result locks its own),
// nothing is held.
class StatementLock
{
public:
    explicit StatementLock(QMutex* mutex)
        : locker_(mutex)
        , handOver_(mutex ? static_cast<const void*>(mutex) : static_cast<const void*>(&locker_))
    {
    }
    StatementLock(const StatementLock&) = delete;
    StatementLock& operator=(const StatementLock&) = delete;

private:
    QMutexLocker locker_;
    // Released before the mutex is unlocked.
    TsanHandOverScope handOver_;
};

}  // namespace sqlite
}  // namespace zorvek
