/*
 * Runs timers against a counter instead of real time. The factory lists an entry and shares it
 * with the timer it returns; advance works on the entries alone. They stay listed after their
 * timers are gone, so an index keeps naming the same timer. The clock must outlive any timer that
 * is still started.
 */
#include "support/manualtimerclock.h"

class ManualTimerClock::Timer : public SingleShotTimer
{
public:
    Timer(ManualTimerClock* clock, std::shared_ptr<Entry> entry)
        : clock_(clock)
        , entry_(std::move(entry))
    {
    }
    ~Timer() override { entry_->active = false; }

    void start() override
    {
        entry_->active = true;
        entry_->deadline = clock_->now_ + entry_->intervalMs;
    }
    void stop() override { entry_->active = false; }
    bool isActive() const override { return entry_->active; }

private:
    ManualTimerClock* clock_;
    std::shared_ptr<Entry> entry_;
};

SingleShotTimer::Factory ManualTimerClock::factory()
{
    return [this](int intervalMs, std::function<void()> onTimeout) -> std::unique_ptr<SingleShotTimer> {
        auto entry = std::make_shared<Entry>();
        entry->intervalMs = intervalMs;
        entry->onTimeout = std::move(onTimeout);
        timers_.push_back(entry);
        return std::make_unique<Timer>(this, entry);
    };
}

void ManualTimerClock::advance(qint64 ms)
{
    const qint64 end = now_ + ms;
    for (;;) {
        std::shared_ptr<Entry> next;
        // Searched afresh after each callback, which may start, stop or make timers. The strict
        // comparison lets the timer made first win equal deadlines.
        for (const auto& entry : timers_) {
            if (entry->active && entry->deadline <= end && (!next || entry->deadline < next->deadline))
                next = entry;
        }
        if (!next)
            break;
        // Time stands at the deadline during the callback: from 0, advance(25) runs a
        // self-restarting timer of 10 at 10 and 20.
        now_ = next->deadline;
        // Cleared before the callback, so that a restart from inside it sticks.
        next->active = false;
        next->onTimeout();
    }
    now_ = end;
}

int ManualTimerClock::intervalOf(int index) const { return timers_.at(static_cast<size_t>(index))->intervalMs; }

qint64 ManualTimerClock::deadlineOf(int index) const { return timers_.at(static_cast<size_t>(index))->deadline; }

int ManualTimerClock::activeTimers() const
{
    int count = 0;
    for (const auto& entry : timers_)
        count += entry->active ? 1 : 0;
    return count;
}
