#pragma once

// The frames of a window after one change made to it (a theme switch, a
// reload of its view), a part of each read back from the frame buffer
// before it is swapped, so that a benchmark can tell when the window first
// shows the change completely: from the change to the swap of the first
// frame from which on every pixel of the part is as in the settled picture.
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QRect>
#include <QString>
#include <QTimer>

#include <functional>
#include <mutex>
#include <vector>

class ShellChangeFrames
{
public:
    // The window is still when it has shown no new frame for this long.
    static constexpr qint64 kQuietMs = 1000;
    static constexpr qint64 kGiveUpMs = 60000;

    // Lives as long as the window: the render thread's calls may still be
    // under way when a recording ends.
    explicit ShellChangeFrames(QQuickWindow* window)
        : window_(window)
    {
        clock_.start();
        QObject::connect(window, &QQuickWindow::afterRendering, &context_, [this] { readBack(); },
                         Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, &context_, [this] { swapped(); },
                         Qt::DirectConnection);
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, &context_, [this] { step(); });
    }

    bool busy() const { return poll_.isActive(); }

    // One frame of the window as it is, then the change, then every frame
    // until the window is still and complete() holds; area is the part read
    // back, in the window's coordinates. done gets
    // "<frames> <first changed ms> <first final ms> <final same as before 0|1>
    // <read-back ms a frame> <ms of the frame before the change, from its
    // request> <ms the change itself took>"; a time is -1 when no frame had
    // it.
    void record(const QRect& area, std::function<void()> change, std::function<bool()> complete, std::function<void(const QString&)> done)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.clear();
            const qreal ratio = window_->effectiveDevicePixelRatio();
            const QRect inWindow = area.intersected(QRect(QPoint(), window_->size()));
            // The frame buffer's rows run from the bottom.
            area_ = QRect(qRound(inWindow.x() * ratio), qRound((window_->height() - inWindow.bottom() - 1) * ratio),
                          qRound(inWindow.width() * ratio), qRound(inWindow.height() * ratio));
            noGl_ = false;
            recording_ = true;
        }
        change_ = std::move(change);
        complete_ = std::move(complete);
        done_ = std::move(done);
        changeIndex_ = -1;
        poll_.start();
        requestNs_ = clock_.nsecsElapsed();
        window_->update();
    }

private:
    struct Frame
    {
        QImage image;
        qint64 swappedNs = 0;
        qint64 readBackNs = 0;
    };

    // Render thread, before the swap.
    void readBack()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!recording_)
            return;
        QOpenGLContext* gl = QOpenGLContext::currentContext();
        if (!gl) {
            noGl_ = true;
            return;
        }
        QElapsedTimer timer;
        timer.start();
        Frame frame;
        frame.image = QImage(area_.size(), QImage::Format_RGBA8888);
        gl->functions()->glReadPixels(area_.x(), area_.y(), area_.width(), area_.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                                      frame.image.bits());
        frame.readBackNs = timer.nsecsElapsed();
        frames_.push_back(std::move(frame));
    }

    // Render thread, after the swap.
    void swapped()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (recording_ && !frames_.empty() && frames_.back().swappedNs == 0)
            frames_.back().swappedNs = clock_.nsecsElapsed();
    }

    void step()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (noGl_) {
            finish(lock, QStringLiteral("failed no OpenGL frame buffer to read"));
            return;
        }
        const qint64 now = clock_.nsecsElapsed();
        if (changeIndex_ < 0) {
            if (frames_.empty() || frames_.back().swappedNs == 0)
                return;
            changeIndex_ = int(frames_.size());
            lock.unlock();
            changeNs_ = clock_.nsecsElapsed();
            change_();
            changeTookNs_ = clock_.nsecsElapsed() - changeNs_;
            return;
        }
        qint64 lastSwap = 0;
        for (const Frame& frame : frames_)
            lastSwap = std::max(lastSwap, frame.swappedNs);
        const bool shown = int(frames_.size()) > changeIndex_ && lastSwap > changeNs_;
        if (now - changeNs_ > kGiveUpMs * 1000000) {
            const int frames = int(frames_.size()) - changeIndex_;
            lock.unlock();
            const bool whole = complete_();
            lock.lock();
            finish(lock, QStringLiteral("failed unsettled: %1 frames, %2").arg(frames).arg(whole ? "complete" : "incomplete"));
            return;
        }
        if (!shown || now - lastSwap < kQuietMs * 1000000)
            return;
        lock.unlock();
        const bool whole = complete_();
        lock.lock();
        if (whole)
            finish(lock, figures());
    }

    QString figures() const
    {
        // Only the frames that reached the screen count.
        std::vector<const Frame*> after;
        for (size_t i = size_t(changeIndex_); i < frames_.size(); ++i) {
            if (frames_[i].swappedNs)
                after.push_back(&frames_[i]);
        }
        const QImage& before = frames_[size_t(changeIndex_ - 1)].image;
        const QImage& settled = after.back()->image;
        qint64 firstChanged = -1;
        for (const Frame* frame : after) {
            if (frame->image != before) {
                firstChanged = frame->swappedNs - changeNs_;
                break;
            }
        }
        size_t firstFinal = after.size() - 1;
        while (firstFinal > 0 && after[firstFinal - 1]->image == settled)
            --firstFinal;
        qint64 readBack = 0;
        for (const Frame& frame : frames_)
            readBack += frame.readBackNs;
        return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
            .arg(after.size())
            .arg(firstChanged < 0 ? -1.0 : firstChanged / 1e6, 0, 'f', 2)
            .arg((after[firstFinal]->swappedNs - changeNs_) / 1e6, 0, 'f', 2)
            .arg(settled == before ? 1 : 0)
            .arg(readBack / 1e6 / double(frames_.size()), 0, 'f', 2)
            .arg((frames_[size_t(changeIndex_ - 1)].swappedNs - requestNs_) / 1e6, 0, 'f', 2)
            .arg(changeTookNs_ / 1e6, 0, 'f', 2);
    }

    void finish(std::unique_lock<std::mutex>& lock, const QString& answer)
    {
        recording_ = false;
        frames_.clear();
        lock.unlock();
        poll_.stop();
        if (done_)
            done_(answer);
    }

    QQuickWindow* window_;
    QObject context_;
    QTimer poll_;
    QElapsedTimer clock_;
    std::function<void()> change_;
    std::function<bool()> complete_;
    std::function<void(const QString&)> done_;
    int changeIndex_ = -1;
    qint64 changeNs_ = 0;
    qint64 requestNs_ = 0;
    qint64 changeTookNs_ = 0;

    std::mutex mutex_;
    std::vector<Frame> frames_;
    QRect area_;
    bool noGl_ = false;
    bool recording_ = false;
};
