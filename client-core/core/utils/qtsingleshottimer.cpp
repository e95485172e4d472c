/*
 * Wraps a QTimer whose interval and callback are fixed at construction, leaving it stopped until
 * start.
 */
#include "core/utils/qtsingleshottimer.h"

QtSingleShotTimer::QtSingleShotTimer(int intervalMs, std::function<void()> onTimeout)
{
    timer_.setSingleShot(true);
    timer_.setInterval(intervalMs);
    // With no context object the callback runs directly in the timer's thread; the connection ends
    // with timer_.
    QObject::connect(&timer_, &QTimer::timeout, std::move(onTimeout));
}

SingleShotTimer::Factory QtSingleShotTimer::factory()
{
    return [](int intervalMs, std::function<void()> onTimeout) -> std::unique_ptr<SingleShotTimer> {
        return std::make_unique<QtSingleShotTimer>(intervalMs, std::move(onTimeout));
    };
}

void QtSingleShotTimer::start() { timer_.start(); }

void QtSingleShotTimer::stop() { timer_.stop(); }

bool QtSingleShotTimer::isActive() const { return timer_.isActive(); }
