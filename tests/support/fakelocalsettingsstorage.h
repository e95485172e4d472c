#pragma once

// The settings storage held in memory; its values outlive a restart of the
// component that reads them. Header-only: only tests that link the storages
// use it.

#include "core/storages/localsettingsstorage.h"

#include <QHash>
#include <QPair>
#include <QSqlDatabase>

class FakeLocalSettingsStorage : public LocalSettingsStorage
{
public:
    FakeLocalSettingsStorage()
        : LocalSettingsStorage(nullptr, QSqlDatabase())
    {
    }

    QVariant getValue(const QString& section, const QString& key) override
    {
        return values.value(qMakePair(section, key));
    }
    bool setValue(const QString& section, const QString& key, const QVariant& value, bool isTemp = false) override
    {
        Q_UNUSED(isTemp)
        ++writes;
        values.insert(qMakePair(section, key), value);
        return true;
    }

    QHash<QPair<QString, QString>, QVariant> values;
    int writes = 0;
};
