#pragma once

#include "core/controllers/uifacing/apiresult.h"

#include <QMetaType>
#include <QtGlobal>

namespace CoreApi {

// A number and whether it could be read.
struct Int64Result
{
    APIResult code = APIResult::Ok;
    qint64 value = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::Int64Result)
