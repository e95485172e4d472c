#include "repositories/guithreadrelease.h"

#include <QObject>

namespace {

class ReleasedOnItsThread : public QObject
{
public:
    explicit ReleasedOnItsThread(std::shared_ptr<void> object)
        : object_(std::move(object))
    {
    }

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
    holder->moveToThread(home);
    holder->deleteLater();
}
