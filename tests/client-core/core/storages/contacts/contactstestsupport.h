#pragma once

#include "client-core/core/storages/storagedbtest.h"
#include "core/storages/localcontactsstorage.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QStringList>

#include <memory>

// The contacts storage with a clock of the test's own and a record of the
// batches it runs.
class TestContactsStorage : public LocalContactsStorage
{
public:
    using LocalContactsStorage::LocalContactsStorage;

    struct Batch
    {
        int rows = 0;
        bool inTransaction = false;
    };

    bool doExec(QSqlQuery& query, bool batch) override;

    qint64 nowMSecs = 1600000000123;
    QList<Batch> batches;

protected:
    qint64 currentMSecsSinceEpoch() const override { return nowMSecs; }
};

// The contacts storage on a database of the test's own.
class ContactsDbTest : public StorageDbTest
{
protected:
    // A started storage on the test's database.
    std::unique_ptr<TestContactsStorage> start();
};
