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

#include <atomic>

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

// Frames swapped by the render threads. The counting slot captures nothing:
// what a slot holds is read on the render thread without a hand-over the
// thread checker sees.
inline std::atomic<int>& swappedFrames()
{
    static std::atomic<int> count{0};
    return count;
}

inline bool settle(QQuickWindow* window)
{
    // What the last command changed starts loading first.
    QCoreApplication::processEvents();
    if (!QTest::qWaitFor([window] { return imagesSettled(window->contentItem()); }, kImagesTimeoutMs))
        return false;
    // Two frames, so that what loaded last is on screen.
    for (int frame = 0; frame < 2; ++frame) {
        window->update();
        const int before = swappedFrames().load();
        auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [] { ++swappedFrames(); });
        // Without a frame (nothing changed) the window is as it is.
        const bool framed = QTest::qWaitFor([before] { return swappedFrames().load() != before; }, 3000);
        Q_UNUSED(framed)
        QObject::disconnect(connection);
    }
    return true;
}

}  // namespace quicksettle
