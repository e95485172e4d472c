#include "sqlitedriverbase.h"

#include "sqlitedriverbaseprivate.h"
#include "sqliteresultbase.h"
#include "sqliteresultbaseprivate.h"
#include "statementlock.h"

#include <QMutex>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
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

// Ends the reads a commit kept once their run is past its time, for a
// thread that comes back neither to its events nor to the database (a long
// task after a file's close): nothing else would end them, and another
// process's writer would wait for them to its time-out.
class KeptReadReaper
{
public:
    // A kept read's run ends at `at`.
    static void due(std::chrono::steady_clock::time_point at)
    {
        KeptReadReaper& reaper = instance();
        std::lock_guard<std::mutex> guard(reaper.mutex_);
        if (at < reaper.next_) {
            reaper.next_ = at;
            reaper.wake_.notify_one();
        }
    }

private:
    static KeptReadReaper& instance()
    {
        // Never destroyed: its thread runs to the process's end. A forked
        // child has no such thread and starts its own.
        // Locked only to start one, so that a fork seldom copies it locked.
        static std::atomic<KeptReadReaper*> reaper{nullptr};
        KeptReadReaper* running = reaper.load();
        if (running && running->owner_ == getpid())
            return *running;
        static std::mutex starting;
        std::lock_guard<std::mutex> guard(starting);
        running = reaper.load();
        if (!running || running->owner_ != getpid()) {
            running = new KeptReadReaper;
            std::thread(&KeptReadReaper::run, running).detach();
            reaper.store(running);
        }
        return *running;
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (next_ == Clock::time_point::max()) {
                wake_.wait(lock);
                continue;
            }
            if (Clock::now() < next_) {
                wake_.wait_until(lock, next_);
                continue;
            }
            next_ = Clock::time_point::max();
            lock.unlock();
            const Clock::time_point again = SqliteDriverBasePrivate::endKeptReadsPastTime();
            lock.lock();
            next_ = std::min(next_, again);
        }
    }

    using Clock = std::chrono::steady_clock;
    const pid_t owner_ = getpid();
    std::mutex mutex_;
    std::condition_variable wake_;
    Clock::time_point next_ = Clock::time_point::max();
};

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
    if (commitReadKept)
        sqlite3_reset(commitReadStatement);
    commitReadKept = false;
}

void SqliteDriverBasePrivate::endHeldReadLocked()
{
    // Whatever ends the read lets the database go: the next commit's kept
    // read begins a new run.
    commitReadsInRow = 0;
    if (!holdsRead())
        return;
    HeldReadDrivers& held = heldReadDrivers();
    {
        std::lock_guard<std::mutex> guard(held.mutex);
        held.drivers.erase(std::remove(held.drivers.begin(), held.drivers.end(), this), held.drivers.end());
    }
    dropHeldBlob();
}

