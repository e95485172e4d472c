#pragma once

#include "sqlite/sqliteresultbase.h"

class QMutex;
class QSQLiteDriver;

// Result of the container driver. Preparation, execution, reset and change
// counts of every container connection run under one process-wide mutex,
// which a statement waiting for the database's lock lets go while it sleeps;
// a query kept across a close and reopen of its connection stays usable.
class QSQLiteResult : public zorvek::sqlite::SqliteResultBase
{
public:
    explicit QSQLiteResult(const QSQLiteDriver* db);

    // The mutex every container statement runs under.
    static QMutex* statementMutex();
};
