#pragma once

// The container's settings storage held in memory: values by section and
// key, every write recorded. Header-only: only the tests that link the
// storage layer use it.

#include "core/storages/localsettingsstorage.h"

#include <QMap>
#include <QPair>
#include <QStringList>

class FakeLocalSettingsStorage : public LocalSettingsStorage
{
public:
    FakeLocalSettingsStorage()
        : LocalSettingsStorage(nullptr, QSqlDatabase())
    {
    }

    QVariant getValue(const QString& section, const QString& key) override { return values.value({section, key}); }
    bool setValue(const QString& section, const QString& key, const QVariant& value, bool = false) override
    {
        writes << section + QLatin1Char('/') + key;
        values.insert({section, key}, value);
        return true;
    }
    void clearSection(const QString& section) override
    {
        clearedSections << section;
        for (auto it = values.begin(); it != values.end();) {
            if (it.key().first == section)
                it = values.erase(it);
            else
                ++it;
        }
    }

    // Test side.
    QMap<QPair<QString, QString>, QVariant> values;
    QStringList writes;
    QStringList clearedSections;

protected:
    // Ready without a database, for components that check it is initialised.
    bool doInitialize() override { return CoreComponent::doInitialize(); }
};
