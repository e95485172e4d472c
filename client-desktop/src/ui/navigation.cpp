/*
 * Holds the current destination and announces real changes only.
 */
#include "navigation.h"

#include <QLoggingCategory>
#include <QMetaEnum>

Q_LOGGING_CATEGORY(lcNavigation, "app.navigation")

Navigation::Navigation(QObject* parent)
    : QObject(parent)
{
}

void Navigation::setDestination(int newDestination)
{
    // Writing the value already held emits nothing, so a handler that writes it back cannot loop.
    if (destination_ == newDestination)
        return;
    destination_ = newDestination;
    qCDebug(lcNavigation) << "setDestination" << QMetaEnum::fromType<Destination>().valueToKey(newDestination);
    emit destinationChanged();
}

void Navigation::showRegistration()
{
    setDestination(RegistrationWizard);
}
