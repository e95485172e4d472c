#pragma once

#include <QThread>

#include <memory>

// Raises and lowers the priority of the thread a call's audio transport runs
// on. On Linux QThread's priority maps to the scheduler only where the
// process may change it; elsewhere it is a no-op.
class ThreadPriorityControl
{
public:
    virtual ~ThreadPriorityControl() = default;
    virtual void setPriority(QThread::Priority priority) = 0;

    // Over a QThread; nothing when the thread is gone.
    static std::shared_ptr<ThreadPriorityControl> of(std::shared_ptr<QThread> thread);
};
