#pragma once

#include <QString>

// Leaves a name that passes the display-name rules unchanged; any other loses
// its control characters and runs of white space and is cut to 50 characters.
// Shared by the contact mapper and the contact list providers.
void normalizeDisplayName(QString& name);
