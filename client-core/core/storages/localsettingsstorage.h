#pragma once

#include "core/storages/abstractlocalstorage.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <memory>

class QThread;

// Key-value settings of the open profile kept inside the encrypted container,
// in table Settings: values grouped by section, each stamped with the second
// of its last write and marked temporary or permanent, so that temporary
// values of a section can be purged by age.
class LocalSettingsStorage : public AbstractLocalStorage
{
    Q_OBJECT

public:
    LocalSettingsStorage(std::shared_ptr<QThread> thread, QSqlDatabase database);
    ~LocalSettingsStorage() override;

public slots:
    // A null value when the key is missing or the read fails.
    virtual QVariant getValue(const QString& section, const QString& key);
    // Replaces the whole row: value, time of the write and temporary flag.
    virtual bool setValue(const QString& section, const QString& key, const QVariant& value, bool isTemp = false);
    // Adds one to a whole-number value (a missing one counts as 0) and keeps
    // it permanent; a value that is no whole number fails and stays as it was.
    virtual bool increment(const QString& section, const QString& key, qint64& count);
    virtual void clearSection(const QString& section);
    // Removes the section's temporary values written before that second.
    virtual void clearSectionOlderThan(const QString& section, const QDateTime& date);

protected:
    bool migrate(int fromVersion) override;
    int version() const override;
    QStringList createTablesQueries() const override;

    // Milliseconds since the epoch; tests put their own clock in place.
    virtual qint64 currentMSecsSinceEpoch() const;

private:
    std::unique_ptr<QSqlQuery> getQuery_;
    std::unique_ptr<QSqlQuery> setQuery_;
    std::unique_ptr<QSqlQuery> clearSectionQuery_;
    std::unique_ptr<QSqlQuery> clearOlderQuery_;
};
