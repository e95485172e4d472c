#pragma once

#include "core/components/postfunc.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

template <typename Signature>
class Delegate;

// A result callback that travels across threads by value. Calling it runs the
// callback on the receiver's thread, and only while the receiver exists.
template <typename... Args>
class Delegate<void(Args...)>
{
public:
    using Callback = std::function<void(Args...)>;

    enum DispatchMode : int {
        Post = 1,     // posted to the receiver's thread
        InPlace = 2,  // run at once on the calling thread
    };

    Delegate() = default;

    Delegate(QObject* receiver, Callback callback)
        : receiver_(receiver)
        , lifetime_(ReceiverLifetime::of(receiver))
        , callback_(std::move(callback))
    {
    }

    // Called at once on the thread that produces the result.
    static Delegate direct(Callback callback)
    {
        Delegate delegate;
        delegate.direct_ = true;
        delegate.callback_ = std::move(callback);
        return delegate;
    }

    static Delegate inPlace(QObject* receiver, Callback callback)
    {
        Delegate delegate(receiver, std::move(callback));
        delegate.mode_ = InPlace;
        return delegate;
    }

    // The same callback, called at once by whoever answers.
    Delegate asDirect() const
    {
        Delegate delegate(*this);
        delegate.direct_ = true;
        return delegate;
    }

    bool isEmpty() const { return !callback_; }
    bool isDirect() const { return direct_; }
    int dispatchMode() const { return mode_; }
    QObject* receiver() const { return receiver_.data(); }

    void operator()(Args... args) const { dispatch(std::forward<Args>(args)...); }

    // The consuming form for final results: any later call does nothing.
    void callAndRelease(Args... args)
    {
        Callback callback = std::move(callback_);
        callback_ = nullptr;
        Delegate once(*this);
        once.callback_ = std::move(callback);
        once.dispatch(std::forward<Args>(args)...);
    }

private:
    void dispatch(Args... args) const
    {
        if (!callback_)
            return;
        if (direct_) {
            callback_(std::forward<Args>(args)...);
            return;
        }
        switch (mode_) {
        case Post:
            // Not receiver_: another thread may be destroying the receiver.
            if (lifetime_)
                lifetime_->post(bound(std::forward<Args>(args)...));
            break;
        case InPlace:
            bound(std::forward<Args>(args)...)();
            break;
        default:
            break;
        }
    }

    std::function<void()> bound(Args... args) const
    {
        return [callback = callback_, values = std::tuple<std::decay_t<Args>...>(std::forward<Args>(args)...)]() mutable {
            std::apply(callback, values);
        };
    }

    bool direct_ = false;
    QPointer<QObject> receiver_;
    std::shared_ptr<ReceiverLifetime> lifetime_;
    Callback callback_;
    int mode_ = Post;
};
