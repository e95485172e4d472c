#pragma once

#include "sqlitedriverbaseprivate.h"
#include "sqliteresultbase.h"
#include "sqlitestatement.h"

class QMutex;

namespace zorvek {
namespace sqlite {

class SqliteResultBasePrivate : public QSqlCachedResultPrivate
{
    Q_DECLARE_PUBLIC(SqliteResultBase)

public:
    Q_DECLARE_SQLDRIVER_PRIVATE(SqliteDriverBase)
    SqliteResultBasePrivate(SqliteResultBase* q, const SqliteDriverBase* drv, QMutex* mutex, bool preparesAgain)
        : QSqlCachedResultPrivate(q, drv), mutex(mutex), preparesAgain(preparesAgain)
    {
    }

    // Prepares anew, as SqliteResultBase::prepare does; the mutex is held.
    bool prepareLocked(const QString& query);
    void cleanup();
    SqliteStatement::Hooks makeHooks();

    SqliteStatement statement;
    // The text the statement was last prepared from: Qt's positional form of
    // a query with named placeholders, which the query's own text is not.
    QString preparedText;
    // Built once: every row fetched hands them on.
    SqliteStatement::Hooks hooks;
    QMutex* const mutex;
    const bool preparesAgain;
    // Whether lastError() holds an error: read for every execution, where a
    // copy of the error would be made.
    bool failed = false;
    // Where a failed reset or bind puts its error; read only right after
    // one. Qt allocates for every error made, also an empty one.
    QSqlError executionError;
};

}  // namespace sqlite
}  // namespace zorvek
