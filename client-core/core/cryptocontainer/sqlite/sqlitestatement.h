#pragma once

#include <sqlite3.h>

#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>
#include <QVector>

#include <functional>

namespace zorvek {
namespace sqlite {

// The statement state of one Qt Sql result over SQLite: preparing, binding,
// stepping and reading columns the way Qt's SQLite driver does. The result
// that owns it supplies its locking and the hooks into QSqlCachedResult.
class SqliteStatement
{
public:
    struct Hooks
    {
        std::function<void(int columns)> initColumns;
        std::function<void()> setAfterLastRow;
        std::function<void(const QSqlError&)> setLastError;
    };

    ~SqliteStatement() { finalize(); }

    sqlite3_stmt* handle() const { return stmt_; }
    const QSqlRecord& record() const { return record_; }
    bool skippedStatus() const { return skippedStatus_; }

    void finalize();
    // Forgets the previous statement and its columns.
    void clear();

    // Prepares exactly one statement; errors as Qt's driver reports them.
    bool prepare(sqlite3* db, const QString& query, QSqlError* error);
    bool reset(sqlite3* db, QSqlError* error);
    bool bind(sqlite3* db, const QVector<QVariant>& values, QSqlError* error);

    // Steps once; with `initial` the row is kept for the first gotoNext.
    bool fetchNext(sqlite3* db, QVector<QVariant>& values, int index, bool initial,
                   QSql::NumericalPrecisionPolicy policy, const Hooks& hooks);
    // The first step of an execution.
    void fetchFirst(sqlite3* db, QSql::NumericalPrecisionPolicy policy, const Hooks& hooks);

private:
    void initColumns(bool emptyResultSet, const Hooks& hooks);
    // Reads the current row's columns into out[0 .. columns - 1].
    void readRow(QVariant* out, QSql::NumericalPrecisionPolicy policy);
    QString valueText(sqlite3* db, sqlite3_value* value, int column) const;
    // Whether a value read just failed to allocate; reports it as the column
    // calls do.
    bool failedAllocation(sqlite3* db, int column) const;

    sqlite3_stmt* stmt_ = nullptr;
    QSqlRecord record_;
    // The record is built again only when an execution's columns differ from
    // the last one's (names and the storage classes its types came from):
    // building it costs more than running a small statement.
    bool columnsStale_ = true;
    QVector<QByteArray> recordNames_;
    QVector<int> recordStorage_;
    QVector<QVariant> firstRow_;
    bool skippedStatus_ = false;
    bool skipRow_ = false;
};

}  // namespace sqlite
}  // namespace zorvek
