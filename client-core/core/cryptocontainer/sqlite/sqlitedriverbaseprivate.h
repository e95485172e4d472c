#pragma once

#include "sqlitedriverbase.h"
#include "statementlock.h"

#include <sqlite3.h>

#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <QtSql/private/qsqldriver_p.h>

class QMutex;

namespace zorvek {
namespace sqlite {

class SqliteDriverBasePrivate : public QSqlDriverPrivate
{
    Q_DECLARE_PUBLIC(SqliteDriverBase)

public:
    SqliteDriverBasePrivate(const SqliteDriverBase::OpenSetup& setup, UpdateHook hook)
        : QSqlDriverPrivate(QSqlDriver::SQLite), openSetup(setup), updateHook(hook)
    {
    }

    const SqliteDriverBase::OpenSetup openSetup;
    const UpdateHook updateHook;
    sqlite3* access = nullptr;
    QVector<SqliteResultBase*> results;
    QStringList notificationid;
    // BEGIN, COMMIT and ROLLBACK, prepared once per open connection.
    std::unique_ptr<QSqlQuery> transactionQueries[3];

    // A deferred commit's statements, run straight on the handle because
    // they run inside another statement's execution, its mutex held.
    enum DeferredStatement { Commit, Rollback, Savepoint, Release, RollbackToSavepoint, DeferredStatementCount };
    bool runDeferredStatement(DeferredStatement which);
    // Commits the deferred transaction, the statement mutex held; on a
    // failure it is rolled back and its owner's ticket lost.
    bool finishDeferredLocked();
    // Rolls the deferred transaction back and loses its owner's ticket.
    void loseDeferredLocked();
    void finalizeDeferredStatements();

    sqlite3_stmt* deferredStatements[DeferredStatementCount] = {};
    // The mutex all the driver's statements run under; none when each
    // result has its own.
    QMutex* statementMutex = nullptr;
    // The thread that opened the connection: owners are set there only.
    QThread* connectionThread = nullptr;
    std::shared_ptr<SqliteDriverBase::DeferredTicket> deferredTicket;
    // The ticket's address while it waits, and the owner whose statements
    // run now: set on the connection's thread, atomic so that a statement
    // run from elsewhere never reads them torn.
    std::atomic<const void*> deferredOwner{nullptr};
    std::atomic<const void*> activeOwner{nullptr};
    // Held by an owner's scope for its life and taken by every statement
    // before the statement mutex: another thread's statement never runs
    // inside the owner's work, whose failure would undo it after it had
    // reported success.
    std::recursive_mutex ownerScopeMutex;
    std::atomic<int> statementsWaitingForOwner{0};

    // A statement that waits for the database's lock lets the shared
    // statement mutex go while it sleeps (busyWait): the lock may be kept
    // by another connection's open query, whose reset needs that mutex.
    // Whatever runs on this connection under the shared mutex takes this
    // turn first, so that nothing reaches the connection while its step,
    // which keeps SQLite's own mutex of the connection, is asleep.
    std::mutex statementTurn;
    // The thread holding the shared mutex for this connection's statement.
    std::atomic<Qt::HANDLE> statementHolder{nullptr};
    int busyTimeout = 0;
    // When the wait for the lock, taken at its first retry, gives up.
    std::chrono::steady_clock::time_point busyDeadline;
    sqlite3_vfs* busyVfs = nullptr;
    // SQLite's back-off up to the busy time-out in wall time, the shared
    // mutex let go in the sleeps of a statement that holds it.
    static int busyWait(void* driver, int count);

    // A blob read left open for its reader's next one (readBlob), with the
    // read transaction it keeps; under the statement mutex, which must be
    // shared: only then does every other statement see it.
    sqlite3_blob* heldBlob = nullptr;
    const void* heldReader = nullptr;
    int heldReads = 0;
    std::chrono::steady_clock::time_point heldSince;
    void endHeldReadLocked();
    // Ends the held reads of every connection whose statements share this
    // one's mutex, before this one writes: a held read stays until its
    // reader comes back, which an idle reader never does, so the writer
    // would wait for it to its time-out.
    void endHeldReadsLocked();
    void dropHeldBlob();
    // Keeps the held blob for the reader, on `rowid` when asked to move, or
    // opens one there; false when none could be opened.
    bool holdBlobLocked(const void* reader, const char* table, const char* column, qint64 rowid, bool moveToRow);
    // Ends the held read once it has served `window` uses or its time.
    void endHeldReadPastBoundsLocked(int window);
};

// The statement lock of this connection: with the driver's shared mutex,
// the connection's turn is taken first and its holder recorded.
class ConnectionStatementLock
{
public:
    ConnectionStatementLock(SqliteDriverBasePrivate* driver, QMutex* mutex)
        : driver_(driver && mutex && mutex == driver->statementMutex ? driver : nullptr)
        , turn_(driver_ ? std::unique_lock<std::mutex>(driver_->statementTurn) : std::unique_lock<std::mutex>())
        , lock_(mutex)
    {
        if (driver_)
            driver_->statementHolder = QThread::currentThreadId();
    }
    ~ConnectionStatementLock()
    {
        if (driver_)
            driver_->statementHolder = nullptr;
    }
    ConnectionStatementLock(const ConnectionStatementLock&) = delete;
    ConnectionStatementLock& operator=(const ConnectionStatementLock&) = delete;

private:
    SqliteDriverBasePrivate* const driver_;
    std::unique_lock<std::mutex> turn_;
    StatementLock lock_;
};

// A statement's turn on the connection, once no owner's scope is open on
// another thread.
class OwnerScopeTurn
{
public:
    explicit OwnerScopeTurn(SqliteDriverBasePrivate& driver)
        : mutex_(driver.ownerScopeMutex)
    {
        if (mutex_.try_lock())
            return;
        ++driver.statementsWaitingForOwner;
        mutex_.lock();
        --driver.statementsWaitingForOwner;
    }
    ~OwnerScopeTurn() { mutex_.unlock(); }
    OwnerScopeTurn(const OwnerScopeTurn&) = delete;
    OwnerScopeTurn& operator=(const OwnerScopeTurn&) = delete;

private:
    std::recursive_mutex& mutex_;
};

}  // namespace sqlite
}  // namespace zorvek
