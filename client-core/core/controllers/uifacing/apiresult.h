#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace CoreApi {

// 0: the value is valid; 1: the id is not held or the value cannot be had.
enum class APIResult : qint32 {
    Ok = 0,
    InvalidId = 1,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::APIResult)
