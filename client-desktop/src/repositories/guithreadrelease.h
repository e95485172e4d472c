#pragma once

#include <QThread>

#include <memory>
#include <utility>

// Hands the reference to an object on the given thread and drops it there,
// once that thread's event loop gets to it. Objects the desktop hands to the
// core (listeners, callbacks) are made and owned on the GUI thread; the core
// lets go of them on its own threads, and this keeps their destruction home.
void releaseOnThread(std::shared_ptr<void> object, QThread* home);

// A shared object carried through code on other threads: whichever copy goes
// last away from home releases it through releaseOnThread.
template <typename T> class HomeThreadHeld
{
public:
    HomeThreadHeld() = default;
    HomeThreadHeld(std::shared_ptr<T> object, QThread* home)
        : object_(std::move(object))
        , home_(home)
    {
    }
    HomeThreadHeld(const HomeThreadHeld&) = default;
    HomeThreadHeld& operator=(const HomeThreadHeld&) = delete;
    ~HomeThreadHeld() { releaseOnThread(std::move(object_), home_); }

    const std::shared_ptr<T>& get() const { return object_; }
    T* operator->() const { return object_.get(); }
    explicit operator bool() const { return object_ != nullptr; }

private:
    std::shared_ptr<T> object_;
    QThread* home_ = nullptr;
};
