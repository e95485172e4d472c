/*
 * Passes text settings between the UI and LocalSettingsStorage, addressed by section and key. Both
 * slots finish by calling their delegate once with the outcome, also when there is no storage. The
 * component initialises only after the storage has done so, which ties its start to the opening of
 * the container.
 */
#include "core/controllers/uifacing/settingsencryptedcontroller.h"

#include "core/components/dependentcomponents.h"
#include "core/storages/localsettingsstorage.h"

#include <QThread>

SettingsEncryptedController::SettingsEncryptedController(const std::shared_ptr<QThread>& thread,
                                                         std::shared_ptr<LocalSettingsStorage> settingsStorage)
    : SettingsEncryptedGeneratedInterface(true)
    , settingsStorage_(std::move(settingsStorage))
{
    // Queued signals and slots find argument types by their registered name, so both delegates
    // must be known before a call can cross threads.
    qRegisterMetaType<SettingsEncryptedGetValueDelegate>("SettingsEncryptedGetValueDelegate");
    qRegisterMetaType<SettingsEncryptedSetValueDelegate>("SettingsEncryptedSetValueDelegate");
    if (thread)
        moveToThread(thread.get());
}

void SettingsEncryptedController::get(const QString& section, const QString& key,
                                      SettingsEncryptedGetValueDelegate delegate)
{
    // A missing storage, a missing entry and a stored null all reach the caller as a null string.
    const QVariant value = settingsStorage_ ? settingsStorage_->getValue(section, key) : QVariant();
    delegate.callAndRelease(value.isNull() ? QString() : value.toString());
}

void SettingsEncryptedController::set(const QString& section, const QString& key, const QString& value,
                                      SettingsEncryptedSetValueDelegate delegate)
{
    // Without a storage the && stops early and the caller gets false.
    delegate.callAndRelease(settingsStorage_ && settingsStorage_->setValue(section, key, QVariant(value), false));
}

bool SettingsEncryptedController::doInitialize()
{
    // A storage that is not ready makes this component's own initialisation fail; the core
    // therefore initialises localSettingsStorage_ first.
    if (!dependentComponentsReady({settingsStorage_.get()}))
        return false;
    return SettingsEncryptedGeneratedInterface::doInitialize();
}
