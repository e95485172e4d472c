#pragma once

#include "core/controllers/uifacing/stringresult.h"

#include <QList>
#include <QMetaType>
#include <QtGlobal>

// One contact of the contact list as the list's provider first needs it; the
// display name is missing when its code is not 0.
struct ContactMetaInfoDTO
{
    qint64 contactId = 0;
    CoreApi::StringResult displayName;
};

Q_DECLARE_METATYPE(ContactMetaInfoDTO)
