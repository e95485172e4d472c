#include "clientfeatures.h"

ClientFeatures::ClientFeatures(QObject* parent)
    : QObject(parent)
{
}

bool ClientFeatures::contains(Feature feature) const
{
    switch (feature) {
    case Registration:
    case ThreeWayRegistration:
    case TwoFactorAuth:
    case CanEditProfile:
    case TextEntitiesLinks:
    case UpdatesChecker:
    case AppUrlScheme:
    case ThemePicker:
        return true;
    default:
        return false;
    }
}
