/*
 * Extends Qt's cached-result data with one SQLite statement and a mutex. The statement is
 * finalized when this object is destroyed, and hooks() returns the callback set its fetch methods
 * take.
 */
#pragma once

#include "core/cryptocontainer/sqlite/sqlitestatement.h"
#include "qsqlitedriverprivate.h"
#include "qsqliteresult.h"

#include <QMutex>

namespace zorvek {

class QSQLiteResultPrivate : public QSqlCachedResultPrivate
{
    Q_DECLARE_PUBLIC(QSQLiteResult)

public:
    Q_DECLARE_SQLDRIVER_PRIVATE(QSQLiteDriver)
    QSQLiteResultPrivate(QSQLiteResult* q, const QSQLiteDriver* drv) : QSqlCachedResultPrivate(q, drv) {}

    void cleanup();
    sqlite::SqliteStatement::Hooks hooks();

    sqlite::SqliteStatement statement;
    QMutex mutex;
};

}  // namespace zorvek
