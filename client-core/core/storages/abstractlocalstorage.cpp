#include "abstractlocalstorage.h"

#include "core/storages/storagelog.h"
#include "core/utils/blockingqueuedcall.h"
#include "core/utils/dcheckmessage.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QSqlError>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace {

// A standard mutex: the thread checker sees its hand-overs.
std::mutex g_batchMutex;
// Open batches per connection name; a connection without a batch has no entry.
QHash<QString, int> g_batchDepths;
// Actions held until the commit of a connection's batch, in their order.
QHash<QString, QList<std::function<void()>>> g_afterCommit;
// Writes held until the end of a connection's outermost batch, made inside it
// right before its commit, in their order.
QHash<QString, QList<std::function<void()>>> g_beforeCommit;
// Actions held until a connection's batch ends, run only when it was rolled back.
QHash<QString, QList<std::function<void()>>> g_ifNotStored;
// Batches rolled back per connection name, ever.
QHash<QString, quint64> g_rolledBack;

// A connection's open group: the storage that began it, which ends it, and
// how many of its calls are running now.
struct OpenGroup
{
    QPointer<AbstractLocalStorage> owner;
    int calls = 0;
    // Held past its queued end; the hold's number, so that the time limit of
    // an earlier hold never ends a later one.
    bool held = false;
    quint64 hold = 0;
};
QHash<QString, OpenGroup> g_groups;
quint64 g_holds = 0;

const char kTablesCount[] =
    "SELECT count(*) FROM sqlite_master where type='table' and name not in"
    "('sqlite_master','sqlite_sequence','sqlite_stat1')";

}  // namespace

AbstractLocalStorage::AbstractLocalStorage(QSqlDatabase database, QString storageName)
    : SqlQueryHelper(true), database_(std::move(database)), storageName_(std::move(storageName))
{
}

AbstractLocalStorage::~AbstractLocalStorage()
{
    bool owner = false;
    {
        std::lock_guard<std::mutex> lock(g_batchMutex);
        const auto group = g_groups.constFind(database_.connectionName());
        owner = group != g_groups.constEnd() && group->owner == this;
    }
    if (owner && database_.isOpen())
        commitGroup();
}

bool AbstractLocalStorage::batchTransactionActive(const QSqlDatabase& database)
{
    std::lock_guard<std::mutex> lock(g_batchMutex);
    return g_batchDepths.contains(database.connectionName());
}

void AbstractLocalStorage::enterBatchTransaction(const QSqlDatabase& database)
{
    std::lock_guard<std::mutex> lock(g_batchMutex);
    ++g_batchDepths[database.connectionName()];
}

void AbstractLocalStorage::leaveBatchTransaction(const QSqlDatabase& database)
{
    std::lock_guard<std::mutex> lock(g_batchMutex);
    const auto it = g_batchDepths.find(database.connectionName());
    if (it != g_batchDepths.end() && --it.value() == 0)
        g_batchDepths.erase(it);
}

bool AbstractLocalStorage::inBatch() const
{
    commitGroupOf(database_);
    return batchTransactionActive(database_);
}

bool AbstractLocalStorage::beginGroupCall()
{
    const QString name = database_.connectionName();
    {
        std::lock_guard<std::mutex> lock(g_batchMutex);
        const auto group = g_groups.find(name);
        if (group != g_groups.end()) {
            ++group->calls;
            return true;
        }
        if (g_batchDepths.contains(name))
            return false;
    }
    if (!beginBatch())
        return false;
    {
        std::lock_guard<std::mutex> lock(g_batchMutex);
        OpenGroup& group = g_groups[name];
        group.owner = this;
        group.calls = 1;
    }
    // Behind the calls already waiting on this thread: those join the group.
    QMetaObject::invokeMethod(this, [this] { commitGroup(false); }, Qt::QueuedConnection);
    return true;
}

bool AbstractLocalStorage::holdGroup(int holdMs)
{
    quint64 hold = 0;
    {
        std::lock_guard<std::mutex> lock(g_batchMutex);
        const auto group = g_groups.find(database_.connectionName());
        if (group == g_groups.end() || group->owner != this || group->held)
            return false;
        group->held = true;
        group->hold = hold = ++g_holds;
    }
    QTimer::singleShot(holdMs, this, [this, hold] {
        {
            std::lock_guard<std::mutex> lock(g_batchMutex);
            const auto group = g_groups.find(database_.connectionName());
            if (group == g_groups.end() || group->owner != this || group->hold != hold)
                return;
            group->held = false;
        }
        commitGroup();
    });
    return true;
}

bool AbstractLocalStorage::groupHeld() const
{
    std::lock_guard<std::mutex> lock(g_batchMutex);
    const auto group = g_groups.constFind(database_.connectionName());
    return group != g_groups.constEnd() && group->owner == this && group->held;
}

void AbstractLocalStorage::endOwnGroup()
{
    commitGroup();
}

