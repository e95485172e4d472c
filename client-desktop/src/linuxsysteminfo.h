#pragma once

#include <QString>

// Where this machine's identity comes from on Linux: the machine identifier
// of systemd/D-Bus and a description built from os-release, the kernel
// version and the host name. The root is "/" except in tests.
class LinuxSystemInfo
{
public:
    explicit LinuxSystemInfo(const QString& root = QStringLiteral("/"));

    // /etc/machine-id, else /var/lib/dbus/machine-id; empty when neither holds
    // an identifier.
    QString machineId() const;
    // "<os-release PRETTY_NAME> <kernel version> <host name>", pieces that are
    // unknown left out.
    QString osDescription() const;
    // PRETTY_NAME (or NAME and VERSION) of /etc/os-release, else
    // /usr/lib/os-release.
    QString osName() const;

    // The value of key in os-release text; quotes and shell escapes removed.
    static QString osReleaseValue(const QByteArray& osRelease, const QByteArray& key);

private:
    QByteArray readSmallFile(const QString& path) const;

    QString root_;
};
