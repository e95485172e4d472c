#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

namespace CoreApi {

// One device of the account as the desktop shows it.
struct DeviceInfoData
{
    // The hash a removal takes.
    qint64 id = 0;
    QString name;
    QDateTime registered;
    QString ip;
    // The operating system; 7 where the server's type is none the client knows.
    int os = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::DeviceInfoData)
