#pragma once

#include "core/components/delegate.h"
#include "core/controllers/uifacing/qnochildeventsobject.h"

#include <utility>

// The one pending result delegate of a kind of request: a new request
// replaces it unanswered, and the result answers it once.
template <typename... Args>
class DelegateProxy : public QNoChildEventsObject
{
public:
    using DelegateType = Delegate<void(Args...)>;

    explicit DelegateProxy(QObject* parent)
        : QNoChildEventsObject(parent)
    {
    }

    void store(const DelegateType& delegate) { delegate_ = delegate; }

    // The target of the model's result signal; nothing while empty. The
    // function is let go even when its receiver is already gone.
    void onResult(Args... args)
    {
        if (delegate_.isEmpty())
            return;
        delegate_.callAndRelease(std::forward<Args>(args)...);
    }

private:
    DelegateType delegate_;
};
