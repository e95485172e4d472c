#include "sqlitedriverbase.h"

#include "sqlitedriverbaseprivate.h"
#include "sqliteresultbase.h"
#include "sqliteresultbaseprivate.h"

#include <QMutex>
#include <QMutexLocker>

namespace zorvek {
namespace sqlite {

bool SqliteDriverBasePrivate::runDeferredStatement(DeferredStatement which)
{
    static const char* const kTexts[DeferredStatementCount] = {"COMMIT", "ROLLBACK", "SAVEPOINT deferred_part",
                                                               "RELEASE deferred_part",
                                                               "ROLLBACK TO deferred_part"};
    sqlite3_stmt*& statement = deferredStatements[which];
    if (!statement && sqlite3_prepare_v2(access, kTexts[which], -1, &statement, nullptr) != SQLITE_OK)
        return false;
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    return rc == SQLITE_DONE;
}

bool SqliteDriverBasePrivate::finishDeferredLocked()
{
    if (!deferredOwner)
        return true;
    const void* owner = deferredOwner.exchange(nullptr);
    if (runDeferredStatement(Commit))
        return true;
    // A commit that failed may leave the transaction open; nobody else may
    // find themselves inside it.
    if (sqlite3_get_autocommit(access) == 0)
        runDeferredStatement(Rollback);
    if (activeOwner != owner)
        failedOwner = owner;
    return false;
}

void SqliteDriverBasePrivate::finalizeDeferredStatements()
{
    for (sqlite3_stmt*& statement : deferredStatements) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
}

SqliteDriverBase::SqliteDriverBase(const OpenSetup& setup, UpdateHook hook, QObject* parent)
    : QSqlDriver(*new SqliteDriverBasePrivate(setup, hook), parent)
{
}

SqliteDriverBase::~SqliteDriverBase()
{
    close();
}

bool SqliteDriverBase::hasFeature(DriverFeature feature) const
{
    switch (feature) {
    case BLOB:
    case Transactions:
    case Unicode:
    case LastInsertId:
    case PreparedQueries:
    case PositionalPlaceholders:
    case SimpleLocking:
    case FinishQuery:
    case LowPrecisionNumbers:
    case EventNotifications:
        return true;
    default:
        return false;
    }
}

bool SqliteDriverBase::open(const QString& db, const QString&, const QString&, const QString&, int,
                            const QString& connectOptions)
{
    Q_D(SqliteDriverBase);
    if (isOpen())
        close();
    if (db.isEmpty())
        return false;
    const ConnectOptions options = parseConnectOptions(connectOptions);
    int flags = options.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (options.uriNames)
        flags |= SQLITE_OPEN_URI;
    flags |= d->openSetup.extraFlags;
    sqlite3_enable_shared_cache(options.sharedCache);

    int rc = beforeOpen();
    if (rc == SQLITE_OK)
        rc = sqlite3_open_v2(db.toUtf8().constData(), &d->access, flags, d->openSetup.vfs);
    if (rc == SQLITE_OK) {
        afterOpen(d->access);
        if (!applyConnectionDefaults(d->access))
            rc = sqlite3_errcode(d->access);
    }
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(d->access, options.busyTimeout);
        setOpen(true);
        setOpenError(false);
        return true;
    }
    const QString message =
        d->access ? QString(reinterpret_cast<const QChar*>(sqlite3_errmsg16(d->access))) : QString();
    const QString code = d->openSetup.nativeCodeIsResult ? QString::number(rc) : QStringLiteral("-1");
    setLastError(QSqlError(tr("Error opening database"), message, QSqlError::ConnectionError, code));
    if (d->access) {
        sqlite3_close(d->access);
        d->access = nullptr;
    }
    setOpenError(true);
    return false;
}

void SqliteDriverBase::close()
{
    Q_D(SqliteDriverBase);
    if (!isOpen())
        return;
    // A close rolls back what is not committed.
    commitDeferred();
    d->failedOwner = nullptr;
    d->finalizeDeferredStatements();
    // Prepared on this connection only; the next one prepares its own.
    for (std::unique_ptr<QSqlQuery>& query : d->transactionQueries)
        query.reset();
    for (SqliteResultBase* result : qAsConst(d->results))
        result->d_func()->statement.finalize();
    if (!d->notificationid.isEmpty()) {
        d->notificationid.clear();
        sqlite3_update_hook(d->access, nullptr, nullptr);
    }
    if (sqlite3_close(d->access) != SQLITE_OK)
        setLastError(makeError(d->access, tr("Error closing database"), QSqlError::ConnectionError, -1));
    d->access = nullptr;
    setOpen(false);
    setOpenError(false);
}

bool SqliteDriverBase::beginTransaction()
{
    return runTransactionStatement(0, QStringLiteral("BEGIN"), tr("Unable to begin transaction"));
}

bool SqliteDriverBase::commitTransaction()
{
    return runTransactionStatement(1, QStringLiteral("COMMIT"), tr("Unable to commit transaction"));
}

bool SqliteDriverBase::rollbackTransaction()
{
    return runTransactionStatement(2, QStringLiteral("ROLLBACK"), tr("Unable to rollback transaction"));
}

bool SqliteDriverBase::runTransactionStatement(int index, const QString& statement, const QString& failure)
{
    Q_D(SqliteDriverBase);
    QSqlError error;
    if (transactionStatement(this, d->transactionQueries[index], statement, failure, &error))
        return true;
    if (error.isValid())
        setLastError(error);
    return false;
}

void SqliteDriverBase::setStatementMutex(QMutex* mutex)
{
    Q_D(SqliteDriverBase);
    d->statementMutex = mutex;
}

void SqliteDriverBase::deferCommit(const void* owner)
{
    Q_D(SqliteDriverBase);
    d->deferredOwner = owner;
}

bool SqliteDriverBase::hasDeferredCommit(const void* owner) const
{
    Q_D(const SqliteDriverBase);
    return owner && d->deferredOwner == owner;
}

bool SqliteDriverBase::commitDeferred()
{
    Q_D(SqliteDriverBase);
    if (!d->deferredOwner)
        return true;
    QMutexLocker lock(d->statementMutex);
    return d->finishDeferredLocked();
}

bool SqliteDriverBase::takeDeferredFailure(const void* owner)
{
    Q_D(SqliteDriverBase);
    if (!owner || d->failedOwner != owner)
        return false;
    d->failedOwner = nullptr;
    return true;
}

bool SqliteDriverBase::beginDeferredPart()
{
    Q_D(SqliteDriverBase);
    QMutexLocker lock(d->statementMutex);
    return d->deferredOwner && d->runDeferredStatement(SqliteDriverBasePrivate::Savepoint);
}

bool SqliteDriverBase::endDeferredPart(bool keep)
{
    Q_D(SqliteDriverBase);
    QMutexLocker lock(d->statementMutex);
    if (!keep && !d->runDeferredStatement(SqliteDriverBasePrivate::RollbackToSavepoint))
        return false;
    return d->runDeferredStatement(SqliteDriverBasePrivate::Release);
}

SqliteDriverBase::DeferredOwnerScope::DeferredOwnerScope(SqliteDriverBase* driver, const void* owner)
    : driver_(driver), previous_(driver ? driver->d_func()->activeOwner.load() : nullptr)
{
    if (driver_)
        driver_->d_func()->activeOwner = owner;
}

SqliteDriverBase::DeferredOwnerScope::~DeferredOwnerScope()
{
    if (driver_)
        driver_->d_func()->activeOwner = previous_;
}

QStringList SqliteDriverBase::tables(QSql::TableType type) const
{
    return sqlite::tables(this, type);
}

QSqlIndex SqliteDriverBase::primaryIndex(const QString& tableName) const
{
    return tableColumns(this, tableName, true);
}

QSqlRecord SqliteDriverBase::record(const QString& tableName) const
{
    return tableColumns(this, tableName, false);
}

QVariant SqliteDriverBase::handle() const
{
    Q_D(const SqliteDriverBase);
    return QVariant::fromValue(d->access);
}

QString SqliteDriverBase::escapeIdentifier(const QString& identifier, IdentifierType) const
{
    return sqlite::escapeIdentifier(identifier);
}

bool SqliteDriverBase::subscribeToNotification(const QString& name)
{
    Q_D(SqliteDriverBase);
    return subscribe(isOpen(), d->access, d->notificationid, name, d->updateHook, this);
}

bool SqliteDriverBase::unsubscribeFromNotification(const QString& name)
{
    Q_D(SqliteDriverBase);
    return unsubscribe(isOpen(), d->access, d->notificationid, name);
}

QStringList SqliteDriverBase::subscribedToNotifications() const
{
    Q_D(const SqliteDriverBase);
    return d->notificationid;
}

bool SqliteDriverBase::notifySubscribers(const QString& tableName, qint64 rowid)
{
    Q_D(const SqliteDriverBase);
    if (!d->notificationid.contains(tableName))
        return false;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    emit notification(tableName);
    QT_WARNING_POP
    emit notification(tableName, QSqlDriver::UnknownSource, QVariant(rowid));
    return true;
}

}  // namespace sqlite
}  // namespace zorvek
