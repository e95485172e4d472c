#pragma once

#include <QList>
#include <QObject>
#include <QVariant>

#include <memory>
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
        const std::shared_ptr<Calls> calls = calls_;
        connection_ = QObject::connect(
            sender, signal, &context_,
            [calls](Args... args) {
                std::lock_guard<std::mutex> lock(calls->mutex);
                calls->list.append(QVariantList{QVariant::fromValue(std::decay_t<Args>(args))...});
            },
            Qt::DirectConnection);
    }

    // An emission on the sender's thread may be under way still: the
    // disconnect stops new ones, and one under way keeps the calls alive and
    // appends under their lock, so the list is emptied under it too.
    ~CrossThreadSpy()
    {
        QObject::disconnect(connection_);
        std::lock_guard<std::mutex> lock(calls_->mutex);
        calls_->list.clear();
    }

    int count() const
    {
        std::lock_guard<std::mutex> lock(calls_->mutex);
        return calls_->list.size();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(calls_->mutex);
        calls_->list.clear();
    }
    // The arguments of one emission.
    QVariantList at(int index) const
    {
        std::lock_guard<std::mutex> lock(calls_->mutex);
        return calls_->list.value(index);
    }

private:
    struct Calls
    {
        std::mutex mutex;
        QList<QVariantList> list;
    };

    std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
    QObject context_;
    QMetaObject::Connection connection_;
};