bool AbstractLocalStorage::joinOpenGroup()
{
    std::lock_guard<std::mutex> lock(g_batchMutex);
    const auto group = g_groups.find(database_.connectionName());
    // The group's calls run on its owner's thread.
    if (group == g_groups.end() || !group->owner || group->owner->thread() != QThread::currentThread())
        return false;
    ++group->calls;
    return true;
}

void AbstractLocalStorage::endGroupCall()
{
    std::lock_guard<std::mutex> lock(g_batchMutex);
    const auto group = g_groups.find(database_.connectionName());
    if (group != g_groups.end() && group->calls > 0)
        --group->calls;
}

void AbstractLocalStorage::commitGroupOf(const QSqlDatabase& database)
{
    AbstractLocalStorage* owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_batchMutex);
        const auto group = g_groups.constFind(database.connectionName());
        if (group == g_groups.constEnd() || group->calls > 0)
            return;
        owner = group->owner;
    }
    // The group lives on its owner's thread; a call carried there from
    // another ends it there.
    if (owner && owner->thread() == QThread::currentThread())
        owner->commitGroup();
}

void AbstractLocalStorage::commitGroup(bool force)
{
    {
        std::lock_guard<std::mutex> lock(g_batchMutex);
        const auto group = g_groups.find(database_.connectionName());
        if (group == g_groups.end() || group->calls > 0 || group->owner != this || (group->held && !force))
            return;
        g_groups.erase(group);
    }
    endBatch();
}

bool AbstractLocalStorage::beginBatch()
{
    commitGroupOf(database_);
    // Inside an open batch the transaction is a no-op: the batch is joined.
    const bool began = transaction();
    if (began)
        enterBatchTransaction(database_);
    return began;
}

bool AbstractLocalStorage::endBatch()
{
    // The outermost end makes the held writes first, still inside the batch;
    // what they hold in turn joins them.
    const QString name = database_.connectionName();
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> lock(g_batchMutex);
            const auto held = g_beforeCommit.find(name);
            if (g_batchDepths.value(name) != 1 || held == g_beforeCommit.end())
                break;
            next = held->takeFirst();
            if (held->isEmpty())
                g_beforeCommit.erase(held);
        }
        next();
    }
    // While an outer batch is still open the commit does nothing.
    leaveBatchTransaction(database_);
    const bool committed = commitOrRollback();
    QList<std::function<void()>> held;
    QList<std::function<void()>> undo;
    {
        std::lock_guard<std::mutex> lock(g_batchMutex);
        if (!g_batchDepths.contains(database_.connectionName())) {
            held = g_afterCommit.take(database_.connectionName());
            undo = g_ifNotStored.take(database_.connectionName());
            if (!committed)
                ++g_rolledBack[database_.connectionName()];
        }
    }
    // What the batch's writes would tell (a post, an acknowledgement, a
    // status on the screen) is only true once they are stored: a batch that
    // was rolled back tells nothing, so that nothing unstored is sent or
    // acknowledged.
    if (!committed) {
        if (!held.isEmpty())
            qCCritical(lcStorage) << objectName() << "batch not stored:" << held.size() << "reports dropped";
        for (const std::function<void()>& action : undo)
            action();
        return false;
    }
    for (const std::function<void()>& action : held)
        action();
    return true;
}

void AbstractLocalStorage::beforeCommit(std::function<void()> action)
{
    holdOrRun(g_beforeCommit, std::move(action));
}

void AbstractLocalStorage::afterCommit(std::function<void()> action)
{
    holdOrRun(g_afterCommit, std::move(action));
}

void AbstractLocalStorage::ifNotStored(std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(g_batchMutex);
    if (g_batchDepths.contains(database_.connectionName()))
        g_ifNotStored[database_.connectionName()].append(std::move(action));
}

quint64 AbstractLocalStorage::rolledBackBatches() const
{
    std::lock_guard<std::mutex> lock(g_batchMutex);
    return g_rolledBack.value(database_.connectionName());
}

void AbstractLocalStorage::holdOrRun(QHash<QString, QList<std::function<void()>>>& held, std::function<void()> action)
{
    {
        std::lock_guard<std::mutex> lock(g_batchMutex);
        if (g_batchDepths.contains(database_.connectionName())) {
            held[database_.connectionName()].append(std::move(action));
            return;
        }
    }
    action();
}

template <typename Call>
bool AbstractLocalStorage::onOwnThread(Call call)
{
    if (!needsOwnThread())
        return call();
    bool result = false;
    invokeBlockingQueued(this, [&]() { result = call(); });
    return result;
}

bool AbstractLocalStorage::exec(QSqlQuery& query, bool batch)
{
    commitGroupOf(database_);
    return SqlQueryHelper::exec(query, batch);
}

bool AbstractLocalStorage::transaction()
{
    commitGroupOf(database_);
    return onOwnThread([this]() { return batchTransactionActive(database_) || database_.transaction(); });
}

bool AbstractLocalStorage::commit()
{
    return onOwnThread([this]() { return batchTransactionActive(database_) || database_.commit(); });
}

