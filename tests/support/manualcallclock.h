#pragma once

// Time for the call transport that moves only when a test says so: timers
// made through source() run out during advance(), in the order of their
// deadlines (equal deadlines in starting order); a repeating one starts over
// with its interval. Header-only.

#include "core/network/calls/calltimesource.h"

#include <limits>
#include <memory>
#include <vector>

class ManualCallClock
{
public:
    ManualCallClock() = default;
    ManualCallClock(const ManualCallClock&) = delete;
    ManualCallClock& operator=(const ManualCallClock&) = delete;
    // A timer that never ran out may hold what owns it (a dead call keeps
    // itself until its stop timer): its function goes with the clock, so
    // that cycle ends with the test. Functions dropped here may make or drop
    // timers of their own.
    ~ManualCallClock()
    {
        for (size_t i = 0; i < entries_.size(); ++i) {
            std::function<void()> dropped = std::move(entries_[i]->onTimeout);
            entries_[i]->onTimeout = nullptr;
        }
    }

    CallTimeSource source()
    {
        return {[this] { return now_; },
                [this](CallTimeSource::Mode mode, std::function<void()> onTimeout) -> std::unique_ptr<CallTimer> {
                    auto entry = std::make_shared<Entry>();
                    entry->repeating = mode == CallTimeSource::Mode::Repeating;
                    entry->onTimeout = std::move(onTimeout);
                    entries_.push_back(entry);
                    return std::make_unique<Timer>(this, entry);
                }};
    }

    qint64 now() const { return now_; }

    // The earliest deadline of a running timer; max() when none runs.
    qint64 nextDeadline() const
    {
        qint64 next = std::numeric_limits<qint64>::max();
        for (const auto& entry : entries_) {
            if (entry->active && !entry->gone)
                next = std::min(next, entry->deadline);
        }
        return next;
    }

    // Runs every timer due up to now + ms, the clock standing at each
    // deadline while its timer runs, and ends at now + ms.
    void advance(qint64 ms) { advanceTo(now_ + ms); }
    void advanceTo(qint64 when)
    {
        for (;;) {
            std::shared_ptr<Entry> due;
            for (const auto& entry : entries_) {
                if (entry->active && !entry->gone && entry->deadline <= when
                    && (!due || entry->deadline < due->deadline
                        || (entry->deadline == due->deadline && entry->order < due->order)))
                    due = entry;
            }
            if (!due)
                break;
            now_ = std::max(now_, due->deadline);
            if (due->repeating)
                schedule(*due, due->interval);
            else
                due->active = false;
            due->onTimeout();
        }
        now_ = std::max(now_, when);
    }

private:
    struct Entry
    {
        bool repeating = false;
        bool active = false;
        bool gone = false;
        int interval = 0;
        qint64 deadline = 0;
        quint64 order = 0;
        std::function<void()> onTimeout;
    };

    class Timer : public CallTimer
    {
    public:
        Timer(ManualCallClock* clock, std::shared_ptr<Entry> entry)
            : clock_(clock)
            , entry_(std::move(entry))
        {
        }
        ~Timer() override { entry_->gone = true; }
        void start(int intervalMs) override { clock_->schedule(*entry_, intervalMs); }
        void stop() override { entry_->active = false; }
        bool isActive() const override { return entry_->active; }
        int interval() const override { return entry_->interval; }

    private:
        ManualCallClock* clock_;
        std::shared_ptr<Entry> entry_;
    };

    void schedule(Entry& entry, int intervalMs)
    {
        entry.interval = intervalMs;
        entry.active = true;
        entry.deadline = now_ + intervalMs;
        entry.order = nextOrder_++;
    }

    qint64 now_ = 0;
    quint64 nextOrder_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};
