#pragma once

#include "core/utils/optional.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace CoreApi {

// What a list row shows of one contact; the credential is its first known.
struct ContactRecordData
{
    qint64 contactId = 0;
    int credentialType = 0;
    QString credential;
    utility::optional<QString> name;
    QString displayName;
    QString company;
    utility::optional<QByteArray> photo;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ContactRecordData)
