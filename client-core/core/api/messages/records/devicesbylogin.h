#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace CoreApi {
namespace ApiV2 {

// Device serials per login hash.
using DevicesByLogin = QList<QPair<QByteArray, QList<qint64>>>;

}  // namespace ApiV2
}  // namespace CoreApi
