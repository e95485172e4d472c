#include "qsqlitedriver.h"

#include "core/cryptocontainer/sqlite/sqlitesupport.h"
#include "qsqlitedriverprivate.h"
#include "qsqliteresult.h"
#include "qsqliteresultprivate.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace zorvek {

namespace {

void updateHook(void* driver, int, const char*, const char* table, sqlite3_int64 rowid)
{
    QMetaObject::invokeMethod(static_cast<QSQLiteDriver*>(driver), "handleNotification", Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromUtf8(table)), Q_ARG(qint64, rowid));
}

}  // namespace

QSQLiteDriver::QSQLiteDriver(QObject* parent) : QSqlDriver(*new QSQLiteDriverPrivate, parent) {}

QSQLiteDriver::~QSQLiteDriver()
{
    close();
}

bool QSQLiteDriver::hasFeature(DriverFeature feature) const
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

bool QSQLiteDriver::open(const QString& db, const QString&, const QString&, const QString&, int,
                         const QString& connectOptions)
{
    Q_D(QSQLiteDriver);
    if (isOpen())
        close();
    if (db.isEmpty())
        return false;
    const zorvek::sqlite::ConnectOptions options = zorvek::sqlite::parseConnectOptions(connectOptions);
    int flags = options.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (options.uriNames)
        flags |= SQLITE_OPEN_URI;
    sqlite3_enable_shared_cache(options.sharedCache);

    int rc = sqlite3_open_v2(db.toUtf8().constData(), &d->access, flags, nullptr);
    if (rc == SQLITE_OK && !zorvek::sqlite::applyConnectionDefaults(d->access))
        rc = sqlite3_errcode(d->access);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(d->access, options.busyTimeout);
        setOpen(true);
        setOpenError(false);
        return true;
    }
    const QString message =
        d->access ? QString(reinterpret_cast<const QChar*>(sqlite3_errmsg16(d->access))) : QString();
    setLastError(QSqlError(tr("Error opening database"), message, QSqlError::ConnectionError, QStringLiteral("-1")));
    if (d->access) {
        sqlite3_close(d->access);
        d->access = nullptr;
    }
    setOpenError(true);
    return false;
}

void QSQLiteDriver::close()
{
    Q_D(QSQLiteDriver);
    if (!isOpen())
        return;
    for (QSQLiteResult* result : qAsConst(d->results))
        result->d_func()->statement.finalize();
    if (!d->notificationid.isEmpty()) {
        d->notificationid.clear();
        sqlite3_update_hook(d->access, nullptr, nullptr);
    }
    if (sqlite3_close(d->access) != SQLITE_OK) {
        setLastError(zorvek::sqlite::makeError(d->access, tr("Error closing database"),
                                               QSqlError::ConnectionError, -1));
    }
    d->access = nullptr;
    setOpen(false);
    setOpenError(false);
}

QSqlResult* QSQLiteDriver::createResult() const
{
    return new QSQLiteResult(this);
}

bool QSQLiteDriver::beginTransaction()
{
    return transactionStatement(QStringLiteral("BEGIN"), tr("Unable to begin transaction"));
}

bool QSQLiteDriver::commitTransaction()
{
    return transactionStatement(QStringLiteral("COMMIT"), tr("Unable to commit transaction"));
}

bool QSQLiteDriver::rollbackTransaction()
{
    return transactionStatement(QStringLiteral("ROLLBACK"), tr("Unable to rollback transaction"));
}

bool QSQLiteDriver::transactionStatement(const QString& statement, const QString& failure)
{
    QSqlError error;
    if (zorvek::sqlite::transactionStatement(this, statement, failure, &error))
        return true;
    if (error.isValid())
        setLastError(error);
    return false;
}

QStringList QSQLiteDriver::tables(QSql::TableType type) const
{
    return zorvek::sqlite::tables(this, type);
}

QSqlIndex QSQLiteDriver::primaryIndex(const QString& tableName) const
{
    return zorvek::sqlite::tableColumns(this, tableName, true);
}

QSqlRecord QSQLiteDriver::record(const QString& tableName) const
{
    return zorvek::sqlite::tableColumns(this, tableName, false);
}

QVariant QSQLiteDriver::handle() const
{
    Q_D(const QSQLiteDriver);
    return QVariant::fromValue(d->access);
}

QString QSQLiteDriver::escapeIdentifier(const QString& identifier, IdentifierType) const
{
    return zorvek::sqlite::escapeIdentifier(identifier);
}

bool QSQLiteDriver::subscribeToNotification(const QString& name)
{
    Q_D(QSQLiteDriver);
    return zorvek::sqlite::subscribe(isOpen(), d->access, d->notificationid, name, &updateHook, this);
}

bool QSQLiteDriver::unsubscribeFromNotification(const QString& name)
{
    Q_D(QSQLiteDriver);
    return zorvek::sqlite::unsubscribe(isOpen(), d->access, d->notificationid, name);
}

QStringList QSQLiteDriver::subscribedToNotifications() const
{
    Q_D(const QSQLiteDriver);
    return d->notificationid;
}

void QSQLiteDriver::handleNotification(const QString& tableName, qint64 rowid)
{
    Q_D(const QSQLiteDriver);
    if (!d->notificationid.contains(tableName))
        return;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    emit notification(tableName);
    QT_WARNING_POP
    emit notification(tableName, QSqlDriver::UnknownSource, QVariant(rowid));
}

}  // namespace zorvek
