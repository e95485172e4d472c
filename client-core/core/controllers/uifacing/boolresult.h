#pragma once

#include "core/controllers/uifacing/apiresult.h"

#include <QMetaType>

namespace CoreApi {

// A flag and whether it could be read.
struct BoolResult
{
    APIResult code = APIResult::Ok;
    bool value = false;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::BoolResult)
