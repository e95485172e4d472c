/*
 * Collects each state the dispatcher sends until take() hands the batch to the test, with a mutex
 * guarding the list between the two threads.
 */
#pragma once

// Records the state dispatcher's snapshots as the emitting thread hands them
// out. Header-only: only tests that link the dispatcher use it.

#include "core/controllers/state.h"
#include "core/controllers/statedispatcherinterface.h"

#include <QObject>

#include <memory>
#include <mutex>
#include <vector>

class StateSnapshotRecorder
{
public:
    using StateSnapshot = std::shared_ptr<CoreApi::CoreStateGeneratedInterface>;

    explicit StateSnapshotRecorder(CoreApi::StateDispatcherInterface& dispatcher)
    {
        // Connected directly, so the lambda runs inside the emit, on the emitting thread; hence
        // the lock.
        QObject::connect(&dispatcher, &CoreApi::StateDispatcherInterface::callbackStateChanged, &context_,
                         [this](StateSnapshot state) {
                             std::lock_guard<std::mutex> lock(mutex_);
                             snapshots_.push_back(std::static_pointer_cast<CoreApi::State>(state));
                         },
                         Qt::DirectConnection);
    }
    // Empties the recorder: the next take() returns only snapshots that came after this one.
    std::vector<std::shared_ptr<CoreApi::State>> take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(snapshots_);
    }

private:
    QObject context_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<CoreApi::State>> snapshots_;
};
