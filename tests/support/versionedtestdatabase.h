#pragma once

#include "core/cryptocontainer/zorvek/qsqlitedriver.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

// A database file of its own in a temporary directory, with the version table
// a container and the unencrypted database have, for the storages of a test.
// Header only: the tests that include it link the storages.
class VersionedTestDatabase
{
public:
    explicit VersionedTestDatabase(const QString& connectionName)
        : connectionName_(connectionName)
    {
    }
    ~VersionedTestDatabase() { close(); }
    VersionedTestDatabase(const VersionedTestDatabase&) = delete;
    VersionedTestDatabase& operator=(const VersionedTestDatabase&) = delete;

    // Invalid when the file could not be opened.
    QSqlDatabase open()
    {
        if (!dir_.isValid())
            return QSqlDatabase();
        database_ = QSqlDatabase::addDatabase(new zorvek::QSQLiteDriver, connectionName_);
        database_.setDatabaseName(dir_.filePath(QStringLiteral("db")));
        if (!database_.open())
            return QSqlDatabase();
        QSqlQuery(database_).exec(QStringLiteral(
            "CREATE TABLE storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)"));
        return database_;
    }
    // Once the storages on it are gone.
    void close()
    {
        if (!database_.isValid())
            return;
        database_.close();
        database_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
    }
    const QSqlDatabase& database() const { return database_; }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    const QString connectionName_;
    QTemporaryDir dir_;
    QSqlDatabase database_;
};
