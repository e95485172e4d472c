#pragma once

#include <QString>

namespace CoreApi {

// The core's version text.
QString coreVersionString();
// The form appended to a crash report: ", " and the version text.
QString coreVersionCrashReportSuffix();

} // namespace CoreApi
