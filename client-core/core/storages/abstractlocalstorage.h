#pragma once

#include "sqlqueryhelper.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QStringList>

#include <functional>

// Base of every SQL storage: its connection and name, table creation and
// schema versions in storageMigrationVersionsTable, and transactions that
// work from any thread and join a batch transaction of their connection.
class AbstractLocalStorage : public SqlQueryHelper
{
public:
    AbstractLocalStorage(QSqlDatabase database, QString storageName);
    ~AbstractLocalStorage() override;

    bool exec(QSqlQuery& query, bool batch = false) override;

    // Virtual so that storages kept in memory by tests can count them.
    virtual bool transaction();
    virtual bool commit();
    virtual bool rollback();
    // A commit that fails (a deferred constraint, a full disk) leaves the
    // transaction open: it is rolled back, and the write is a failure.
    bool commitOrRollback();
    bool execStatement(const QString& sql);
    bool readSequenceValue(const QString& tableName, qint64& value);

    // The batch transaction of a connection: while it is active, transaction
    // and commit of every storage on that connection succeed without touching
    // the database. Other connections are unaffected. Batches nest: a batch
    // begun inside another only joins it, and the batch stays active until the
    // outermost one has left, so an inner end never commits the outer work.
    static bool batchTransactionActive(const QSqlDatabase& database);
    static void enterBatchTransaction(const QSqlDatabase& database);
    // Leaving when no batch is active does nothing.
    static void leaveBatchTransaction(const QSqlDatabase& database);
    // This storage's connection's batch: begun, joined or ended, and whether
    // one is open. Writes of every storage on the connection made between
    // begin and end are one commit.
    bool beginBatch();
    bool endBatch();
    bool inBatch() const;
    // What the client tells the server or the desktop about writes: at once
    // when no batch is open on this storage's connection, otherwise in order
    // right after the commit that ends the batch.
    void afterCommit(std::function<void()> action);
    // What undoes the side of a write that the database does not hold (a
    // queue in memory, a record shown): run in order right after the
    // rollback of the batch that held the write, dropped once it commits.
    // Outside a batch the write's own result tells, and it is dropped.
    void ifNotStored(std::function<void()> action);
    // How many batches of this storage's connection were rolled back so far:
    // what waits for another component's commit sees whether one failed.
    quint64 rolledBackBatches() const;
    // Writes that follow the batch's own: at once when no batch is open on
    // this storage's connection, otherwise in order when the outermost batch
    // ends, inside it and before its commit (what they hold for the commit
    // waits for that same commit).
    void beforeCommit(std::function<void()> action);

    // A group commit: a batch of the connection that outlives the call that
    // began it, joined by the calls that come after it, until an event queued
    // behind the calls already waiting ends it. Anything else that uses the
    // connection meanwhile (a statement, a transaction, a batch, a question
    // whether one is open) ends it first, so that nothing but the group's own
    // calls ever runs inside it. True when the call is one of the group's
    // (endGroupCall then follows it); false inside another batch, which then
    // holds the call's writes as before.
    bool beginGroupCall();
    void endGroupCall();
    // Joins the connection's open group as one of its calls (endGroupCall
    // then follows); false, opening none, when there is none.
    bool joinOpenGroup();
    // Commits the connection's open group unless one of its calls is running.
    static void commitGroupOf(const QSqlDatabase& database);
    // The group this storage began outlives its queued end: it waits for a
    // call that ends it (endOwnGroup), at most holdMs, and anything else
    // that uses the connection still ends it first. False when this storage
    // has no open group of its own, or it is held already.
    bool holdGroup(int holdMs);
    // Whether this storage's open group is held.
    bool groupHeld() const;
    // Commits the group this storage began, held or not, unless one of its
    // calls is running.
    void endOwnGroup();

protected:
    bool doInitialize() override;
    // Commits the group this storage began.
    void doDeinitialize() override;

    virtual bool createTables();
    virtual const QSet<QString>& legacyStorageNames() const;
    virtual int tablesCount();
    virtual bool migrateIfNeeded();
    virtual bool migrate(int fromVersion) = 0;
    virtual int version() const = 0;
    virtual QStringList createTablesQueries() const = 0;

    QSqlDatabase database_;
    QString storageName_;

private:
    // The queued end of a group (force false) leaves a held group open.
    void commitGroup(bool force = true);
    // Held in the list of this connection while one of its batches is open,
    // otherwise run at once.
    void holdOrRun(QHash<QString, QList<std::function<void()>>>& held, std::function<void()> action);
    template <typename Call>
    bool onOwnThread(Call call);
};
