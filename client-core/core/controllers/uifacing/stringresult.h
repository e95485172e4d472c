#pragma once

#include "core/controllers/uifacing/apiresult.h"

#include <QMetaType>
#include <QString>

namespace CoreApi {

// A text and whether it could be read.
struct StringResult
{
    APIResult code = APIResult::Ok;
    QString value;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::StringResult)
