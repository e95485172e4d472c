/*
 * Gives the base the address of this result's own mutex, which is constructed only after the base.
 */
#include "qsqliteresult.h"

#include "qsqlitedriver.h"

namespace zorvek {

QSQLiteResult::QSQLiteResult(const QSQLiteDriver* db) : SqliteResultBase(db, &mutex_, false) {}

}  // namespace zorvek
