#pragma once

// What the playback benchmarks share: the process's CPU time and counting
// late video frames.

#include "multimedia/multimediaplayer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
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

// Plays the bytes to their end (or the player's error), starting once the
// player is ready, as the viewer does; the CPU seconds it took.
inline double playToEnd(MultimediaPlayer& player, const QByteArray& bytes)
{
    QEventLoop loop;
    QObject::connect(&player, &MultimediaPlayer::stateChanged, &loop, [&] {
        if (player.state() == MultimediaPlayer::Ready)
            player.play();
        if (player.state() == MultimediaPlayer::Finished || player.state() == MultimediaPlayer::Error)
            loop.quit();
    });
    const double before = cpuSeconds(RUSAGE_SELF);
    player.setMultimedia(bytes);
    loop.exec();
    return cpuSeconds(RUSAGE_SELF) - before;
}

// The 1080p 30 fps H.264 clip of 10 s the playback benchmarks play, made
// with the ffmpeg tool at path; its bytes, empty when ffmpeg failed.
inline QByteArray makeClip1080(const QString& path)
{
    QProcess make;
    make.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
               {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10", "-c:v",
                "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", path});
    if (!make.waitForFinished(600000) || make.exitCode() != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Decodes the file with the ffmpeg tool alone; false when it failed. The
// CPU time of the tool in seconds.
inline bool decodeWithFfmpeg(const QString& path, double* cpu)
{
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")), {"-v", "error", "-i", path, "-f", "null", "-"});
    const bool ok = process.waitForFinished(600000) && process.exitCode() == 0;
    *cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
    return ok;
}

}  // namespace benchtiming
