#pragma once

#include "core/utils/dcheckmessage.h"

#include <QReadLocker>
#include <QReadWriteLock>
#include <QWriteLocker>

// A reader of the state holds the lock for reading, every caller of
// transition holds it for writing.
using FSMReadLocker = QReadLocker;
using FSMWriteLocker = QWriteLocker;

// A state held under a non-recursive read-write lock. transition and setState
// take no lock themselves: the caller holds the write lock around them, so
// that a check of the state and the change it leads to are one step.
template <typename StateType, typename ReadLocker = FSMReadLocker, typename WriteLocker = FSMWriteLocker>
class FiniteStateMachine
{
public:
    explicit FiniteStateMachine(StateType initial)
        : state_(initial)
    {
    }
    virtual ~FiniteStateMachine() = default;

    FiniteStateMachine(const FiniteStateMachine&) = delete;
    FiniteStateMachine& operator=(const FiniteStateMachine&) = delete;

    // Moves from `from` to `to`; false, with the state unchanged, when the
    // state is not `from` (a state that is neither is a caller's fault).
    virtual bool transition(StateType from, StateType to)
    {
        DCHECK(state_ == from || state_ == to) << "Wrong state expected";
        if (state_ != from)
            return false;
        state_ = to;
        return true;
    }

    virtual void setState(StateType state) { state_ = state; }

    // The state as it is; read it with the lock held.
    StateType state() const { return state_; }

    ReadLocker readLocker() { return ReadLocker(&lock_); }
    WriteLocker writeLocker() { return WriteLocker(&lock_); }

private:
    QReadWriteLock lock_{QReadWriteLock::NonRecursive};
    StateType state_;
};
