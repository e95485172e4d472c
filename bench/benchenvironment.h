#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <cstdlib>

// Sizes and the scratch directory of a benchmark from its environment, so
// that a quick run is possible.

// The positive number in the variable, or the fallback.
inline int benchSizeFromEnvironment(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    const int parsed = value ? std::atoi(value) : 0;
    return parsed > 0 ? parsed : fallback;
}

// BENCH_DIR, or /tmp.
inline QString benchScratchDirectory()
{
    const QByteArray dir = qgetenv("BENCH_DIR");
    return dir.isEmpty() ? QStringLiteral("/tmp") : QString::fromLocal8Bit(dir);
}

// Resident memory of the process (this one by default) in kB; 0 when /proc
// cannot tell.
inline long benchResidentKb(qint64 pid = 0)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}
