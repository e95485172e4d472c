/*
 * Puts a QThread behind the priority interface and shares its ownership, so the thread object
 * lives as long as the control does.
 */
#include "core/controllers/callcontroller/threadprioritycontrol.h"

namespace {

class QThreadPriorityControl : public ThreadPriorityControl
{
public:
    explicit QThreadPriorityControl(std::shared_ptr<QThread> thread)
        : thread_(std::move(thread))
    {
    }
    void setPriority(QThread::Priority priority) override
    {
        // QThread only warns when asked to change a thread that is not running. Such a request is
        // dropped, not kept for a later start.
        if (thread_ && thread_->isRunning())
            thread_->setPriority(priority);
    }

private:
    const std::shared_ptr<QThread> thread_;
};

}  // namespace

std::shared_ptr<ThreadPriorityControl> ThreadPriorityControl::of(std::shared_ptr<QThread> thread)
{
    return std::make_shared<QThreadPriorityControl>(std::move(thread));
}
