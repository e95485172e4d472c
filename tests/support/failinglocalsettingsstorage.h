#pragma once

// The container's settings storage with writes that fail on demand, as they
// do on a full disk or a closed container. Header only: the tests that
// include it link the storages.

#include "core/storages/localsettingsstorage.h"

#include <atomic>

class FailingLocalSettingsStorage : public LocalSettingsStorage
{
public:
    using LocalSettingsStorage::LocalSettingsStorage;

    bool setValue(const QString& section, const QString& key, const QVariant& value, bool isTemp = false) override
    {
        ++writes;
        if (failWrites.load())
            return false;
        return LocalSettingsStorage::setValue(section, key, value, isTemp);
    }

    std::atomic<bool> failWrites{false};
    std::atomic<int> writes{0};
};
