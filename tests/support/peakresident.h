#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

// The process's peak resident size, for tests that show a decoder never
// allocated (and filled) what an input asks for.
namespace PeakResident {

// Starts a new peak from the present size; false where the kernel refuses,
// and in an AddressSanitizer build, whose quarantine keeps up to 256 MB of
// freed blocks resident: a reader that frees each chunk it reads would look
// as if it had held the whole file.
inline bool reset()
{
#ifdef __SANITIZE_ADDRESS__
    return false;
#else
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
#endif
}

// In KiB; -1 when it cannot be read.
inline qint64 kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace PeakResident
