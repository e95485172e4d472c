#pragma once

#include "sqlitedriverbase.h"

#include <sqlite3.h>

#include <QSqlQuery>
#include <QStringList>
#include <QVector>

#include <memory>
#include <QtSql/private/qsqldriver_p.h>

namespace zorvek {
namespace sqlite {

class SqliteDriverBasePrivate : public QSqlDriverPrivate
{
    Q_DECLARE_PUBLIC(SqliteDriverBase)

public:
    SqliteDriverBasePrivate(const SqliteDriverBase::OpenSetup& setup, UpdateHook hook)
        : QSqlDriverPrivate(QSqlDriver::SQLite), openSetup(setup), updateHook(hook)
    {
    }

    const SqliteDriverBase::OpenSetup openSetup;
    const UpdateHook updateHook;
    sqlite3* access = nullptr;
    QVector<SqliteResultBase*> results;
    QStringList notificationid;
    // BEGIN, COMMIT and ROLLBACK, prepared once per open connection.
    std::unique_ptr<QSqlQuery> transactionQueries[3];
};

}  // namespace sqlite
}  // namespace zorvek
