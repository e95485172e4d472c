#pragma once

#include "core/controllers/uifacing/apiresult.h"

#include <QByteArray>
#include <QMetaType>

namespace CoreApi {

// Bytes and whether they could be read.
struct ByteArrayResult
{
    APIResult code = APIResult::Ok;
    QByteArray value;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ByteArrayResult)
