#include "qsqliteresult.h"

#include "qsqlitedriver.h"

#include <QMutex>

namespace {

// Statements of different container connections never run at the same
// time; one that sleeps waiting for the database's lock lets others run.
QMutex g_containerStatementMutex;

}  // namespace

QSQLiteResult::QSQLiteResult(const QSQLiteDriver* db) : SqliteResultBase(db, &g_containerStatementMutex, true) {}

QMutex* QSQLiteResult::statementMutex()
{
    return &g_containerStatementMutex;
}
