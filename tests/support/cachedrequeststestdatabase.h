#pragma once

#include "core/cryptocontainer/zorvek/qsqlitedriver.h"
#include "core/storages/localcachedrequestsstorage.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

// A cached-requests storage on a database of its own in a temporary
// directory, with the version table a container has. Header only: the tests
// that include it link the storages.
class CachedRequestsTestDatabase
{
public:
    explicit CachedRequestsTestDatabase(const QString& connectionName)
        : connectionName_(connectionName)
    {
    }
    ~CachedRequestsTestDatabase() { close(); }
    CachedRequestsTestDatabase(const CachedRequestsTestDatabase&) = delete;
    CachedRequestsTestDatabase& operator=(const CachedRequestsTestDatabase&) = delete;

    // The storage, initialised; null when the database could not be opened.
    std::shared_ptr<LocalCachedRequestsStorage> open()
    {
        if (!dir_.isValid())
            return nullptr;
        database_ = QSqlDatabase::addDatabase(new zorvek::QSQLiteDriver, connectionName_);
        database_.setDatabaseName(dir_.filePath(QStringLiteral("db")));
        if (!database_.open())
            return nullptr;
        QSqlQuery(database_).exec(QStringLiteral(
            "CREATE TABLE storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)"));
        storage_ = std::make_shared<LocalCachedRequestsStorage>(nullptr, database_);
        if (!storage_->initialize())
            storage_.reset();
        return storage_;
    }
    // Once the users of the storage have let it go.
    void close()
    {
        if (storage_) {
            storage_->deInitialize();
            storage_.reset();
        }
        if (database_.isValid()) {
            database_.close();
            database_ = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName_);
        }
    }
    const QSqlDatabase& database() const { return database_; }

private:
    const QString connectionName_;
    QTemporaryDir dir_;
    QSqlDatabase database_;
    std::shared_ptr<LocalCachedRequestsStorage> storage_;
};
