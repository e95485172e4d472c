#pragma once

// What the playback benchmarks share: the process's CPU time and counting
// late video frames.

#include <QElapsedTimer>
#include <QVideoFrame>

#include <sys/resource.h>

namespace benchtiming {

// User and system time of RUSAGE_SELF or RUSAGE_CHILDREN, in seconds.
inline double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Frames presented later than one frame period after they were due, the
// first frame setting the origin of the media clock.
class LateFrames
{
public:
    explicit LateFrames(qint64 framePeriodMs)
        : period_(framePeriodMs)
    {
        clock_.start();
    }
    void presented(const QVideoFrame& frame)
    {
        const qint64 due = frame.startTime() / 1000;
        if (presented_ == 0)
            origin_ = clock_.elapsed() - due;
        if (clock_.elapsed() - origin_ - due > period_)
            ++late_;
        ++presented_;
    }
    int count() const { return presented_; }
    int late() const { return late_; }

private:
    QElapsedTimer clock_;
    qint64 period_;
    qint64 origin_ = 0;
    int presented_ = 0;
    int late_ = 0;
};

}  // namespace benchtiming
