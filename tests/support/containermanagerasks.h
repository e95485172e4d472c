#pragma once

// Asks a core's container manager on its own thread, the core's execution
// thread, as the desktop's calls arrive there: the open's result runs the
// core's second phase on the thread that asked for the open.
//
// Each answer lands in a value that stays -1 until it comes; the delegate
// holds the value too, so an answer later than the caller's wait writes
// nothing of the caller's frame.

#include "core/controllers/uifacing/containergeneratedinterface.h"
#include "core/utils/blockingqueuedcall.h"
#include "core/utils/threadsanitizer.h"

#include <QMetaObject>
#include <QString>

#include <atomic>
#include <memory>

// Whether the manager finds a container; false when its thread did not run
// the question.
inline bool askContainerCreated(const std::shared_ptr<CoreApi::ContainerGeneratedInterface>& containers,
                                bool* created)
{
    return invokeBlockingQueued(containers.get(), [containers, created] { *created = containers->isContainerCreated(); });
}

inline std::shared_ptr<std::atomic<int>> askContainerCreation(
    const std::shared_ptr<CoreApi::ContainerGeneratedInterface>& containers, const QString& password,
    qlonglong initialSize)
{
    const auto answer = std::make_shared<std::atomic<int>>(-1);
    QMetaObject::invokeMethod(containers.get(), tsanQueued([containers, password, initialSize, answer] {
        containers->createContainer(password, initialSize,
                                    ContainerCreationResultDelegate::direct(
                                        [answer](CoreApi::ContainerCreationResult r) { *answer = int(r); }),
                                    ContainerCreationProgressDelegate());
    }));
    return answer;
}

inline std::shared_ptr<std::atomic<int>> askContainerOpen(
    const std::shared_ptr<CoreApi::ContainerGeneratedInterface>& containers, const QString& password)
{
    const auto answer = std::make_shared<std::atomic<int>>(-1);
    QMetaObject::invokeMethod(containers.get(), tsanQueued([containers, password, answer] {
        containers->openContainer(password, OpenContainerResultDelegate::direct(
                                                [answer](CoreApi::OpenContainerResult r) { *answer = int(r); }));
    }));
    return answer;
}
