#pragma once

#include <QString>

// The build's identity: names, version and the outside addresses the client
// links to. Values come from build settings; safe to call from any thread.
namespace AppInfo {

QString applicationName();
QString applicationDisplayName();
QString organizationName();
QString organizationDomain();
// "<version>.<build number> (<revision>)".
QString versionString();
int buildNumber();
QString urlScheme();
QString defaultCountryCodePrefix();
QString appStoreUrl();
QString googlePlayUrl();
QString downloadUrl();
QString privacyPolicyUrl();
QString supportEmail();
QString updatesUrl();
// The member of the update document that describes this client's builds.
QString updatesOsKey();

}  // namespace AppInfo
