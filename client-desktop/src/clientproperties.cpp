#include "clientproperties.h"

#include "appinfo.h"

ClientProperties::ClientProperties(QObject* parent)
    : QObject(parent)
{
}

QString ClientProperties::targetName() const { return AppInfo::applicationName(); }
QString ClientProperties::defaultCountryCode() const { return AppInfo::defaultCountryCodePrefix(); }

void ClientProperties::onAccountUserIdleChanged(bool idle)
{
    userIdle_ = idle;
    emit userIdleChanged(idle);
}

void ClientProperties::onAuthorizationStatusChanged(ClientProperties::AuthorizationStatus status)
{
    authorizationStatus_ = status;
    emit authorizationStatusChanged();
}
