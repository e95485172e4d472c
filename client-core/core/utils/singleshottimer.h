#pragma once

#include <functional>
#include <memory>

// A restartable single-shot timer, made through a factory so that tests drive
// time themselves.
class SingleShotTimer
{
public:
    // A stopped timer that calls onTimeout once per start that runs out.
    using Factory = std::function<std::unique_ptr<SingleShotTimer>(int intervalMs, std::function<void()> onTimeout)>;

    virtual ~SingleShotTimer() = default;

    // Starts the full interval again, also while running.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};
