#include "exposecoalescer.h"

#include <QEvent>
#include <QExposeEvent>
#include <QQuickWindow>

ExposeCoalescer::ExposeCoalescer(QQuickWindow* window)
    : QObject(window), window_(window)
{
    connect(window, &QQuickWindow::frameSwapped, this, [this] { swapped_.fetch_add(1); }, Qt::DirectConnection);
    window->installEventFilter(this);
}

bool ExposeCoalescer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return false;
    switch (event->type()) {
    case QEvent::Expose: {
        const bool exposed = window_->isExposed() && !static_cast<QExposeEvent*>(event)->region().isEmpty();
        if (!exposed) {
            forget();
            return false;
        }
        if (!passEnded_ && swappedAtExpose_ >= 0 && swapped_.load() > swappedAtExpose_
            && window_->size() == sizeAtExpose_) {
            ++dropped_;
            return true;
        }
        swappedAtExpose_ = swapped_.load();
        sizeAtExpose_ = window_->size();
        if (passEnded_) {
            passEnded_ = false;
            // The window system's queue is drained in one go: a posted call
            // runs only after every event queued with this one.
            QMetaObject::invokeMethod(
                this, [this] { passEnded_ = true; }, Qt::QueuedConnection);
        }
        return false;
    }
    // Events the render loop or the window's event handlers ask for need no
    // expose of their own; anything else may make the drawn frame stale.
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
    case QEvent::MetaCall:
    case QEvent::Timer:
        return false;
    default:
        forget();
        return false;
    }
}
