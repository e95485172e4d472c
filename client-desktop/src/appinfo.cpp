#include "appinfo.h"

#include "appinfoconfig.h"

namespace AppInfo {

QString applicationName() { return QStringLiteral(ZORVEK_APP_NAME); }
QString applicationDisplayName() { return QStringLiteral(ZORVEK_APP_DISPLAY_NAME); }
QString organizationName() { return QStringLiteral(ZORVEK_ORGANIZATION_NAME); }
QString organizationDomain() { return QStringLiteral(ZORVEK_ORGANIZATION_DOMAIN); }

QString versionString()
{
    return QStringLiteral("%1.%2 (%3)").arg(QStringLiteral(ZORVEK_APP_VERSION), QString::number(buildNumber()),
                                             QStringLiteral(ZORVEK_APP_REVISION));
}

int buildNumber() { return ZORVEK_APP_BUILD_NUMBER; }
QString urlScheme() { return QStringLiteral(ZORVEK_URL_SCHEME); }
QString defaultCountryCodePrefix() { return QStringLiteral(ZORVEK_DEFAULT_COUNTRY_CODE_PREFIX); }
QString appStoreUrl() { return QStringLiteral(ZORVEK_APP_STORE_URL); }
QString googlePlayUrl() { return QStringLiteral(ZORVEK_GOOGLE_PLAY_URL); }
QString downloadUrl() { return QStringLiteral(ZORVEK_DOWNLOAD_URL); }
QString privacyPolicyUrl() { return QStringLiteral(ZORVEK_PRIVACY_POLICY_URL); }
QString supportEmail() { return QStringLiteral(ZORVEK_SUPPORT_EMAIL); }
QString updatesUrl() { return QStringLiteral(ZORVEK_UPDATES_URL); }
QString updatesOsKey() { return QStringLiteral(ZORVEK_UPDATES_OS_KEY); }

}  // namespace AppInfo
