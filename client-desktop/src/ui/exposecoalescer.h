#pragma once

#include <QObject>
#include <QSize>

#include <atomic>

class QQuickWindow;

// Qt Quick's threaded render loop draws a whole frame for every expose of a
// window and holds the interface thread until that frame is on the screen.
// X11 reports a newly mapped window twice, by its map and by its first
// expose, queued together: the second frame only repaints what the first has
// just drawn, and whatever waits for the interface thread meanwhile (the
// account state at the start) waits behind it.
// An expose is dropped only when it was queued before an earlier one whose
// frame has been swapped since: both came in the same pass over the window
// system's queue, with no other event of the window between them, at the
// same size and still exposed. Any other expose goes through.
class ExposeCoalescer : public QObject
{
public:
    // Watches the window; a child of it.
    explicit ExposeCoalescer(QQuickWindow* window);

    int dropped() const { return dropped_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void forget() { swappedAtExpose_ = -1; }

    QQuickWindow* window_;
    // Counted on the render thread.
    std::atomic<int> swapped_{0};
    // The swap count when the pass's last expose went through; -1: none.
    int swappedAtExpose_ = -1;
    QSize sizeAtExpose_;
    bool passEnded_ = true;
    int dropped_ = 0;
};
