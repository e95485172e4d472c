#pragma once

#include "core/controllers/uifacing/apiresult.h"
#include "core/models/contactinfo.h"

#include <QMetaType>

namespace CoreApi {

// A contact's info and whether it could be read.
struct ContactInfoResult
{
    APIResult code = APIResult::Ok;
    CoreApi::ContactInfo value;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ContactInfoResult)
