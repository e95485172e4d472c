#pragma once

#include "core/storages/externalstoragemanager.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

// A profile's unencrypted database opened by its manager in a fresh
// directory; the connection is removed again at the end of the test.
class UnencryptedDbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("unencrypted_db_file"));
        manager_ = std::make_unique<ExternalStorageManager>(nullptr, path_);
        ASSERT_TRUE(manager_->initialize());
        db_ = manager_->database();
    }

    void TearDown() override
    {
        manager_->deInitialize();
        manager_.reset();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(path_);
    }

    // Runs a statement of the test's own on the connection.
    void sql(const QString& statement)
    {
        QSqlQuery query(db_);
        ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
    }

    // The first column of the first row; invalid when there is none.
    QVariant scalar(const QString& statement)
    {
        QSqlQuery query(db_);
        if (!query.exec(statement) || !query.next())
            return QVariant();
        return query.value(0);
    }

    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<ExternalStorageManager> manager_;
    QSqlDatabase db_;
};
