/*
 * Declares the event storage whose table setup, in createTables(), also adds a column missing from
 * an older table, so that the public slots can work with one set of columns.
 */
#pragma once

#include "core/storages/localanalyticsstorageinterface.h"

#include <memory>

class QThread;

// The analytics events in the table Events of the unencrypted database.
class LocalAnalyticsStorage : public LocalAnalyticsStorageInterface
{
    Q_OBJECT

public:
    LocalAnalyticsStorage(const std::shared_ptr<QThread>& thread, QSqlDatabase database);

public slots:
    bool addEvent(LocalAnalyticsEvent& event) override;
    bool removeEvent(qint64 eventId) override;
    QList<LocalAnalyticsEvent> loadEvents() override;

protected:
    bool createTables() override;
    bool migrate(int fromVersion) override;
    int version() const override;
    QStringList createTablesQueries() const override;
};
