#pragma once

#include "sqlitesupport.h"

#include <QSqlDriver>

#include <atomic>
#include <memory>

class QMutex;

namespace zorvek {
namespace sqlite {

class SqliteDriverBasePrivate;
class SqliteResultBase;

// Qt's SQLite driver as both of the program's drivers share it. A driver
// adds only how its connections open and how a change is announced.
class SqliteDriverBase : public QSqlDriver
{
    Q_OBJECT
    Q_DECLARE_PRIVATE(SqliteDriverBase)
    friend class SqliteResultBase;
    friend class SqliteResultBasePrivate;

public:
    // How a driver's connections open: through `vfs` (null: SQLite's
    // default) with `extraFlags` added; a failed open reports the SQLite
    // result code as its native code when `nativeCodeIsResult`, else "-1".
    struct OpenSetup
    {
        const char* vfs = nullptr;
        int extraFlags = 0;
        bool nativeCodeIsResult = false;
    };

    ~SqliteDriverBase() override;

    bool hasFeature(DriverFeature feature) const override;
    bool open(const QString& db, const QString& user, const QString& password, const QString& host, int port,
              const QString& connectOptions) final;
    void close() override;
    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    QStringList tables(QSql::TableType type) const override;
    QSqlRecord record(const QString& tableName) const override;
    QSqlIndex primaryIndex(const QString& tableName) const override;
    QVariant handle() const override;
    QString escapeIdentifier(const QString& identifier, IdentifierType type) const override;
    bool subscribeToNotification(const QString& name) override;
    bool unsubscribeFromNotification(const QString& name) override;
    QStringList subscribedToNotifications() const override;

    // A transaction whose owner leaves its commit for its own next one:
    // every statement of anyone else that may write, or that begins or ends
    // a transaction, commits it first, and so does the close; reads of
    // others see its rows. Used on the connection's own thread.
    //
    // The owner holds a ticket of its own for as long as it may defer; the
    // driver keeps it while the commit waits, so that no other owner can
    // ever be taken for it. Once a commit of its rows fails, or a savepoint
    // in them does, the whole transaction is rolled back and the ticket is
    // lost for good: the rows it stood for are gone.
    struct DeferredTicket
    {
        std::atomic<bool> lost{false};
    };

    // Marks the open transaction as the owner's, its commit deferred.
    void deferCommit(const std::shared_ptr<DeferredTicket>& owner);
    bool hasDeferredCommit(const DeferredTicket* owner) const;
    // Commits the deferred transaction; false when that failed, the
    // transaction was rolled back and its owner's ticket lost.
    bool commitDeferred();
    // A savepoint inside the deferred transaction, kept or rolled back;
    // false when a savepoint statement failed, which loses the whole
    // transaction as a failed commit does.
    bool beginDeferredPart();
    bool endDeferredPart(bool keep);

    // Statements run in its life are the owner's; those of other threads
    // wait until it ends.
    class DeferredOwnerScope
    {
    public:
        DeferredOwnerScope(SqliteDriverBase* driver, const DeferredTicket* owner);
        ~DeferredOwnerScope();
        DeferredOwnerScope(const DeferredOwnerScope&) = delete;
        DeferredOwnerScope& operator=(const DeferredOwnerScope&) = delete;

    private:
        SqliteDriverBase* const driver_;
        const void* const previous_;
    };
    // Statements of other threads waiting for an owner's scope to end.
    int statementsWaitingForOwnerForTest() const;

    // The whole value of a blob column into `data`; false when it cannot be
    // read this way. A reader reading one row after another of the same
    // column keeps the read open between them, so that the database's lock
    // is taken once for the run and not for every row. The read that ends
    // the `window`th row, or ends 10 ms or more after the run began, ends
    // the run; between two rows it stays open until the reader's next row
    // (which starts a new run after a pause of 10 ms or more) or its endRead.
    // Every statement that may write or change the transaction and every
    // deferred commit's statement, of any connection sharing the mutex,
    // end it first; so do another reader's blob, a failed read and the
    // close. Used on the connection's own thread; held only where all the
    // driver's statements share a mutex. A null reader's row is read on its
    // own and leaves any held read as it is.
    bool readBlob(const void* reader, const char* table, const char* column, qint64 rowid, int window,
                  QByteArray& data);
    // Keeps the read that a reader's last statement ran in open for its
    // next ones, within the same bounds and ends as readBlob's, by a blob
    // on any row of the table. False when nothing could be held.
    bool holdRead(const void* reader, const char* table, const char* column, qint64 rowid, int window);
    // Ends the reader's open read, or whoever's with null; from any thread.
    void endRead(const void* reader);
    // Rows read in the open read; 0 when none is open.
    int heldReadsForTest() const;

protected:
    SqliteDriverBase(const OpenSetup& setup, UpdateHook hook, QObject* parent);

    // Runs just before sqlite3_open_v2; an SQLite result code.
    virtual int beforeOpen() { return SQLITE_OK; }
    // Runs on the new connection before the connection defaults.
    virtual void afterOpen(sqlite3* db) { Q_UNUSED(db) }

    // The mutex the driver's statements all run under, if they share one:
    // a deferred commit's statements take it too.
    void setStatementMutex(QMutex* mutex);

    // Qt's two notifications, for a subscribed table only; returns whether
    // the table is subscribed.
    bool notifySubscribers(const QString& tableName, qint64 rowid);

private:
    bool runTransactionStatement(int index, const QString& statement, const QString& failure);
};

}  // namespace sqlite
}  // namespace zorvek
