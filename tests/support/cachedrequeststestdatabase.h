#pragma once

#include "core/storages/localcachedrequestsstorage.h"
#include "support/versionedtestdatabase.h"

#include <memory>

// A cached-requests storage on a database of its own in a temporary
// directory, with the version table a container has. Header only: the tests
// that include it link the storages.
class CachedRequestsTestDatabase
{
public:
    explicit CachedRequestsTestDatabase(const QString& connectionName)
        : database_(connectionName)
    {
    }
    ~CachedRequestsTestDatabase() { close(); }
    CachedRequestsTestDatabase(const CachedRequestsTestDatabase&) = delete;
    CachedRequestsTestDatabase& operator=(const CachedRequestsTestDatabase&) = delete;

    // The storage, initialised; null when the database could not be opened.
    std::shared_ptr<LocalCachedRequestsStorage> open()
    {
        const QSqlDatabase database = database_.open();
        if (!database.isOpen())
            return nullptr;
        storage_ = std::make_shared<LocalCachedRequestsStorage>(nullptr, database);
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
        database_.close();
    }
    const QSqlDatabase& database() const { return database_.database(); }

private:
    VersionedTestDatabase database_;
    std::shared_ptr<LocalCachedRequestsStorage> storage_;
};
