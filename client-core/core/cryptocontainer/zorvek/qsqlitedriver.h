#pragma once

#include "core/cryptocontainer/sqlite/sqlitedriverbase.h"

namespace zorvek {

// Qt Sql driver of the unencrypted database, through SQLite's default VFS.
class QSQLiteDriver : public sqlite::SqliteDriverBase
{
    Q_OBJECT

public:
    explicit QSQLiteDriver(QObject* parent = nullptr);

    QSqlResult* createResult() const override;

private slots:
    void handleNotification(const QString& tableName, qint64 rowid);
};

}  // namespace zorvek
