#pragma once

#include <QList>
#include <QObject>
#include <QVariant>

#include <mutex>
#include <type_traits>

// Records a signal emitted on another thread, as QSignalSpy does, under a
// standard mutex the thread checker sees: QSignalSpy appends on the emitting
// thread to a list it leaves unguarded.
class CrossThreadSpy
{
public:
    template <typename Sender, typename... Args>
    CrossThreadSpy(const Sender* sender, void (Sender::*signal)(Args...))
    {
        QObject::connect(sender, signal, &context_,
                         [this](Args... args) {
                             std::lock_guard<std::mutex> lock(mutex_);
                             calls_.append(QVariantList{QVariant::fromValue(std::decay_t<Args>(args))...});
                         },
                         Qt::DirectConnection);
    }

    int count() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_.size();
    }
    // The arguments of one emission.
    QVariantList at(int index) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_.value(index);
    }

private:
    QObject context_;
    mutable std::mutex mutex_;
    QList<QVariantList> calls_;
};
