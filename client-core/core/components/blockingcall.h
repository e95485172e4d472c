#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace BlockingCall {
// The untyped core: runs call on the object's thread and waits for it, but
// only up to timeoutMs for it to start. typeName ends the deadlock report.
bool invoke(QObject* object, std::function<void()> call, int timeoutMs, const char* typeName);
}  // namespace BlockingCall

// Runs call() on the object's thread and waits for its end, giving up when it
// has not started within timeoutMs. Returns true when it ran (result then
// holds its value); false when it did not and never will run.
template <typename T, typename Call, typename Result>
bool invokeBlockedQueuedConnectionWithoutDeadlock(T* object, Call call, Result* result, int timeoutMs)
{
    auto value = std::make_shared<std::optional<Result>>();
    const bool ran = BlockingCall::invoke(
        object, [value, call = std::move(call)]() mutable { value->emplace(call()); }, timeoutMs,
        T::staticMetaObject.className());
    if (ran && result && value->has_value())
        *result = std::move(**value);
    return ran;
}

template <typename T, typename Call>
bool invokeBlockedQueuedConnectionWithoutDeadlock(T* object, Call call, int timeoutMs)
{
    return BlockingCall::invoke(
        object, [call = std::move(call)]() mutable { call(); }, timeoutMs, T::staticMetaObject.className());
}
