#pragma once

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

// Statements of the tests' own, run directly on a connection.
namespace sqltest {

inline void exec(const QSqlDatabase& db, const QString& statement)
{
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
}

// The first column of the first row; invalid when there is none.
inline QVariant scalar(const QSqlDatabase& db, const QString& statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement) || !query.next())
        return QVariant();
    return query.value(0);
}

}  // namespace sqltest
