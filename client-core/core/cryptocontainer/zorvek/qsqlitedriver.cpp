/*
 * Connects the shared driver base to unencrypted results and passes row changes on: SQLite calls
 * the hook, which queues handleNotification, which tells the subscribers.
 */
#include "qsqlitedriver.h"

#include "qsqliteresult.h"

namespace zorvek {

namespace {

void unencryptedUpdateHook(void* driver, int, const char*, const char* table, sqlite3_int64 rowid)
{
    // Queued because SQLite forbids using the connection inside its update hook. The slot is found
    // by name, so its name and parameter types must match these.
    QMetaObject::invokeMethod(static_cast<sqlite::SqliteDriverBase*>(driver), "handleNotification",
                              Qt::QueuedConnection, Q_ARG(QString, QString::fromUtf8(table)), Q_ARG(qint64, rowid));
}

}  // namespace

QSQLiteDriver::QSQLiteDriver(QObject* parent) : SqliteDriverBase(OpenSetup(), &unencryptedUpdateHook, parent) {}

QSqlResult* QSQLiteDriver::createResult() const
{
    return new QSQLiteResult(this);
}

void QSQLiteDriver::handleNotification(const QString& tableName, qint64 rowid)
{
    notifySubscribers(tableName, rowid);
}

}  // namespace zorvek
