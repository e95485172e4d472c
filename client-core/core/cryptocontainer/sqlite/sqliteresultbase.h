#pragma once

#include <QtSql/private/qsqlcachedresult_p.h>

class QMutex;

namespace zorvek {
namespace sqlite {

class SqliteDriverBase;
class SqliteResultBasePrivate;

// Qt's SQLite result as both drivers share it. Preparation, execution, reset
// and change counts run under the mutex the driver's result supplies.
class SqliteResultBase : public QSqlCachedResult
{
    Q_DECLARE_PRIVATE(SqliteResultBase)
    friend class SqliteDriverBase;

public:
    ~SqliteResultBase() override;
    QVariant handle() const override;
    // The values of the row a forward-only query stands on, kept in place
    // from one row to the next and exactly what value() hands out; `columns`
    // counts them. Null for a query that seeks (it keeps many rows).
    const QVector<QVariant>* forwardOnlyRow(int* columns) const;
    // Runs the prepared statement with these values, as QSqlQuery::exec does
    // with values bound one by one, without Qt's record of them.
    bool execWith(const QVector<QVariant>& values);

protected:
    // With `preparesAgain`, a statement finalized by a close of the
    // connection is prepared again by exec, so a query kept across a reopen
    // stays usable.
    SqliteResultBase(const SqliteDriverBase* driver, QMutex* mutex, bool preparesAgain);

    bool gotoNext(QSqlCachedResult::ValueCache& row, int idx) override;
    bool reset(const QString& query) override;
    bool prepare(const QString& query) override;
    bool exec() override;
    int size() override;
    int numRowsAffected() override;
    QVariant lastInsertId() const override;
    QSqlRecord record() const override;
    // A finished query lets its rows go.
    void detachFromResultSet() override;
    void virtual_hook(int id, void* data) override;
    void setLastError(const QSqlError& error) override;

private:
    void releaseRows();
    bool execValues(const QVector<QVariant>& values);
};

}  // namespace sqlite
}  // namespace zorvek
