#pragma once

#include <QObject>

#include <memory>
#include <mutex>

// Slots for signals emitted on another thread that write into what a test
// holds (its locals, a recorder). Made after what they write into, they go
// before it. A context object alone stops new calls only: one under way on
// the emitting thread would go on writing into what is being destroyed, so
// on the way out this waits for it and lets none through after.
class CrossThreadSlots
{
public:
    CrossThreadSlots() = default;
    ~CrossThreadSlots() { close(); }
    CrossThreadSlots(const CrossThreadSlots&) = delete;
    CrossThreadSlots& operator=(const CrossThreadSlots&) = delete;

    // The slot takes every argument of the signal and runs on the emitting
    // thread.
    template <typename Sender, typename Owner, typename... Args, typename Slot>
    void connect(const Sender* sender, void (Owner::*signal)(Args...), Slot slot)
    {
        const std::shared_ptr<Gate> gate = gate_;
        QObject::connect(
            sender, signal, &context_,
            [gate, slot](Args... args) {
                std::lock_guard<std::recursive_mutex> lock(gate->mutex);
                if (gate->open)
                    slot(args...);
            },
            Qt::DirectConnection);
    }

    void close()
    {
        std::lock_guard<std::recursive_mutex> lock(gate_->mutex);
        gate_->open = false;
    }

private:
    struct Gate
    {
        std::recursive_mutex mutex;
        bool open = true;
    };

    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    QObject context_;
};
