#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

namespace CoreApi {
struct DeviceInfoData;
}

// One device of the account, as the devices dialog shows it. The name and the
// address come from the server: views show them as plain text.
class Device
{
    Q_GADGET

public:
    enum Os {
        Unknown = 0,
        Linux = 1,
        Windows = 2,
        Android = 3,
        Mac = 4,
        Ios = 5,
        Count = 6,
    };
    Q_ENUM(Os)

    Device() = default;
    Device(qint64 id, QString ip, Os os, QString name, QDateTime registered);

    // The core's record, its operating-system code mapped to ours.
    static Device fromCore(const CoreApi::DeviceInfoData& data);
    static Os osFromCoreCode(int code);

    bool operator==(const Device& other) const;
    bool operator!=(const Device& other) const { return !(*this == other); }

    qint64 id = 0;
    QString ip;
    Os os = Unknown;
    QString name;
    QDateTime registered;
};

Q_DECLARE_METATYPE(Device)
