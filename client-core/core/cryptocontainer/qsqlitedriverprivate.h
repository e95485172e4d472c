/*
 * Keeps the connection state behind QSQLiteDriver: an SQLite handle, null until set, with lists of
 * results and notification names.
 */
#pragma once

#include "qsqlitedriver.h"

#include <sqlite3.h>

#include <QStringList>
#include <QVector>
#include <QtSql/private/qsqldriver_p.h>

class QSQLiteResult;

class QSQLiteDriverPrivate : public QSqlDriverPrivate
{
    Q_DECLARE_PUBLIC(QSQLiteDriver)

public:
    QSQLiteDriverPrivate();

    sqlite3* access = nullptr;
    QVector<QSQLiteResult*> results;
    QStringList notificationid;
};
