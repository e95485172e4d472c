#pragma once

#include <QString>

// A contact's id and display name; {0, ""} for an unknown login hash.
struct ContactIdAndName
{
    qint64 contactId = 0;
    QString displayName;
};
