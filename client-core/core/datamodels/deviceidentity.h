#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// The identity of this installation towards the servers.
struct DeviceIdentity
{
    qint64 deviceHash = 0;
    QString deviceName;
    QByteArray deviceUniqueHash;
};

Q_DECLARE_METATYPE(DeviceIdentity)
