#pragma once

// Waiting until a Qt Quick window shows everything it loaded: its images
// (themed icons come through the network access, asynchronously), then two
// frames. Shared by the tests' grabs and the programs they run.

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>
#include <QTest>

#include <memory>

namespace quicksettle {

// The visible images of the tree still loading, by their sources.
inline void addLoadingImages(QQuickItem* item, QStringList& sources)
{
    if (item->inherits("QQuickImageBase") && item->isVisible()) {
        if (item->property("status").toInt() == 2)  // Loading
            sources << item->property("source").toUrl().toString();
    }
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        addLoadingImages(child, sources);
}

inline QStringList loadingImages(QQuickItem* item)
{
    QStringList sources;
    addLoadingImages(item, sources);
    return sources;
}

// No visible image of the tree is still loading.
inline bool imagesSettled(QQuickItem* item) { return loadingImages(item).isEmpty(); }

// Themed icons and thumbnails decode on other threads: on a machine busy
// with other work they can take many seconds, so the bound is generous; a
// picture that never loads still ends the wait.
constexpr int kImagesTimeoutMs = 30000;

inline bool settle(QQuickWindow* window)
{
    // What the last command changed starts loading first.
    QCoreApplication::processEvents();
    if (!QTest::qWaitFor([window] { return imagesSettled(window->contentItem()); }, kImagesTimeoutMs))
        return false;
    // Two frames, so that what loaded last is on screen.
    for (int frame = 0; frame < 2; ++frame) {
        window->update();
        // Queued to this thread: a frame the render thread swaps after the
        // wait still finds its flag, and nothing of the slot is read there.
        const auto swapped = std::make_shared<bool>(false);
        auto connection = QObject::connect(
            window, &QQuickWindow::frameSwapped, window, [swapped] { *swapped = true; }, Qt::QueuedConnection);
        // Without a frame (nothing changed) the window is as it is.
        const bool framed = QTest::qWaitFor([&swapped] { return *swapped; }, 3000);
        Q_UNUSED(framed)
        QObject::disconnect(connection);
    }
    return true;
}

}  // namespace quicksettle
