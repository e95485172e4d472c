#pragma once

#include "core/components/blockingcall.h"

#include <QObject>

#include <limits>

// Runs call on the object's thread and waits for its end; from that thread
// itself it runs at once. False when it did not run (the object went first,
// or its thread is not running).
//
// The wait is on standard primitives, which the thread checker sees: Qt's
// blocking queued call reads the caller's stack after the call returns, a
// read nothing can announce.
template <typename Call>
bool invokeBlockingQueued(QObject* object, Call call)
{
    return BlockingCall::invoke(object, &BlockingCall::runCallable<Call>, &call, std::numeric_limits<int>::max(),
                                object ? object->metaObject()->className() : "QObject");
}
