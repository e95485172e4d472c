#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// A timer of the call transport that restarts with any interval; made
// through CallTimeSource, so that tests drive time themselves.
class CallTimer
{
public:
    virtual ~CallTimer() = default;
    // (Re)starts with the interval, also while running.
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual int interval() const = 0;
};

// The clock and the timers of one call transport object. The timers run on
// the thread that makes them, which is the owner's.
struct CallTimeSource
{
    enum class Mode { SingleShot, Repeating };
    using TimerFactory = std::function<std::unique_ptr<CallTimer>(Mode mode, std::function<void()> onTimeout)>;

    std::function<qint64()> nowMs;  // milliseconds since the epoch
    TimerFactory makeTimer;

    // The system clock and QTimer.
    static CallTimeSource system();
};
