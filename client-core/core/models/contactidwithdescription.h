#pragma once

#include <QMetaType>
#include <QString>

namespace CoreApi {

// A member to invite to a group chat.
struct ContactIdWithDescription
{
    qint64 contactId = 0;
    QString description;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ContactIdWithDescription)
