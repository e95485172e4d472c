#pragma once

#include "core/controllers/uifacing/boolresult.h"
#include "core/controllers/uifacing/credentiallistresult.h"
#include "core/controllers/uifacing/stringresult.h"

#include <QMetaType>
#include <QtGlobal>

// What the contact repository reads of one contact on the core thread; it
// travels by value to the GUI thread, where the mapper applies it.
struct ContactDTO
{
    qint64 contactId = 0;
    CoreApi::StringResult displayName;
    CoreApi::StringResult company;
    // True when the contact's small avatar is not empty.
    CoreApi::BoolResult hasAvatar;
    CoreApi::BoolResult blocked;
    CoreApi::BoolResult inContactList;
    CoreApi::CredentialListResult knownCredentials;
};

Q_DECLARE_METATYPE(ContactDTO)
