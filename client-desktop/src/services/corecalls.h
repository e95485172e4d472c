#pragma once

// The ways desktop code reaches a core manager, which lives on a core thread.
// No operation of a manager is called from the GUI thread directly.

#include "core/components/postfunc.h"
#include "core/utils/threadsanitizer.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QMetaType>
#include <QObject>

#include <memory>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcCoreCalls)

namespace CoreCalls {

// Form 1: queues the slot of that name on the manager's thread with the
// arguments made by Q_ARG, the result delegate last, named by its registered
// delegate type (Q_ARG(SignInResultDelegate, delegate)). Nothing is sent
// without a manager (the delegate is dropped) or when an argument type is not
// registered, which is logged as critical, as is a call Qt refuses.
template <typename Manager, typename... Args>
bool invokeSlot(const std::shared_ptr<Manager>& manager, const char* slot, Args... args)
{
    if (!manager)
        return false;
    const char* className = manager->metaObject()->className();
    const char* const typeNames[] = {nullptr, args.name()...};
    for (const char* typeName : typeNames) {
        if (typeName && QMetaType::type(typeName) == QMetaType::UnknownType) {
            qCCritical(lcCoreCalls) << className << slot << ": the type" << typeName << "is not registered";
            return false;
        }
    }
    if (QMetaObject::invokeMethod(manager.get(), slot, Qt::QueuedConnection, args...))
        return true;
    qCCritical(lcCoreCalls) << className << slot << ": the call was refused";
    return false;
}

// Form 2: runs fn(manager) later on the manager's thread (Qt's automatic
// connection type queues it there from any other thread); the functor keeps
// the manager alive until it has run. False without a manager.
template <typename Manager, typename Fn>
bool queueToManager(const std::shared_ptr<Manager>& manager, Fn fn)
{
    if (!manager)
        return false;
    return QMetaObject::invokeMethod(manager.get(),
                                     tsanQueued([manager, fn = std::move(fn)]() mutable { fn(*manager); }));
}

// Form 3: posts fn(receiver) to the receiver's thread; it runs only if the
// receiver still exists when the event is consumed, else it is dropped with
// everything it captured (its delegate among them). The receiver is held
// weakly meanwhile. The name only labels the call in the debug log.
template <typename Receiver, typename Fn>
bool postToReceiver(const std::shared_ptr<Receiver>& receiver, Fn fn, const QByteArray& name = {})
{
    if (!receiver)
        return false;
    const std::weak_ptr<Receiver> weak = receiver;
    postFunc(
        receiver.get(),
        [weak, fn = std::move(fn)]() mutable {
            if (const std::shared_ptr<Receiver> locked = weak.lock())
                fn(*locked);
        },
        name);
    return true;
}

// Form 4: a manager's callback signal straight to a receiver's slot named
// "..._nonGUI", which then runs on the emitting core thread; it posts what
// the GUI thread must see. Connected once, however often this is called.
template <typename Manager, typename Signal, typename Receiver, typename Slot>
QMetaObject::Connection connectNonGui(const std::shared_ptr<Manager>& manager, Signal signal, Receiver* receiver,
                                      Slot slot)
{
    if (!manager)
        return {};
    return QObject::connect(manager.get(), signal, receiver, slot,
                            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
}

}  // namespace CoreCalls
