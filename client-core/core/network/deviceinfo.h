#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QList>
#include <QMetaType>

class FrontBodyReader;

// One device of the account, as the device-list result gives it.
struct DeviceInfo
{
    qint64 value = 0;
    // The value that removing the device takes.
    qint64 devHash = 0;
    // UTF-8.
    QByteArray name;
    QDateTime registered;
    // The address as text, UTF-8.
    QByteArray ip;
    qint8 os = 0;

    void read(FrontBodyReader& body);
};

QDataStream& operator>>(QDataStream& stream, DeviceInfo& info);

Q_DECLARE_METATYPE(DeviceInfo)
