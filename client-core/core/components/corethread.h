#pragma once

#include "core/components/corethreadpool.h"
#include "core/components/safeqthread.h"

// A pool thread; its own meta-object lets any QThread be tested for being one.
class CoreThread : public SafeQThread
{
    Q_OBJECT

public:
    CoreThread(CoreThreadPool::ThreadId id, CoreThreadPool* pool);

    CoreThreadPool::ThreadId threadId() const { return id_; }
    CoreThreadPool* pool() const { return pool_; }

private:
    CoreThreadPool::ThreadId id_;
    CoreThreadPool* pool_;
};
