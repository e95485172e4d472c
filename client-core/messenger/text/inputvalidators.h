#pragma once

#include "messenger/text/inputvalidator.h"

#include <QString>

namespace CoreApi {

// Lengths are counted in UTF-16 code units.
InputValidator::Result validateUsername(const QString& text);
InputValidator::Result validateEmail(const QString& text);
InputValidator::Result validatePhoneNumber(const QString& text);
InputValidator::Result validateDisplayName(const QString& text);

// Control characters removed, white space collapsed, at most 50 units.
QString sanitizeDisplayName(const QString& text);

} // namespace CoreApi
