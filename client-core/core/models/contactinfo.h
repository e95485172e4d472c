#pragma once

#include "core/datamodels/credential.h"

#include <QList>
#include <QMetaType>
#include <QString>

namespace CoreApi {

// One contact as the contacts interface describes it in a single answer.
struct ContactInfo
{
    qint64 contactId = 0;
    // Known only by a login hash, or without any name to show.
    int isUnknown = 0;
    QString name;
    QString displayName;
    QString company;
    QList<Credential> credentials;
    bool registered = false;
    bool authorized = false;
    bool favorites = false;
    bool invited = false;
    bool blocked = false;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ContactInfo)
