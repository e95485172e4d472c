/*
 * Parks a worker inside a posted function until the gate opens, and moves objects home by a call
 * on their own thread.
 */
#include "runningthread.h"

#include "core/components/postfunc.h"

#include <QCoreApplication>

void BusyGate::holdThreadBusy(SafeQThread* thread)
{
    postFunc(thread, [this] {
        busy_.release();
        gate_.acquire();
    });
    waitUntilBusy();
}

void moveBackToMainThread(QObject* object)
{
    QThread* main = QCoreApplication::instance()->thread();
    postFuncAndWait(object, [object, main] { object->moveToThread(main); });
}
