#pragma once

#include <QElapsedTimer>

#include <cstdint>

// Milliseconds since it was made, never going back: the default clock of the
// parts that take an injected one. Copies share the start.
class MonotonicMilliseconds
{
public:
    MonotonicMilliseconds() { timer_.start(); }
    std::int64_t operator()() const { return timer_.elapsed(); }

private:
    QElapsedTimer timer_;
};
