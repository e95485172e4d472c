/*
 * Gives each test a fresh SQLite file in its own temporary directory, opened through one fixed
 * connection name, together with helpers that run statements on it and turn results into plain
 * text. SetUp has to succeed first, since the helpers all work on the connection it stores in db_.
 * A failed statement becomes a test failure in sql() and rows(), but scalar() reports it only
 * through its return value.
 */
#include "storagedbtest.h"

#include "core/cryptocontainer/sqlite/sqlitesupport.h"
#include "core/cryptocontainer/zorvek/qsqlitedriver.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
const char kStorageDbTestConnection[] = "storage-db-test";
}

void StorageDbTest::SetUp()
{
    db_ = QSqlDatabase::addDatabase(new zorvek::QSQLiteDriver, QString::fromLatin1(kStorageDbTestConnection));
    db_.setDatabaseName(dir_.filePath(QStringLiteral("storage.db")));
    ASSERT_TRUE(db_.open());
    sql(QStringLiteral(
        "CREATE TABLE storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)"));
}

void StorageDbTest::TearDown()
{
    db_.close();
    // removeDatabase() warns that the connection is still in use while a QSqlDatabase refers to
    // it, so the member lets go of it first.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(QString::fromLatin1(kStorageDbTestConnection));
}

void StorageDbTest::reopen(const QString& path)
{
    // A new database name takes effect only at the next open, hence the close before it.
    db_.close();
    db_.setDatabaseName(path);
    ASSERT_TRUE(db_.open()) << db_.lastError().text().toStdString();
}

QStringList StorageDbTest::rows(const QString& statement) const
{
    QSqlQuery query(db_);
    QStringList result;
    if (!query.exec(statement)) {
        ADD_FAILURE() << statement.toStdString() << ": " << query.lastError().text().toStdString();
        return result;
    }
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i) {
            const QVariant value = query.value(i);
            if (value.isNull())
                fields << QStringLiteral("NULL");
            else if (value.type() == QVariant::ByteArray)
                fields << QString::fromLatin1(value.toByteArray().toHex());
            else
                fields << value.toString();
        }
        result << fields.join(QLatin1Char('|'));
    }
    return result;
}

QVariant StorageDbTest::scalar(const QString& statement) const
{
    QSqlQuery query(db_);
    // A statement that fails and one that yields no row both give an invalid QVariant, which
    // toInt() turns into 0.
    if (!query.exec(statement) || !query.next())
        return QVariant();
    return query.value(0);
}

void StorageDbTest::sql(const QString& statement) const
{
    QSqlQuery query(db_);
    // ASSERT_TRUE returns from this helper only; the calling test records the failure and goes on.
    ASSERT_TRUE(query.exec(statement)) << statement.toStdString() << ": "
                                       << query.lastError().text().toStdString();
}

QStringList StorageDbTest::columns(const QString& table) const
{
    QStringList names;
    const QSqlRecord record = db_.record(table);
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    return names;
}

bool StorageDbTest::inTransaction() const
{
    // SQLite turns autocommit off between BEGIN and the COMMIT or ROLLBACK, so 0 means a
    // transaction is open.
    return sqlite3_get_autocommit(db_.driver()->handle().value<sqlite3*>()) == 0;
}
