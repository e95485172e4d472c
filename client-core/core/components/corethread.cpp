/*
 * Names a pool thread after its id and remembers both id and pool.
 */
#include "core/components/corethread.h"

CoreThread::CoreThread(CoreThreadPool::ThreadId id, CoreThreadPool* pool)
    : SafeQThread(CoreThreadPool::threadName(id))
    , id_(id)
    , pool_(pool)
{
}
