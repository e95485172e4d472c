#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One entry of the platform's network list.
struct NetIfaceInfo
{
    int id = 0;
    int bearer = 0;          // 2: connected; any other value: not connected
    bool isDefault = false;  // the interface the system uses by default
    QString name;
    QString humanName;

    bool operator==(const NetIfaceInfo& other) const
    {
        return id == other.id && bearer == other.bearer && isDefault == other.isDefault
               && name == other.name && humanName == other.humanName;
    }
    bool operator!=(const NetIfaceInfo& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(NetIfaceInfo)
Q_DECLARE_METATYPE(QList<NetIfaceInfo>)
