#pragma once

#include "core/controllers/uifacing/apiresult.h"
#include "core/datamodels/credential.h"

#include <QList>
#include <QMetaType>

namespace CoreApi {

// Credentials and whether they could be read.
struct CredentialListResult
{
    APIResult code = APIResult::Ok;
    QList<CoreApi::Credential> value;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::CredentialListResult)
