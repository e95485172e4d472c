#pragma once

#include <QObject>

#include <utility>

namespace BlockingCall {
// The untyped core: runs run(callable) on the object's thread and waits for
// it, but only up to timeoutMs for it to start. The callable stays the
// caller's: it only ever runs while the caller waits for it, so it can live on
// the caller's stack. typeName ends the deadlock report.
bool invoke(QObject* object, void (*run)(void*), void* callable, int timeoutMs, const char* typeName);

template <typename Callable>
void runCallable(void* callable)
{
    (*static_cast<Callable*>(callable))();
}
}  // namespace BlockingCall

// Runs call() on the object's thread and waits for its end, giving up when it
// has not started within timeoutMs. Returns true when it ran (result then
// holds its value); false when it did not and never will run.
template <typename T, typename Call, typename Result>
bool invokeBlockedQueuedConnectionWithoutDeadlock(T* object, Call call, Result* result, int timeoutMs)
{
    auto run = [&call, result] {
        if (result)
            *result = call();
        else
            call();
    };
    return BlockingCall::invoke(object, &BlockingCall::runCallable<decltype(run)>, &run, timeoutMs,
                                T::staticMetaObject.className());
}

template <typename T, typename Call>
bool invokeBlockedQueuedConnectionWithoutDeadlock(T* object, Call call, int timeoutMs)
{
    return BlockingCall::invoke(object, &BlockingCall::runCallable<Call>, &call, timeoutMs,
                                T::staticMetaObject.className());
}
