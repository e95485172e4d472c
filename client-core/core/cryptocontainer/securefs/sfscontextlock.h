#pragma once

#include "sfscontext.h"

// Holds a context's mutex for a scope.
class SfsContextLock
{
public:
    explicit SfsContextLock(SfsContext* context) : mutex_(context->mutex) { sqlite3_mutex_enter(mutex_); }
    ~SfsContextLock() { sqlite3_mutex_leave(mutex_); }
    SfsContextLock(const SfsContextLock&) = delete;
    SfsContextLock& operator=(const SfsContextLock&) = delete;

private:
    sqlite3_mutex* mutex_;
};
