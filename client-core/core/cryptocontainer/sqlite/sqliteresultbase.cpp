#include "sqliteresultbase.h"

#include "sqlitedriverbase.h"
#include "sqliteresultbaseprivate.h"
#include "statementlock.h"

#include <QMutex>
#include <QSqlRecord>

namespace zorvek {
namespace sqlite {

namespace {

// Whether someone else's deferred transaction must be committed, and a
// reader's open read ended, before the statement runs: anything but a plain
// query may write or change the transaction.
bool mayNeedCommitFirst(sqlite3_stmt* statement)
{
    if (!sqlite3_stmt_readonly(statement))
        return true;
    const char* text = sqlite3_sql(statement);
    if (!text)
        return true;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '(')
        ++text;
    return sqlite3_strnicmp(text, "SELECT", 6) != 0 && sqlite3_strnicmp(text, "WITH", 4) != 0;
}

}  // namespace

SqliteStatement::Hooks SqliteResultBasePrivate::makeHooks()
{
    Q_Q(SqliteResultBase);
    return {[q](int columns) { q->init(columns); }, [q]() { q->setAt(QSql::AfterLastRow); },
            [q](const QSqlError& error) { q->setLastError(error); }};
}

void SqliteResultBasePrivate::cleanup()
{
    Q_Q(SqliteResultBase);
    statement.clear();
    q->setAt(QSql::BeforeFirstRow);
    q->setActive(false);
    q->cleanup();
}

bool SqliteResultBasePrivate::prepareLocked(const QString& query)
{
    Q_Q(SqliteResultBase);
    cleanup();
    q->setSelect(false);
    preparedText = query;
    QSqlError error;
    if (!statement.prepare(drv_d_func()->access, query, &error)) {
        q->setLastError(error);
        return false;
    }
    return true;
}

SqliteResultBase::SqliteResultBase(const SqliteDriverBase* driver, QMutex* mutex, bool preparesAgain)
    : QSqlCachedResult(*new SqliteResultBasePrivate(this, driver, mutex, preparesAgain))
{
    Q_D(SqliteResultBase);
    d->hooks = d->makeHooks();
    d->drv_d_func()->results.append(this);
}

SqliteResultBase::~SqliteResultBase()
{
    Q_D(SqliteResultBase);
    if (d->drv_d_func())
        d->drv_d_func()->results.removeOne(this);
    d->cleanup();
}

QVariant SqliteResultBase::handle() const
{
    Q_D(const SqliteResultBase);
    return QVariant::fromValue(d->statement.handle());
}

bool SqliteResultBase::gotoNext(QSqlCachedResult::ValueCache& row, int idx)
{
    Q_D(SqliteResultBase);
    return d->statement.fetchNext(d->drv_d_func()->access, row, idx, false, numericalPrecisionPolicy(),
                                  d->hooks);
}

bool SqliteResultBase::reset(const QString& query)
{
    if (!prepare(query))
        return false;
    return exec();
}

bool SqliteResultBase::prepare(const QString& query)
{
    Q_D(SqliteResultBase);
    if (!driver() || !driver()->isOpen() || driver()->isOpenError())
        return false;
    ConnectionStatementLock lock(d->drv_d_func(), d->mutex);
    return d->prepareLocked(query);
}

bool SqliteResultBase::exec()
{
    return execValues(boundValues());
}

bool SqliteResultBase::execWith(const QVector<QVariant>& values)
{
    return execValues(values);
}

bool SqliteResultBase::execValues(const QVector<QVariant>& values)
{
    Q_D(SqliteResultBase);
    // Whatever failed before is no failure of this execution, also when it
    // ends early.
    if (d->failed)
        setLastError(QSqlError());
    if (!driver() || !driver()->isOpen() || driver()->isOpenError())
        return false;
    SqliteDriverBasePrivate* driverData = d->drv_d_func();
    const OwnerScopeTurn turn(*driverData);
    ConnectionStatementLock lock(driverData, d->mutex);
    sqlite3* db = driverData->access;
    if (d->preparesAgain && !d->statement.handle() && !d->preparedText.isEmpty()
        && !d->prepareLocked(QString(d->preparedText)))
        return false;
    const bool mayWrite = d->statement.handle() && mayNeedCommitFirst(d->statement.handle());
    // Also the other connections' reads: their readers cannot end them
    // while this statement, holding their mutex, waits for the database.
    if (mayWrite)
        driverData->endHeldReadsLocked();
    if (mayWrite && driverData->deferredOwner && driverData->activeOwner != driverData->deferredOwner)
        // A failure is logged there and loses only the owner's rows: this
        // statement runs on its own, and the owner learns at its next step.
        driverData->finishDeferredLocked();
    clearValues();
    QSqlError& error = d->executionError;
    if (d->statement.handle()
        && (!d->statement.reset(db, &error) || !d->statement.bind(db, values, &error))) {
        setLastError(error);
        return false;
    }
    d->statement.fetchFirst(db, numericalPrecisionPolicy(), d->hooks);
    if (d->failed) {
        setSelect(false);
        setActive(false);
        return false;
    }
    setSelect(!d->statement.record().isEmpty());
    setActive(true);
    return true;
}

void SqliteResultBase::setLastError(const QSqlError& error)
{
    Q_D(SqliteResultBase);
    d->failed = error.isValid();
    QSqlCachedResult::setLastError(error);
}

int SqliteResultBase::size()
{
    return -1;
}

int SqliteResultBase::numRowsAffected()
{
    Q_D(SqliteResultBase);
    ConnectionStatementLock lock(d->drv_d_func(), d->mutex);
    return sqlite3_changes(d->drv_d_func()->access);
}

QVariant SqliteResultBase::lastInsertId() const
{
    Q_D(const SqliteResultBase);
    if (isActive()) {
        const qint64 id = sqlite3_last_insert_rowid(d->drv_d_func()->access);
        if (id)
            return id;
    }
    return QVariant();
}

QSqlRecord SqliteResultBase::record() const
{
    Q_D(const SqliteResultBase);
    if (!isActive() || !isSelect())
        return QSqlRecord();
    return d->statement.record();
}

void SqliteResultBase::detachFromResultSet()
{
    Q_D(SqliteResultBase);
    ConnectionStatementLock lock(d->drv_d_func(), d->mutex);
    if (d->statement.handle())
        sqlite3_reset(d->statement.handle());
    releaseRows();
}

void SqliteResultBase::releaseRows()
{
    // The cache keeps the rows read until the next execution overwrites them,
    // so a statement kept prepared would hold its largest result for good.
    // Room for the first rows stays: the cache grows from it when the
    // statement runs again.
    constexpr int kRowsKept = 128;
    ValueCache& rows = cache();
    const int columns = colCount();
    if (isForwardOnly() || columns <= 0)
        return;
    if (rows.size() > columns * kRowsKept) {
        rows.resize(columns * kRowsKept);
        rows.squeeze();
    }
    for (QVariant& value : rows)
        value = QVariant();
}

void SqliteResultBase::virtual_hook(int id, void* data)
{
    QSqlCachedResult::virtual_hook(id, data);
}

const QVector<QVariant>* SqliteResultBase::forwardOnlyRow(int* columns) const
{
    auto* self = const_cast<SqliteResultBase*>(this);
    if (!isForwardOnly() || !isActive() || self->cache().size() != self->colCount())
        return nullptr;
    *columns = self->colCount();
    return &self->cache();
}

}  // namespace sqlite
}  // namespace zorvek
