#pragma once

#include "core/utils/threadsanitizer.h"

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace CoreApi {
namespace ApiV2 {

// One call of a member function of another component with copies of its
// arguments. Handed to the target's event queue, it is dropped with the
// target's pending events when the target goes first. The release in the
// move follows every write of the copy Qt keeps; the target's thread
// acquires before reading it.
template <typename Target, typename... Params>
class TargetCall
{
public:
    using Method = void (Target::*)(Params...);

    template <typename... Args>
    TargetCall(Target* target, Method method, Args&&... args)
        : target_(target)
        , method_(method)
        , arguments_(std::forward<Args>(args)...)
    {
    }
    TargetCall(TargetCall&& other) noexcept
        : target_(other.target_)
        , method_(other.method_)
        , arguments_(std::move(other.arguments_))
    {
        tsanRelease(this);
    }
    TargetCall(const TargetCall&) = delete;
    TargetCall& operator=(const TargetCall&) = delete;
    TargetCall& operator=(TargetCall&&) = delete;

    void operator()()
    {
        tsanAcquire(this);
        std::apply([this](auto&... arguments) { (target_->*method_)(arguments...); }, arguments_);
    }

private:
    Target* target_;
    Method method_;
    std::tuple<std::decay_t<Params>...> arguments_;
};

// Runs the call at once when the target lives on this thread, otherwise
// queues it onto the target's thread; nothing happens without a target.
template <typename Target, typename... Params, typename... Args>
void invokeTargetCall(const std::shared_ptr<Target>& target, void (Target::*method)(Params...), Args&&... args)
{
    if (!target)
        return;
    QMetaObject::invokeMethod(target.get(),
                              TargetCall<Target, Params...>(target.get(), method, std::forward<Args>(args)...),
                              Qt::AutoConnection);
}

}  // namespace ApiV2
}  // namespace CoreApi
