#pragma once

#include "core/storages/externalstoragemanager.h"
#include "sqltesthelpers.h"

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

    void sql(const QString& statement) { sqltest::exec(db_, statement); }
    QVariant scalar(const QString& statement) { return sqltest::scalar(db_, statement); }

    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<ExternalStorageManager> manager_;
    QSqlDatabase db_;
};
