/*
 * Passes text settings between the UI and the Settings store, addressed by a key alone. Both slots
 * end by calling their delegate once, with false or a null string when there is no store. Since
 * the store belongs to the core's first stage, this controller is ready before the container has
 * been opened.
 */
#include "core/controllers/uifacing/settingsunencryptedcontroller.h"

#include "core/components/dependentcomponents.h"
#include "core/storages/settings.h"

#include <QThread>
#include <QVariant>

SettingsUnencryptedController::SettingsUnencryptedController(const std::shared_ptr<QThread>& thread,
                                                             std::shared_ptr<zorvek::settings::Settings> settings)
    : SettingsUnencryptedGeneratedInterface(true)
    , settings_(std::move(settings))
{
    // Registered by name so that a queued call can carry the delegates to the thread this object
    // is moved to below.
    qRegisterMetaType<SettingsUnencryptedGetValueDelegate>("SettingsUnencryptedGetValueDelegate");
    qRegisterMetaType<SettingsUnencryptedSetValueDelegate>("SettingsUnencryptedSetValueDelegate");
    if (thread)
        moveToThread(thread.get());
}

void SettingsUnencryptedController::set(const QString& key, const QString& value,
                                        SettingsUnencryptedSetValueDelegate delegate)
{
    // The caller learns whether the value was stored.
    delegate.callAndRelease(settings_ && settings_->setVariant(key, QVariant(value)));
}

void SettingsUnencryptedController::get(const QString& key, SettingsUnencryptedGetValueDelegate delegate)
{
    // Starts out invalid and is filled by getVariant; if it is left untouched, the check below
    // turns it into a null string.
    QVariant value;
    if (settings_)
        settings_->getVariant(key, value);
    // A value another component stored in another type reads as its text,
    // or as nothing when it has none.
    delegate.callAndRelease(value.isValid() && value.canConvert<QString>() ? value.toString() : QString());
}

bool SettingsUnencryptedController::doInitialize()
{
    // Initialisation fails if the store is not ready, which is why the core initialises settings_
    // ahead of this controller.
    if (!dependentComponentsReady({settings_.get()}))
        return false;
    return SettingsUnencryptedGeneratedInterface::doInitialize();
}
