/*
 * Extends Qt's private driver data with a connection handle, null at first, a list of results and
 * a list of names, and reports SQLite as the database type.
 */
#pragma once

#include "qsqlitedriver.h"

#include <sqlite3.h>

#include <QStringList>
#include <QVector>
#include <QtSql/private/qsqldriver_p.h>

namespace zorvek {

class QSQLiteResult;

class QSQLiteDriverPrivate : public QSqlDriverPrivate
{
    Q_DECLARE_PUBLIC(QSQLiteDriver)

public:
    QSQLiteDriverPrivate() : QSqlDriverPrivate(QSqlDriver::SQLite) {}

    sqlite3* access = nullptr;
    QVector<QSQLiteResult*> results;
    QStringList notificationid;
};

}  // namespace zorvek
