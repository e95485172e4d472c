#include "core/components/postfuncevent.h"

#include "core/utils/utilslog.h"
#include "core/utils/threadsanitizer.h"

#include "core/utils/coreconstants.h"

#include <QLoggingCategory>
#include <QObject>
#include <QThread>

PostFuncEvent::PostFuncEvent(QObject* receiver, QObject* deliveredTo, std::function<void()> func, QByteArray name,
                             std::function<void()> onDropped)
    : QEvent(kType)
    , name_(std::move(name))
    , func_(std::move(func))
    , receiver_(receiver)
    , deliveredTo_(deliveredTo)
    , onDropped_(std::move(onDropped))
{
    tsanRelease(this);
}

bool PostFuncEvent::runsHere() const
{
    // Events still queued when a thread's data is torn down are destroyed on
    // whatever thread does that; such a discard must not run the function.
    QObject* target = deliveredTo_.data();
    return receiver_ && target && target->thread() == QThread::currentThread();
}

PostFuncEvent::~PostFuncEvent()
{
    tsanAcquire(this);
    if (func_ && runsHere()) {
        if (!name_.isEmpty() && lcUtils().isDebugEnabled())
            qCDebug(lcUtils, "%s post call", name_.constData());
        func_();
        return;
    }
    if (onDropped_)
        onDropped_();
}
