/*
 * Notes the size and transaction state of each batch before the real storage runs it, and starts
 * storages for the tests.
 */
#include "contactstestsupport.h"

#include "core/cryptocontainer/sqlite/sqlitesupport.h"

bool TestContactsStorage::doExec(QSqlQuery& query, bool batch)
{
    if (batch) {
        // The first bound column stands for the row count, as every column of a batch has one
        // value per row.
        const QVariantList column = query.boundValue(0).toList();
        // SQLite turns autocommit off while a transaction is open, so 0 means inside one.
        const bool open = sqlite3_get_autocommit(database_.driver()->handle().value<sqlite3*>()) == 0;
        batches.append(Batch{column.size(), open});
    }
    return LocalContactsStorage::doExec(query, batch);
}

std::unique_ptr<TestContactsStorage> ContactsDbTest::start()
{
    auto storage = std::make_unique<TestContactsStorage>(nullptr, db_);
    EXPECT_TRUE(storage->initialize());
    return storage;
}
