#pragma once

#include "core/utils/optional.h"

#include <QByteArray>

// A contact looked up by login hash; each engaged condition must equal the
// contact's flag of the same name.
struct ContactHashFilter
{
    QByteArray hash;
    utility::optional<bool> hidden;
    utility::optional<bool> authorized;
    utility::optional<bool> lookupPending;
};
