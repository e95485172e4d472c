/*
 * Supplies the core version text, alone or with a leading comma for crash reports.
 */
#include "messenger/text/coreversion.h"

namespace CoreApi {

QString coreVersionString()
{
    return QStringLiteral("v220411_alpha2");
}

QString coreVersionCrashReportSuffix()
{
    return QStringLiteral(", ") + coreVersionString();
}

} // namespace CoreApi