bool AbstractLocalStorage::rollback()
{
    if (needsOwnThread()) {
        bool carried = false;
        invokeBlockingQueued(this, [&]() {
            rollback();
            carried = true;
        });
        return carried;
    }
    const bool result = database_.rollback();
    // Inside a batch the work goes on in a new transaction.
    if (batchTransactionActive(database_))
        return database_.transaction();
    return result;
}

bool AbstractLocalStorage::commitOrRollback()
{
    // One trip to the storage's thread: nothing queued there may run between
    // the failed commit and its rollback, and join the transaction undone.
    return onOwnThread([this]() {
        if (batchTransactionActive(database_) || database_.commit())
            return true;
        qCCritical(lcStorage) << objectName() << "commit failed:" << database_.lastError().text();
        rollback();
        return false;
    });
}

bool AbstractLocalStorage::execStatement(const QString& sql)
{
    DCHECK(database_.isOpen()) << "Must be opened";
    QSqlQuery query(database_);
    query.prepare(sql);
    return exec(query);
}

bool AbstractLocalStorage::readSequenceValue(const QString& tableName, qint64& value)
{
    QSqlQuery query(database_);
    query.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = :name"));
    query.bindValue(QStringLiteral(":name"), tableName);
    if (!exec(query) || !query.next())
        return false;
    value = query.value(0).toLongLong();
    return true;
}

int AbstractLocalStorage::tablesCount()
{
    QSqlQuery query(database_);
    if (!query.exec(QString::fromLatin1(kTablesCount)) || !query.next())
        return -1;
    return query.value(0).toInt();
}

const QSet<QString>& AbstractLocalStorage::legacyStorageNames() const
{
    static const QSet<QString> names{QStringLiteral("LocalContactsUnencryptedStorage")};
    return names;
}

bool AbstractLocalStorage::doInitialize()
{
    if (!database_.isOpen()) {
        qCDebug(lcStorage) << objectName() << "doInitialize" << storageName_ << ": database is not open.";
        return false;
    }
    if (!createTables())
        return false;
    return SqlQueryHelper::doInitialize();
}

void AbstractLocalStorage::doDeinitialize()
{
    if (database_.isOpen())
        commitGroup();
    SqlQueryHelper::doDeinitialize();
}

bool AbstractLocalStorage::createTables()
{
    transaction();
    const int before = tablesCount();
    const QStringList statements = createTablesQueries();
    if (before == -1) {
        rollback();
        return false;
    }
    for (const QString& statement : statements) {
        if (!execStatement(statement)) {
            qCCritical(lcStorage) << objectName() << "failed create tables!";
            rollback();
            return false;
        }
    }
    const int after = tablesCount();
    if (after == -1) {
        rollback();
        return false;
    }
    if (legacyStorageNames().contains(storageName_) || before == 0) {
        commit();
        return true;
    }
    if (after - before == statements.size()) {
        // A new storage: its version is the current one. The values are
        // bound, so a storage name can never change the statement.
        QSqlQuery insert(database_);
        insert.prepare(QStringLiteral("INSERT INTO storageMigrationVersionsTable(key, value) VALUES(:key, :value)"));
        insert.bindValue(QStringLiteral(":key"), storageName_);
        insert.bindValue(QStringLiteral(":value"), QString::number(version()));
        if (!exec(insert)) {
            rollback();
            return false;
        }
    } else {
        // The tables existed: undo the creation statements and migrate.
        rollback();
    }
    if (!migrateIfNeeded()) {
        rollback();
        qCCritical(lcStorage) << objectName() << "migration failed " << storageName_;
        return false;
    }
    commit();
    return true;
}

bool AbstractLocalStorage::migrateIfNeeded()
{
    QSqlQuery query(database_);
    query.prepare(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key = :key"));
    query.bindValue(QStringLiteral(":key"), storageName_);
    if (!query.exec()) {
        qCDebug(lcStorage) << objectName() << "migrateIfNeeded" << query.lastError().text();
        return false;
    }
    QString statement = QStringLiteral("INSERT INTO storageMigrationVersionsTable(key, value) VALUES(:key, :value)");
    int previous = 0;
    if (query.next()) {
        bool ok = false;
        previous = query.value(0).toString().toInt(&ok);
        if (!ok)
            return false;
        query.finish();
        if (previous == version())
            return true;
        if (previous > version()) {
            DCHECK(false) << "Wrong migration version, previous is greater than current";
            return false;
        }
        statement = QStringLiteral("INSERT OR REPLACE INTO storageMigrationVersionsTable(key, value) VALUES(:key, :value)");
    }
    query.finish();
    if (!migrate(previous)) {
        qCDebug(lcStorage) << objectName() << "migrateIfNeeded" << query.lastError().text();
        return false;
    }
    QSqlQuery record(database_);
    record.prepare(statement);
    record.bindValue(QStringLiteral(":key"), storageName_);
    record.bindValue(QStringLiteral(":value"), QString::number(version()));
    return exec(record);
}
