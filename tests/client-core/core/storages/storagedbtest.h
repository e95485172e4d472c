#pragma once

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

// A database file with the table of schema versions, as a container has, and
// the tests' own statements on it.
class StorageDbTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Every row of a query as "col1|col2|..." (NULL as "NULL", blobs as hex).
    QStringList rows(const QString& sql) const;
    QVariant scalar(const QString& sql) const;
    void sql(const QString& statement) const;
    QStringList columns(const QString& table) const;
    bool inTransaction() const;

    // Closes the test's connection and opens the file at path in its place.
    void reopen(const QString& path);

    QTemporaryDir dir_;
    QSqlDatabase db_;
};
