#pragma once

// Waiting for a window's next frame, for the rendering benchmarks.

#include <QCoreApplication>
#include <QEventLoop>
#include <QQuickWindow>

#include <atomic>
#include <memory>

namespace benchtiming {

// Until the window has put a new frame on the screen, one synchronised with
// the scene as the caller left it: a frame of the scene before (already being
// drawn on the render thread) does not count. Waits for events, so that the
// wait takes no CPU from the renderer.
inline void waitForFrame(QQuickWindow* window)
{
    struct State
    {
        std::atomic<bool> synced{false};
        bool swapped = false;
    };
    const auto state = std::make_shared<State>();
    QObject receiver;
    const auto sync = QObject::connect(
        window, &QQuickWindow::afterSynchronizing, &receiver, [state] { state->synced = true; }, Qt::DirectConnection);
    // On the render thread with the threaded loop: the answer is posted, which
    // also wakes the wait below.
    const auto swap = QObject::connect(
        window, &QQuickWindow::frameSwapped, &receiver,
        [state] {
            if (state->synced)
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [state] { state->swapped = true; }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    window->update();
    while (!state->swapped)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QObject::disconnect(sync);
    QObject::disconnect(swap);
}

}  // namespace benchtiming
