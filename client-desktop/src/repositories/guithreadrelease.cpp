/*
 * Gives up a shared reference on its home thread: directly when already there or when no home is
 * given, otherwise inside a QObject whose deferred delete runs in that thread's event loop.
 */
#include "repositories/guithreadrelease.h"

#include "core/utils/threadsanitizer.h"

#include <QObject>

namespace {

class ReleasedOnItsThread : public QObject
{
public:
    explicit ReleasedOnItsThread(std::shared_ptr<void> object)
        : object_(std::move(object))
    {
        // Reaches its home thread through Qt's deferred delete.
        tsanRelease(this);
    }
    ~ReleasedOnItsThread() override { tsanAcquire(this); }

private:
    std::shared_ptr<void> object_;
};

}  // namespace

void releaseOnThread(std::shared_ptr<void> object, QThread* home)
{
    if (!object)
        return;
    if (!home || QThread::currentThread() == home) {
        object.reset();
        return;
    }
    auto* holder = new ReleasedOnItsThread(std::move(object));
    // moveToThread needs an object without a parent.
    holder->moveToThread(home);
    holder->deleteLater();
}
