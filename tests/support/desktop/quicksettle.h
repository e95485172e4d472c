#pragma once

// Waiting until a Qt Quick window shows everything it loaded: its images
// (themed icons come through the network access, asynchronously), then two
// frames. Shared by the tests' grabs and the programs they run.

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace quicksettle {

// No visible image of the tree is still loading.
inline bool imagesSettled(QQuickItem* item)
{
    if (item->inherits("QQuickImageBase") && item->isVisible()) {
        const int status = item->property("status").toInt();
        if (status == 2)  // Loading
            return false;
    }
    const auto children = item->childItems();
    for (QQuickItem* child : children) {
        if (!imagesSettled(child))
            return false;
    }
    return true;
}

inline bool settle(QQuickWindow* window)
{
    for (int i = 0; i < 400; ++i) {
        QCoreApplication::processEvents();
        if (imagesSettled(window->contentItem()))
            break;
        QTest::qWait(10);
    }
    if (!imagesSettled(window->contentItem()))
        return false;
    // Two frames, so that what loaded last is on screen.
    for (int frame = 0; frame < 2; ++frame) {
        window->update();
        bool swapped = false;
        auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
        for (int i = 0; i < 300 && !swapped; ++i)
            QTest::qWait(10);
        QObject::disconnect(connection);
    }
    return true;
}

}  // namespace quicksettle
