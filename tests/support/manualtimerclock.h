#pragma once

#include "core/utils/singleshottimer.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

// Time that moves only when a test says so: timers made through factory()
// run out during advance(), in the order of their deadlines.
class ManualTimerClock
{
public:
    SingleShotTimer::Factory factory();

    void advance(qint64 ms);
    qint64 now() const { return now_; }
    // Timers the factory made, and their intervals in making order.
    int timersMade() const { return static_cast<int>(timers_.size()); }
    int intervalOf(int index) const;
    // When the timer runs out, as of its last start.
    qint64 deadlineOf(int index) const;
    int activeTimers() const;

private:
    struct Entry
    {
        int intervalMs = 0;
        bool active = false;
        qint64 deadline = 0;
        std::function<void()> onTimeout;
    };
    class Timer;

    qint64 now_ = 0;
    std::vector<std::shared_ptr<Entry>> timers_;
};
