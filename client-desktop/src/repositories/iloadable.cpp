/*
 * Keeps a load state and its error text in step: the public setters go through setLoadState, which
 * checks the thread and writes both.
 */
#include "repositories/iloadable.h"

#include "core/utils/dcheckmessage.h"

#include <QThread>

ILoadable::ILoadable()
    : ownerThread_(QThread::currentThread())
{
}

ILoadable::~ILoadable() = default;

void ILoadable::setLoading() { setLoadState(Loading, QString()); }

void ILoadable::setLoaded() { setLoadState(Loaded, QString()); }

void ILoadable::setLoadError(const QString& text) { setLoadState(LoadFailed, text); }

void ILoadable::resetLoadState() { setLoadState(NotLoaded, QString()); }

void ILoadable::checkWritingThread() const
{
    // A core-thread handler must post to the owner's thread before it writes.
    DCHECK(QThread::currentThread() == ownerThread_) << "Loadable object written outside its thread";
}

void ILoadable::setLoadState(LoadState state, const QString& error)
{
    checkWritingThread();
    loadState_ = state;
    // The other states pass an empty text, so an old error does not outlive a new load.
    errorText_ = error;
}
