/*
 * Reads the machine identifier and the system's name from small text files below a chosen root.
 * machineId and osName each try a second path when the first yields nothing usable; osDescription
 * joins osName with the kernel version and host name, which come from QSysInfo and so ignore the
 * root.
 */
#include "linuxsysteminfo.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <QSysInfo>

namespace {

// Both files are tiny; never read more than this of whatever lies there.
constexpr qint64 kMaxFileSize = 64 * 1024;

// Exactly 32 lower-case hex digits; upper case or dashes are refused.
bool isMachineId(const QByteArray& text)
{
    if (text.size() != 32)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

}  // namespace

// The paths appended later begin with a slash, so one at the end is dropped: "/" becomes empty and
// "/etc/machine-id" stays as it is.
LinuxSystemInfo::LinuxSystemInfo(const QString& root)
    : root_(root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root)
{
}

QByteArray LinuxSystemInfo::readSmallFile(const QString& path) const
{
    QFile file(root_ + path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kMaxFileSize);
}

QString LinuxSystemInfo::machineId() const
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        // Without the trim, a closing newline would make 33 characters and fail the length check.
        const QByteArray id = readSmallFile(QString::fromLatin1(path)).trimmed();
        if (isMachineId(id))
            return QString::fromLatin1(id);
    }
    return {};
}

QString LinuxSystemInfo::osReleaseValue(const QByteArray& osRelease, const QByteArray& key)
{
    // The "=" belongs to the prefix so that VERSION does not match a VERSION_ID line.
    const QByteArray prefix = key + '=';
    for (const QByteArray& rawLine : osRelease.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith(prefix))
            continue;
        QByteArray value = line.mid(prefix.size());
        // At least two characters, so a lone quote is not taken for both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            const bool singleQuoted = value.front() == '\'';
            value = value.mid(1, value.size() - 2);
            // Backslashes inside single quotes are literal, so this value skips the unescaping
            // below.
            if (singleQuoted)
                return QString::fromUtf8(value);
        }
        QByteArray unescaped;
        unescaped.reserve(value.size());
        for (int i = 0; i < value.size(); ++i) {
            // Drops the backslash and keeps what follows: \$ becomes $. A backslash at the very
            // end stays.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unescaped.append(value[i]);
        }
        return QString::fromUtf8(unescaped);
    }
    return {};
}

QString LinuxSystemInfo::osName() const
{
    QByteArray osRelease = readSmallFile(QStringLiteral("/etc/os-release"));
    // A missing, unreadable or empty file all lead to the second path.
    if (osRelease.isEmpty())
        osRelease = readSmallFile(QStringLiteral("/usr/lib/os-release"));
    const QString pretty = osReleaseValue(osRelease, "PRETTY_NAME");
    if (!pretty.isEmpty())
        return pretty;
    QStringList parts;
    for (const char* key : {"NAME", "VERSION"}) {
        const QString value = osReleaseValue(osRelease, key);
        if (!value.isEmpty())
            parts << value;
    }
    return parts.join(QLatin1Char(' '));
}

QString LinuxSystemInfo::osDescription() const
{
    QStringList parts;
    for (const QString& part : {osName(), QSysInfo::kernelVersion(), QSysInfo::machineHostName()}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QLatin1Char(' '));
}
