#include "qsqliteresult.h"

#include "qsqlitedriver.h"
#include "core/cryptocontainer/sqlite/sqlitesupport.h"
#include "qsqliteresultprivate.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSqlRecord>

namespace zorvek {

sqlite::SqliteStatement::Hooks QSQLiteResultPrivate::hooks()
{
    Q_Q(QSQLiteResult);
    return {[q](int columns) { q->init(columns); }, [q]() { q->setAt(QSql::AfterLastRow); },
            [q](const QSqlError& error) { q->setLastError(error); }};
}

void QSQLiteResultPrivate::cleanup()
{
    Q_Q(QSQLiteResult);
    statement.clear();
    q->setAt(QSql::BeforeFirstRow);
    q->setActive(false);
    q->cleanup();
}

QSQLiteResult::QSQLiteResult(const QSQLiteDriver* db) : QSqlCachedResult(*new QSQLiteResultPrivate(this, db))
{
    Q_D(QSQLiteResult);
    d->drv_d_func()->results.append(this);
}

QSQLiteResult::~QSQLiteResult()
{
    Q_D(QSQLiteResult);
    if (d->drv_d_func())
        d->drv_d_func()->results.removeOne(this);
    d->cleanup();
}

QVariant QSQLiteResult::handle() const
{
    Q_D(const QSQLiteResult);
    return QVariant::fromValue(d->statement.handle());
}

bool QSQLiteResult::gotoNext(QSqlCachedResult::ValueCache& row, int idx)
{
    Q_D(QSQLiteResult);
    return d->statement.fetchNext(d->drv_d_func()->access, row, idx, false, numericalPrecisionPolicy(),
                                  d->hooks());
}

bool QSQLiteResult::reset(const QString& query)
{
    if (!prepare(query))
        return false;
    return exec();
}

bool QSQLiteResult::prepare(const QString& query)
{
    Q_D(QSQLiteResult);
    if (!driver() || !driver()->isOpen() || driver()->isOpenError())
        return false;
    QMutexLocker lock(&d->mutex);
    d->cleanup();
    setSelect(false);
    QSqlError error;
    if (!d->statement.prepare(d->drv_d_func()->access, query, &error)) {
        setLastError(error);
        return false;
    }
    return true;
}

bool QSQLiteResult::exec()
{
    Q_D(QSQLiteResult);
    if (!driver() || !driver()->isOpen() || driver()->isOpenError())
        return false;
    const QVector<QVariant> values = boundValues();
    QMutexLocker lock(&d->mutex);
    sqlite3* db = d->drv_d_func()->access;
    clearValues();
    setLastError(QSqlError());
    QSqlError error;
    if (d->statement.handle()
        && (!d->statement.reset(db, &error) || !d->statement.bind(db, values, &error))) {
        setLastError(error);
        return false;
    }
    d->statement.fetchFirst(db, numericalPrecisionPolicy(), d->hooks());
    if (lastError().isValid()) {
        setSelect(false);
        setActive(false);
        return false;
    }
    setSelect(!d->statement.record().isEmpty());
    setActive(true);
    return true;
}

int QSQLiteResult::size()
{
    return -1;
}

int QSQLiteResult::numRowsAffected()
{
    Q_D(QSQLiteResult);
    QMutexLocker lock(&d->mutex);
    return sqlite3_changes(d->drv_d_func()->access);
}

QVariant QSQLiteResult::lastInsertId() const
{
    Q_D(const QSQLiteResult);
    if (isActive()) {
        const qint64 id = sqlite3_last_insert_rowid(d->drv_d_func()->access);
        if (id)
            return id;
    }
    return QVariant();
}

QSqlRecord QSQLiteResult::record() const
{
    Q_D(const QSQLiteResult);
    if (!isActive() || !isSelect())
        return QSqlRecord();
    return d->statement.record();
}

void QSQLiteResult::detachFromResultSet()
{
    Q_D(QSQLiteResult);
    QMutexLocker lock(&d->mutex);
    if (d->statement.handle())
        sqlite3_reset(d->statement.handle());
}

void QSQLiteResult::virtual_hook(int id, void* data)
{
    QSqlCachedResult::virtual_hook(id, data);
}

}  // namespace zorvek
