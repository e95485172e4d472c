#pragma once

#include <sqlite3.h>

// Holds an SQLite mutex for a scope; a null mutex (a connection or build
// without one) is not locked.
class SfsMutexLock
{
public:
    explicit SfsMutexLock(sqlite3_mutex* mutex) : mutex_(mutex) { sqlite3_mutex_enter(mutex_); }
    ~SfsMutexLock() { sqlite3_mutex_leave(mutex_); }
    SfsMutexLock(const SfsMutexLock&) = delete;
    SfsMutexLock& operator=(const SfsMutexLock&) = delete;

private:
    sqlite3_mutex* const mutex_;
};
