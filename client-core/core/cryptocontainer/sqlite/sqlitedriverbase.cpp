#include "sqlitedriverbase.h"

#include "sqlitedriverbaseprivate.h"
#include "sqliteresultbase.h"
#include "sqliteresultbaseprivate.h"
#include "statementlock.h"

#include <QMutex>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <vector>

namespace zorvek {
namespace sqlite {

namespace {
// How long one read may stay open across a reader's blobs: others waiting
// for the database's lock (another connection's writer) get in at least so
// often while a reader goes on reading.
constexpr auto kHeldReadTime = std::chrono::milliseconds(10);

// The drivers holding a read, of every connection: each entry is changed only
// under its own statement mutex as well.
struct HeldReadDrivers
{
    std::mutex mutex;
    std::vector<SqliteDriverBasePrivate*> drivers;
};

HeldReadDrivers& heldReadDrivers()
{
    static HeldReadDrivers held;
    return held;
}

bool readWholeBlob(sqlite3_blob* blob, QByteArray& data)
{
    const int bytes = sqlite3_blob_bytes(blob);
    QByteArray read(bytes, Qt::Uninitialized);
    if (bytes != 0 && sqlite3_blob_read(blob, read.data(), bytes, 0) != SQLITE_OK)
        return false;
    data = read;
    return true;
}
}  // namespace

void SqliteDriverBasePrivate::dropHeldBlob()
{
    sqlite3_blob_close(heldBlob);
    heldBlob = nullptr;
    heldReader = nullptr;
    heldReads = 0;
}

void SqliteDriverBasePrivate::endHeldReadLocked()
{
    if (!heldBlob)
        return;
    HeldReadDrivers& held = heldReadDrivers();
    {
        std::lock_guard<std::mutex> guard(held.mutex);
        held.drivers.erase(std::remove(held.drivers.begin(), held.drivers.end(), this), held.drivers.end());
    }
    dropHeldBlob();
}

void SqliteDriverBasePrivate::endHeldReadsLocked()
{
    if (!statementMutex)
        return;
    HeldReadDrivers& held = heldReadDrivers();
    std::lock_guard<std::mutex> guard(held.mutex);
    const auto sharing = [this](SqliteDriverBasePrivate* driver) {
        if (driver->statementMutex != statementMutex)
            return false;
        driver->dropHeldBlob();
        return true;
    };
    held.drivers.erase(std::remove_if(held.drivers.begin(), held.drivers.end(), sharing), held.drivers.end());
}

bool SqliteDriverBasePrivate::holdBlobLocked(const void* reader, const char* table, const char* column, qint64 rowid,
                                             bool moveToRow)
{
    if (heldBlob && (heldReader != reader || std::chrono::steady_clock::now() - heldSince >= kHeldReadTime))
        endHeldReadLocked();
    if (heldBlob && moveToRow && sqlite3_blob_reopen(heldBlob, rowid) != SQLITE_OK)
        endHeldReadLocked();
    if (!heldBlob) {
        if (sqlite3_blob_open(access, "main", table, column, rowid, 0, &heldBlob) != SQLITE_OK) {
            sqlite3_blob_close(heldBlob);
            heldBlob = nullptr;
            return false;
        }
        heldSince = std::chrono::steady_clock::now();
        HeldReadDrivers& held = heldReadDrivers();
        std::lock_guard<std::mutex> guard(held.mutex);
        held.drivers.push_back(this);
    }
    heldReader = reader;
    ++heldReads;
    return true;
}

void SqliteDriverBasePrivate::endHeldReadPastBoundsLocked(int window)
{
    if (heldBlob && (heldReads >= window || std::chrono::steady_clock::now() - heldSince >= kHeldReadTime))
        endHeldReadLocked();
}

int SqliteDriverBasePrivate::busyWait(void* driver, int count)
{
    // SQLite's own back-off for the sleeps. The time-out is kept in wall
    // time: taking the mutex back after a sleep waits for whatever statement
    // another connection runs, which no count of sleeps would include.
    static const int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int kSteps = int(sizeof(kDelays) / sizeof(kDelays[0]));
    auto* d = static_cast<SqliteDriverBasePrivate*>(driver);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        d->busyDeadline = now + std::chrono::milliseconds(d->busyTimeout);
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(d->busyDeadline - now);
    if (left.count() <= 0)
        return 0;
    const std::chrono::microseconds delay =
        std::min<std::chrono::microseconds>(std::chrono::milliseconds(kDelays[std::min(count, kSteps - 1)]), left);
    // Only a step that runs under the mutex lets it go (further rows are
    // fetched without it), and not while the connection holds a read of its
    // own: another connection's writer ends that read under the mutex,
    // through the connection's SQLite mutex that this step keeps.
    QMutex* const mutex = d->statementMutex;
    const bool letGo = mutex && d->statementHolder.load() == QThread::currentThreadId() && !d->heldBlob;
    if (letGo) {
        // The holder stays recorded: the connection's turn, held through the
        // sleep, keeps every other thread from asking.
        tsanRelease(mutex);
        mutex->unlock();
    }
    d->busyVfs->xSleep(d->busyVfs, int(delay.count()));
    if (letGo) {
        mutex->lock();
        tsanAcquire(mutex);
        // A writer ends this process's reads before it waits on them; one
        // may have begun while the mutex was free.
        if (sqlite3_txn_state(d->access, "main") == SQLITE_TXN_WRITE)
            d->endHeldReadsLocked();
    }
    return 1;
}

bool SqliteDriverBasePrivate::runDeferredStatement(DeferredStatement which)
{
    endHeldReadsLocked();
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
    if (!deferredTicket)
        return true;
    if (runDeferredStatement(Commit)) {
        deferredTicket.reset();
        deferredOwner = nullptr;
        return true;
    }
    qWarning("SQLite: the commit of a transaction left open for its owner failed (%s); its rows are gone",
             sqlite3_errmsg(access));
    loseDeferredLocked();
    return false;
}

void SqliteDriverBasePrivate::loseDeferredLocked()
{
    // A commit that failed may leave the transaction open; nobody else may
    // find themselves inside it.
    if (sqlite3_get_autocommit(access) == 0)
        runDeferredStatement(Rollback);
    if (deferredTicket)
        deferredTicket->lost = true;
    deferredTicket.reset();
    deferredOwner = nullptr;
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
    configureLibraryOnce();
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
        // A shared cache makes other connections' steps wait for this one's,
        // so its wait keeps the shared mutex, as SQLite's own does.
        if (d->statementMutex && !options.sharedCache) {
            // Only this handler lets the mutex go in the wait: a later
            // sqlite3_busy_timeout or "PRAGMA busy_timeout" on the handle
            // would replace it, and a writer waiting on another connection's
            // open query would again wait out its whole time-out.
            d->busyTimeout = options.busyTimeout;
            d->busyVfs = sqlite3_vfs_find(d->openSetup.vfs);
            sqlite3_busy_handler(d->access, options.busyTimeout > 0 ? &SqliteDriverBasePrivate::busyWait : nullptr, d);
        } else {
            sqlite3_busy_timeout(d->access, options.busyTimeout);
        }
        d->connectionThread = QThread::currentThread();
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
    {
        // One turn for all of it: no statement of another thread runs on
        // the handle while its statements are finalized and it is closed.
        ConnectionStatementLock lock(d, d->statementMutex);
        // What was left open for its owner is committed, as any other
        // statement would; a failure loses it and its owner learns of it.
        d->finishDeferredLocked();
        d->endHeldReadLocked();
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
    }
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

void SqliteDriverBase::deferCommit(const std::shared_ptr<DeferredTicket>& owner)
{
    Q_D(SqliteDriverBase);
    Q_ASSERT_X(QThread::currentThread() == d->connectionThread, "SqliteDriverBase::deferCommit",
               "a deferred commit is set on the connection's own thread only");
    // A statement of another thread commits and clears the ticket under
    // this lock.
    ConnectionStatementLock lock(d, d->statementMutex);
    d->deferredTicket = owner;
    d->deferredOwner = owner.get();
}

bool SqliteDriverBase::hasDeferredCommit(const DeferredTicket* owner) const
{
    Q_D(const SqliteDriverBase);
    // The ticket's address, set and cleared with the ticket; asked within
    // the owner's scope, where no other thread's statement clears it.
    return owner && d->deferredOwner.load() == owner;
}

bool SqliteDriverBase::commitDeferred()
{
    Q_D(SqliteDriverBase);
    ConnectionStatementLock lock(d, d->statementMutex);
    return d->finishDeferredLocked();
}

bool SqliteDriverBase::beginDeferredPart()
{
    Q_D(SqliteDriverBase);
    ConnectionStatementLock lock(d, d->statementMutex);
    if (!d->deferredTicket)
        return false;
    if (d->runDeferredStatement(SqliteDriverBasePrivate::Savepoint))
        return true;
    d->loseDeferredLocked();
    return false;
}

bool SqliteDriverBase::endDeferredPart(bool keep)
{
    Q_D(SqliteDriverBase);
    ConnectionStatementLock lock(d, d->statementMutex);
    if (!d->deferredTicket)
        return false;
    // Work that could be neither undone nor kept on its own must not be
    // committed with the rest: all of it goes.
    if ((!keep && !d->runDeferredStatement(SqliteDriverBasePrivate::RollbackToSavepoint))
        || !d->runDeferredStatement(SqliteDriverBasePrivate::Release)) {
        d->loseDeferredLocked();
        return false;
    }
    return true;
}

SqliteDriverBase::DeferredOwnerScope::DeferredOwnerScope(SqliteDriverBase* driver, const DeferredTicket* owner)
    : driver_(driver), previous_(driver ? driver->d_func()->activeOwner.load() : nullptr)
{
    Q_ASSERT_X(!driver_ || !owner || QThread::currentThread() == driver_->d_func()->connectionThread,
               "SqliteDriverBase::DeferredOwnerScope", "an owner's statements run on the connection's own thread");
    if (driver_) {
        driver_->d_func()->ownerScopeMutex.lock();
        driver_->d_func()->activeOwner = owner;
    }
}

SqliteDriverBase::DeferredOwnerScope::~DeferredOwnerScope()
{
    if (driver_) {
        driver_->d_func()->activeOwner = previous_;
        driver_->d_func()->ownerScopeMutex.unlock();
    }
}

int SqliteDriverBase::statementsWaitingForOwnerForTest() const
{
    Q_D(const SqliteDriverBase);
    return d->statementsWaitingForOwner.load();
}

bool SqliteDriverBase::readBlob(const void* reader, const char* table, const char* column, qint64 rowid, int window,
                                QByteArray& data)
{
    Q_D(SqliteDriverBase);
    if (!isOpen())
        return false;
    ConnectionStatementLock lock(d, d->statementMutex);
    if (!d->statementMutex || !reader) {
        // Statements of other threads would not see a held read, and a read
        // for nobody has no next row: the blob is read on its own, and
        // whatever is held stays for its reader.
        sqlite3_blob* blob = nullptr;
        const bool ok = sqlite3_blob_open(d->access, "main", table, column, rowid, 0, &blob) == SQLITE_OK
                        && readWholeBlob(blob, data);
        sqlite3_blob_close(blob);
        return ok;
    }
    // A row moved to in the open read takes no lock; a read that cannot
    // move (the row is gone, or a rollback ended the read) starts anew.
    if (!d->holdBlobLocked(reader, table, column, rowid, true))
        return false;
    const bool ok = readWholeBlob(d->heldBlob, data);
    if (!ok)
        d->endHeldReadLocked();
    else
        d->endHeldReadPastBoundsLocked(window);
    return ok;
}

bool SqliteDriverBase::holdRead(const void* reader, const char* table, const char* column, qint64 rowid, int window)
{
    Q_D(SqliteDriverBase);
    if (!isOpen() || !reader || !d->statementMutex)
        return false;
    ConnectionStatementLock lock(d, d->statementMutex);
    // Another reader's run already holds the read this one's statement ran
    // in; taking it over would end that run and start it again at its next
    // row. Its own bounds and end close it.
    if (d->heldBlob && d->heldReader != reader && std::chrono::steady_clock::now() - d->heldSince < kHeldReadTime)
        return false;
    // Any row keeps the read: the blob is never read, so it stays where it
    // was opened.
    if (!d->holdBlobLocked(reader, table, column, rowid, false))
        return false;
    d->endHeldReadPastBoundsLocked(window);
    return d->heldBlob != nullptr;
}

void SqliteDriverBase::endRead(const void* reader)
{
    Q_D(SqliteDriverBase);
    ConnectionStatementLock lock(d, d->statementMutex);
    if (!reader || d->heldReader == reader)
        d->endHeldReadLocked();
}

int SqliteDriverBase::heldReadsForTest() const
{
    Q_D(const SqliteDriverBase);
    StatementLock lock(d->statementMutex);
    return d->heldBlob ? d->heldReads : 0;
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
