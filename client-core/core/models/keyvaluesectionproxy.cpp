/*
 * Forwards reads and writes to the shared settings storage under a section fixed at construction;
 * without a storage, a write stores nothing and returns false.
 */
#include "core/models/keyvaluesectionproxy.h"

#include "core/storages/localsettingsstorage.h"

KeyValueSectionProxy::KeyValueSectionProxy(std::shared_ptr<LocalSettingsStorage> storage, QString section)
    : storage_(std::move(storage))
    , section_(std::move(section))
{
}

QVariant KeyValueSectionProxy::sectionValue(const QString& key) const
{
    return storage_ ? storage_->getValue(section_, key) : QVariant();
}

bool KeyValueSectionProxy::setSectionValue(const QString& key, const QVariant& value, bool isTemp)
{
    return storage_ && storage_->setValue(section_, key, value, isTemp);
}
