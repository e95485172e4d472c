#pragma once

#include "core/storages/storagevalues.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>

class QSqlQuery;

// The columns of the row an executed query stands on, for loads that read
// many rows. QSqlQuery::value hands out a copy of each value after checks of
// its own, which cost more than most conversions; a forward-only query of the
// program's SQLite drivers keeps its row in one place, and the values are
// read there. Any other query is read through value() as before. Only for a
// query positioned on a row.
class StorageRow
{
public:
    // Taken after the query's exec, for all its rows.
    explicit StorageRow(const QSqlQuery& query);

    qint64 toInt64(int column) { return StorageValues::toInt64(at(column)); }
    int toInt(int column) { return StorageValues::toInt(at(column)); }
    bool toBool(int column) { return StorageValues::toBool(at(column)); }
    QString toString(int column) { return at(column).toString(); }
    QByteArray toBytes(int column) { return StorageValues::toBytes(at(column)); }
    bool isNull(int column) { return at(column).isNull(); }
    QVariant value(int column) { return at(column); }

private:
    const QVariant& at(int column)
    {
        if (row_ && column >= 0 && column < columns_)
            return (*row_)[column];
        return handedOut(column);
    }
    const QVariant& handedOut(int column);

    const QSqlQuery& query_;
    const QVector<QVariant>* row_ = nullptr;
    int columns_ = 0;
    QVariant copy_;
};
