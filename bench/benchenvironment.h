#pragma once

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