void SqliteDriverBasePrivate::endHeldReadsLocked(bool keepOwnRead)
{
    if (!statementMutex)
        return;
    HeldReadDrivers& held = heldReadDrivers();
    std::lock_guard<std::mutex> guard(held.mutex);
    const bool spareOwn = keepOwnRead && commitReadKept;
    const auto sharing = [this, spareOwn](SqliteDriverBasePrivate* driver) {
        if (driver->statementMutex != statementMutex || (spareOwn && driver == this))
            return false;
        // This connection's own writes inside a transaction go on in the
        // lock its read kept; anything else lets the database go.
        if (driver != this || sqlite3_get_autocommit(access) != 0)
            driver->commitReadsInRow = 0;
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
        // A commit's read kept already has the connection listed.
        if (!commitReadKept) {
            HeldReadDrivers& held = heldReadDrivers();
            std::lock_guard<std::mutex> guard(held.mutex);
            held.drivers.push_back(this);
        }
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

bool SqliteDriverBasePrivate::keepCommitReadLocked(int window)
{
    const auto now = std::chrono::steady_clock::now();
    if (commitReadsInRow > 0 && (commitReadsInRow >= window || now - commitReadsSince >= kHeldReadTime)) {
        // This commit lets the database go, so that others waiting for it
        // get in between two runs of kept reads.
        commitReadsInRow = 0;
        return false;
    }
    if (!commitReadStatement
        && sqlite3_prepare_v2(access, "SELECT 1 FROM sqlite_master", -1, &commitReadStatement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(commitReadStatement);
        commitReadStatement = nullptr;
        return false;
    }
    const bool listed = holdsRead();
    // Inside the write transaction this read takes no lock; left on its
    // row, it keeps the transaction's shared lock past the commit.
    if (sqlite3_step(commitReadStatement) != SQLITE_ROW) {
        sqlite3_reset(commitReadStatement);
        return false;
    }
    commitReadKept = true;
    if (commitReadsInRow++ == 0) {
        commitReadsSince = now;
        KeptReadReaper::due(now + kHeldReadTime);
    }
    if (!listed) {
        HeldReadDrivers& held = heldReadDrivers();
        std::lock_guard<std::mutex> guard(held.mutex);
        held.drivers.push_back(this);
    }
    return true;
}

bool SqliteDriverBasePrivate::writerMayWaitLocked() const
{
    if (!commitReadKept)
        return false;
    // This process's writers end the read before they write: a reserved
    // lock is another process's.
    sqlite3_file* file = nullptr;
    int reserved = 1;
    if (sqlite3_file_control(access, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods || file->pMethods->xCheckReservedLock(file, &reserved) != SQLITE_OK)
        return true;
    return reserved != 0;
}

std::chrono::steady_clock::time_point SqliteDriverBasePrivate::endKeptReadsPastTime()
{
    const auto now = std::chrono::steady_clock::now();
    auto again = std::chrono::steady_clock::time_point::max();
    HeldReadDrivers& held = heldReadDrivers();
    std::lock_guard<std::mutex> guard(held.mutex);
    // The statement mutex is taken the other way round everywhere else: only
    // tried here, and tried again soon when a statement runs.
    const auto ended = [&](SqliteDriverBasePrivate* driver) {
        QMutex* const mutex = driver->statementMutex;
        if (!driver->commitReadKept || !mutex)
            return false;
        if (!mutex->tryLock()) {
            again = std::min(again, now + std::chrono::milliseconds(1));
            return false;
        }
        tsanAcquire(mutex);
        const auto due = driver->commitReadsSince + kHeldReadTime;
        const bool end = driver->commitReadKept && now >= due;
        if (end) {
            driver->commitReadsInRow = 0;
            driver->dropHeldBlob();
        } else if (driver->commitReadKept) {
            again = std::min(again, due);
        }
        tsanRelease(mutex);
        mutex->unlock();
        return end;
    };
    held.drivers.erase(std::remove_if(held.drivers.begin(), held.drivers.end(), ended), held.drivers.end());
    return again;
}

int SqliteDriverBasePrivate::busyWait(void* driver, int count)
{
    // SQLite's own back-off for the sleeps. The time-out is kept in wall
    // time: taking the mutex back after a sleep waits for whatever statement
    // another connection runs, which no count of sleeps would include.
    static const int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int kSteps = int(sizeof(kDelays) / sizeof(kDelays[0]));
    auto* d = static_cast<SqliteDriverBasePrivate*>(driver);
    // A commit that keeps its read could not let the mutex go (below): it
    // gives up at once and commits again without the read.
    if (d->commitReadKept)
        return 0;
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

int SqliteDriverBasePrivate::runDeferredStatement(DeferredStatement which, bool keepOwnRead)
{
    endHeldReadsLocked(keepOwnRead);
    static const char* const kTexts[DeferredStatementCount] = {"COMMIT", "ROLLBACK", "SAVEPOINT deferred_part",
                                                               "RELEASE deferred_part",
                                                               "ROLLBACK TO deferred_part"};
    sqlite3_stmt*& statement = deferredStatements[which];
    if (!statement && sqlite3_prepare_v2(access, kTexts[which], -1, &statement, nullptr) != SQLITE_OK)
        return SQLITE_ERROR;
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    return rc;
}

bool SqliteDriverBasePrivate::finishDeferredLocked(int keepReadFor, bool* readKept)
{
    if (readKept)
        *readKept = false;
    if (!deferredTicket)
        return true;
    // The others' reads end first, before the read to keep is taken.
    endHeldReadsLocked();
    const bool keep = keepReadFor > 0 && statementMutex && busyVfs && keepCommitReadLocked(keepReadFor);
    if (!keep)
        commitReadsInRow = 0;
    int rc = runDeferredStatement(Commit, keep);
    if (keep && rc != SQLITE_DONE) {
        endHeldReadLocked();
        // Busy: it would have had to wait for the database, which it may
        // do only without the read. The transaction is still open.
        if ((rc & 0xff) == SQLITE_BUSY && sqlite3_get_autocommit(access) == 0)
            rc = runDeferredStatement(Commit);
    }
    if (rc == SQLITE_DONE) {
        deferredTicket.reset();
        deferredOwner = nullptr;
        if (readKept)
            *readKept = commitReadKept;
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
    commitReadsInRow = 0;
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
    sqlite3_finalize(commitReadStatement);
    commitReadStatement = nullptr;
    commitReadKept = false;
    commitReadsInRow = 0;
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

bool SqliteDriverBase::commitDeferred(int keepReadFor, bool* readKept)
{
    Q_D(SqliteDriverBase);
    ConnectionStatementLock lock(d, d->statementMutex);
    return d->finishDeferredLocked(keepReadFor, readKept);
}

bool SqliteDriverBase::beginDeferredPart()
{
    Q_D(SqliteDriverBase);
    ConnectionStatementLock lock(d, d->statementMutex);
    if (!d->deferredTicket)
        return false;
    if (d->runDeferredStatement(SqliteDriverBasePrivate::Savepoint) == SQLITE_DONE)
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
    if ((!keep && d->runDeferredStatement(SqliteDriverBasePrivate::RollbackToSavepoint) != SQLITE_DONE)
        || d->runDeferredStatement(SqliteDriverBasePrivate::Release) != SQLITE_DONE) {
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

bool SqliteDriverBase::keepsCommitReadForTest() const
{
    Q_D(const SqliteDriverBase);
    StatementLock lock(d->statementMutex);
    return d->commitReadKept;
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
