/*
 * Connects Qt's SQL layer to the encrypted container database. The open setup names the encrypting
 * VFS, beforeOpen registers the progress record with that layer, and afterOpen reserves the tag
 * bytes in each page. Row changes travel from SQLite's update hook through a queued call to
 * handleNotification, which emits them only if notifySubscribers agrees.
 */
#include "qsqlitedriver.h"

#include "qsqliteresult.h"
#include "securefs/securefs.h"

namespace {

constexpr int kTagBytes = 16;

void containerUpdateHook(void* driver, int operation, const char*, const char* table, sqlite3_int64 rowid)
{
    QSQLiteDriver::NotificationType type;
    switch (operation) {
    case SQLITE_INSERT: type = QSQLiteDriver::Insert; break;
    case SQLITE_DELETE: type = QSQLiteDriver::Delete; break;
    case SQLITE_UPDATE: type = QSQLiteDriver::Update; break;
    default: return;
    }
    // SQLite forbids an update hook to modify the connection that called it, so the call is queued
    // and runs later in the driver's thread. The table name is copied into a QString for that
    // reason.
    QMetaObject::invokeMethod(static_cast<zorvek::sqlite::SqliteDriverBase*>(driver), "handleNotification",
                              Qt::QueuedConnection, Q_ARG(QString, QString::fromUtf8(table)),
                              Q_ARG(QSQLiteDriver::NotificationType, type), Q_ARG(qint64, rowid));
}

zorvek::sqlite::SqliteDriverBase::OpenSetup containerOpenSetup()
{
    zorvek::sqlite::SqliteDriverBase::OpenSetup setup;
    setup.vfs = kSfsVfsName;
    setup.extraFlags = SQLITE_OPEN_FULLMUTEX;
    setup.nativeCodeIsResult = true;
    return setup;
}

}  // namespace

QSQLiteDriver::QSQLiteDriver(QObject* parent) : SqliteDriverBase(containerOpenSetup(), &containerUpdateHook, parent)
{
    // A queued call has to copy its arguments, which Qt can do only for a type registered under
    // the name used in Q_ARG.
    qRegisterMetaType<QSQLiteDriver::NotificationType>("QSQLiteDriver::NotificationType");
    setStatementMutex(QSQLiteResult::statementMutex());
}

QSQLiteDriver::~QSQLiteDriver()
{
    close();
    // The file layer holds a pointer to progress_, which dies with this object.
    sfsWithdrawProgress(&progress_);
}

QSqlResult* QSQLiteDriver::createResult() const
{
    return new QSQLiteResult(this);
}

int QSQLiteDriver::reportProgress(void* user, int value)
{
    if (user)
        emit static_cast<QSQLiteDriver*>(user)->callbackContainerCreationProgressChanged(value);
    return 0;
}

int QSQLiteDriver::beforeOpen()
{
    progress_.version = 1;
    progress_.callback = &QSQLiteDriver::reportProgress;
    progress_.count = 100;
    progress_.user = this;
    return sfsRegister(&progress_);
}

void QSQLiteDriver::afterOpen(sqlite3* db)
{
    // Every page a new container gets keeps room for its integrity tag.
    int reserve = kTagBytes;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
}

void QSQLiteDriver::handleNotification(const QString& tableName, QSQLiteDriver::NotificationType nt,
                                       qint64 rowid)
{
    if (notifySubscribers(tableName, rowid))
        emit sqliteNotification(tableName, nt, static_cast<quint64>(rowid));
}
