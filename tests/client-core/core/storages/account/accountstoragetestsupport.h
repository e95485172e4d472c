#pragma once

#include "client-core/core/storages/storagedbtest.h"
#include "core/storages/localaccountstorage.h"
#include "core/storages/localsettingsstorage.h"

#include <QDateTime>
#include <QList>

#include <memory>

// The account storage with a clock and a random source of the test's own.
class TestAccountStorage : public LocalAccountStorage
{
public:
    using LocalAccountStorage::LocalAccountStorage;

    QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000123);
    // Handed out in order; the real source once they are used up.
    mutable QList<qint64> randomValues;

protected:
    QDateTime currentDateTime() const override { return now; }
    qint64 randomNumber() const override;
};

// A database with the contacts table the account row refers to, foreign keys
// on as in the container, and the settings storage.
class AccountDbTest : public StorageDbTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A started account storage on the test's database.
    std::unique_ptr<TestAccountStorage> start();

    std::shared_ptr<LocalSettingsStorage> settings_;
};
