/*
 * Supports the account storage tests with a fixture that prepares contact 5 and the settings
 * before starting storages, and with a storage whose random numbers a test can queue.
 */
#include "accountstoragetestsupport.h"

qint64 TestAccountStorage::randomNumber() const
{
    // Queued values are handed out in order; once they run out, the real generator is used.
    if (randomValues.isEmpty())
        return LocalAccountStorage::randomNumber();
    return randomValues.takeFirst();
}

void AccountDbTest::SetUp()
{
    StorageDbTest::SetUp();
    sql(QStringLiteral("PRAGMA foreign_keys=ON"));
    sql(QStringLiteral("CREATE TABLE Contacts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT)"));
    sql(QStringLiteral("INSERT INTO Contacts(id, name) VALUES(5, 'own')"));
    settings_ = std::make_shared<LocalSettingsStorage>(nullptr, db_);
    ASSERT_TRUE(settings_->initialize());
}

void AccountDbTest::TearDown()
{
    // The settings use db_, so they are released before the base fixture's teardown.
    settings_.reset();
    StorageDbTest::TearDown();
}

std::unique_ptr<TestAccountStorage> AccountDbTest::start()
{
    auto storage = std::make_unique<TestAccountStorage>(nullptr, db_, settings_);
    EXPECT_TRUE(storage->initialize());
    return storage;
}
