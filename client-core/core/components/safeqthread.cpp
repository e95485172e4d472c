#include "core/components/safeqthread.h"

SafeQThread::SafeQThread(const QByteArray& name)
    : context_(new QObject)
    , name_(name)
{
    setObjectName(QString::fromUtf8(name));
    context_->setObjectName(QString::fromUtf8(name));
    context_->moveToThread(this);
}

SafeQThread::~SafeQThread()
{
    // Destroying a running QThread aborts the process; stop it first unless
    // the last reference is dropped on the thread itself.
    if (isRunning() && QThread::currentThread() != this) {
        quit();
        wait();
    }
    delete context_;
}
