#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// This installation as the device list knows it.
struct CurrentDeviceInfo
{
    // Never negative; the same for as long as the settings keep its seed.
    qint64 deviceId = 0;
    QString name;
    // UTF-8 of the platform's profile id.
    QByteArray profileId;
};

Q_DECLARE_METATYPE(CurrentDeviceInfo)
