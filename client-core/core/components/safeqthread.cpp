#include "core/components/safeqthread.h"

#include <QCoreApplication>
#include <QEvent>

#include <openssl/crypto.h>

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

void SafeQThread::run()
{
    exec();
    // Objects deleted later go first: freeing a socket's TLS session would
    // make the state anew.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    OPENSSL_thread_stop();
}
