/*
 * Keeps the state behind a QSQLiteResult on top of Qt's cached result: one SQLite statement, the
 * means to prepare and clean it up, and its hooks.
 */
#pragma once

#include "qsqlitedriverprivate.h"
#include "qsqliteresult.h"
#include "sqlite/sqlitestatement.h"

class QSQLiteResultPrivate : public QSqlCachedResultPrivate
{
    Q_DECLARE_PUBLIC(QSQLiteResult)

public:
    Q_DECLARE_SQLDRIVER_PRIVATE(QSQLiteDriver)
    QSQLiteResultPrivate(QSQLiteResult* q, const QSQLiteDriver* drv);

    // Prepares anew, as QSQLiteResult::prepare does; the process mutex is held.
    bool prepareLocked(const QString& query);
    void cleanup();
    zorvek::sqlite::SqliteStatement::Hooks hooks();

    zorvek::sqlite::SqliteStatement statement;
};
