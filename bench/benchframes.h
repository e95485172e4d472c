#pragma once

// Waiting for a window's next frame, for the rendering benchmarks.

#include <QCoreApplication>
#include <QEventLoop>
#include <QQuickWindow>

namespace benchtiming {

// Until the window has put a new frame on the screen.
inline void waitForFrame(QQuickWindow* window)
{
    bool swapped = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
    window->update();
    while (!swapped)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(connection);
}

}  // namespace benchtiming
