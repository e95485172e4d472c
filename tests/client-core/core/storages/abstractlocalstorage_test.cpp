#include "core/cryptocontainer/sqlite/sqlitesupport.h"
#include "core/cryptocontainer/zorvek/qsqlitedriver.h"
#include "core/storages/abstractlocalstorage.h"
#include "core/utils/blockingqueuedcall.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

class TestStorage : public AbstractLocalStorage
{
public:
    TestStorage(QSqlDatabase db, QString name, int version)
        : AbstractLocalStorage(std::move(db), std::move(name)), version_(version)
    {
    }
    using AbstractLocalStorage::doInitialize;

    int migrations = 0;
    int migratedFrom = -1;

protected:
    bool migrate(int fromVersion) override
    {
        ++migrations;
        migratedFrom = fromVersion;
        return true;
    }
    int version() const override { return version_; }
    QStringList createTablesQueries() const override
    {
        return {QStringLiteral("CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)")};
    }

private:
    int version_;
};

class AbstractLocalStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db_ = QSqlDatabase::addDatabase(new zorvek::QSQLiteDriver, QStringLiteral("storage-test"));
        db_.setDatabaseName(dir_.filePath(QStringLiteral("db")));
        ASSERT_TRUE(db_.open());
    }
    void TearDown() override
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("storage-test"));
    }
    void createVersionTable()
    {
        QSqlQuery q(db_);
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)")));
    }
    QString recordedVersion(const QString& name)
    {
        QSqlQuery q(db_);
        q.prepare(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key = ?"));
        q.addBindValue(name);
        if (!q.exec() || !q.next())
            return QString();
        return q.value(0).toString();
    }
    bool inTransaction() { return sqlite3_get_autocommit(db_.driver()->handle().value<sqlite3*>()) == 0; }

    QTemporaryDir dir_;
    QSqlDatabase db_;
};

}  // namespace

TEST_F(AbstractLocalStorageTest, NewStorageRecordsItsVersionAndLaterMigrates)
{
    createVersionTable();
    {
        TestStorage storage(db_, QStringLiteral("TestStorage"), 3);
        ASSERT_TRUE(storage.initialize());
        EXPECT_EQ(storage.migrations, 0);
        EXPECT_EQ(recordedVersion(QStringLiteral("TestStorage")), QStringLiteral("3"));
    }
    {
        TestStorage same(db_, QStringLiteral("TestStorage"), 3);
        ASSERT_TRUE(same.initialize());
        EXPECT_EQ(same.migrations, 0);
    }
    TestStorage newer(db_, QStringLiteral("TestStorage"), 5);
    ASSERT_TRUE(newer.initialize());
    EXPECT_EQ(newer.migratedFrom, 3);
    EXPECT_EQ(recordedVersion(QStringLiteral("TestStorage")), QStringLiteral("5"));
    EXPECT_FALSE(inTransaction());
}

TEST_F(AbstractLocalStorageTest, RecordedVersionAboveCurrentFails)
{
    createVersionTable();
    TestStorage storage(db_, QStringLiteral("TestStorage"), 4);
    ASSERT_TRUE(storage.initialize());
    TestStorage older(db_, QStringLiteral("TestStorage"), 2);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(older.initialize());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Wrong migration version, previous is greater than current"), std::string::npos) << err;
    EXPECT_FALSE(older.isInitialized());
    EXPECT_FALSE(inTransaction());
}

TEST_F(AbstractLocalStorageTest, EmptyDatabaseAndLegacyNamesRecordNoVersion)
{
    // No user tables at all: nothing is recorded, the next start migrates from 0.
    {
        TestStorage first(db_, QStringLiteral("TestStorage"), 2);
        ASSERT_TRUE(first.initialize());
    }
    createVersionTable();
    TestStorage second(db_, QStringLiteral("TestStorage"), 2);
    ASSERT_TRUE(second.initialize());
    EXPECT_EQ(second.migratedFrom, 0);
    EXPECT_EQ(recordedVersion(QStringLiteral("TestStorage")), QStringLiteral("2"));

    TestStorage legacy(db_, QStringLiteral("LocalContactsUnencryptedStorage"), 7);
    ASSERT_TRUE(legacy.initialize());
    EXPECT_TRUE(recordedVersion(QStringLiteral("LocalContactsUnencryptedStorage")).isEmpty());
    EXPECT_EQ(legacy.migrations, 0);
}

TEST_F(AbstractLocalStorageTest, BatchTransactionsOfTheConnection)
{
    createVersionTable();
    TestStorage storage(db_, QStringLiteral("TestStorage"), 1);
    ASSERT_TRUE(storage.initialize());
    ASSERT_TRUE(storage.transaction());
    AbstractLocalStorage::enterBatchTransaction(db_);
    EXPECT_TRUE(storage.transaction());
    EXPECT_TRUE(storage.commit());
    EXPECT_TRUE(inTransaction()) << "commit inside a batch does nothing";
    ASSERT_TRUE(storage.execStatement(QStringLiteral("INSERT INTO items(v) VALUES('x')")));
    // A rollback undoes the work and the batch goes on.
    EXPECT_TRUE(storage.rollback());
    EXPECT_TRUE(inTransaction());
    AbstractLocalStorage::leaveBatchTransaction(db_);
    EXPECT_TRUE(storage.commit());
    EXPECT_FALSE(inTransaction());
    QSqlQuery q(db_);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM items")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);

    ASSERT_TRUE(storage.execStatement(QStringLiteral("INSERT INTO items(v) VALUES('y')")));
    qint64 sequence = -1;
    EXPECT_TRUE(storage.readSequenceValue(QStringLiteral("items"), sequence));
    EXPECT_GE(sequence, 1);
    EXPECT_FALSE(storage.readSequenceValue(QStringLiteral("none"), sequence));
}

TEST_F(AbstractLocalStorageTest, HeldWritesEndTheOutermostBatchAndWhatIsToldFollowsItsCommit)
{
    createVersionTable();
    TestStorage storage(db_, QStringLiteral("TestStorage"), 1);
    ASSERT_TRUE(storage.initialize());
    QStringList steps;
    const auto count = [&] {
        QSqlQuery q(db_);
        return q.exec(QStringLiteral("SELECT count(*) FROM items")) && q.next() ? q.value(0).toInt() : -1;
    };

    ASSERT_TRUE(storage.beginBatch());
    storage.beforeCommit([&] {
        steps << QStringLiteral("held %1 in transaction %2").arg(count()).arg(inTransaction());
        storage.execStatement(QStringLiteral("INSERT INTO items(v) VALUES('held')"));
        // Held again from inside: still before the commit, after the others.
        storage.beforeCommit([&] { steps << QStringLiteral("held again %1").arg(count()); });
        storage.afterCommit(
            [&] { steps << QStringLiteral("told %1 in transaction %2").arg(count()).arg(inTransaction()); });
    });
    storage.afterCommit([&] { steps << QStringLiteral("first told"); });
    ASSERT_TRUE(storage.beginBatch());
    storage.execStatement(QStringLiteral("INSERT INTO items(v) VALUES('inner')"));
    storage.beforeCommit([&] { steps << QStringLiteral("held by the inner batch %1").arg(count()); });
    // The inner end neither commits nor makes the held writes.
    ASSERT_TRUE(storage.endBatch());
    EXPECT_TRUE(steps.isEmpty());
    ASSERT_TRUE(storage.endBatch());
    EXPECT_EQ(steps, (QStringList{QStringLiteral("held 1 in transaction 1"),
                                  QStringLiteral("held by the inner batch 2"), QStringLiteral("held again 2"),
                                  QStringLiteral("first told"), QStringLiteral("told 2 in transaction 0")}));
    EXPECT_FALSE(inTransaction());
    EXPECT_FALSE(storage.inBatch());

    // Without a batch both run at once.
    steps.clear();
    storage.beforeCommit([&] { steps << QStringLiteral("written"); });
    storage.afterCommit([&] { steps << QStringLiteral("told"); });
    EXPECT_EQ(steps, (QStringList{QStringLiteral("written"), QStringLiteral("told")}));
}

TEST_F(AbstractLocalStorageTest, StatementsFromAnotherThreadRunOnTheStoragesThread)
{
    // The connection is opened and used on the storage's thread only.
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("storage-test"));

    QThread thread;
    thread.start();
    QObject anchor;
    anchor.moveToThread(&thread);
    std::unique_ptr<TestStorage> storage;
    QThread* ranOn = nullptr;
    invokeBlockingQueued(&anchor, [&]() {
        QSqlDatabase db = QSqlDatabase::addDatabase(new zorvek::QSQLiteDriver, QStringLiteral("threaded"));
        db.setDatabaseName(dir_.filePath(QStringLiteral("threaded.db")));
        db.open();
        storage = std::make_unique<TestStorage>(db, QStringLiteral("TestStorage"), 1);
    });
    ASSERT_TRUE(storage->initialize());
    EXPECT_TRUE(storage->transaction());
    EXPECT_TRUE(storage->execStatement(QStringLiteral("INSERT INTO items(v) VALUES('z')")));
    EXPECT_TRUE(storage->commit());
    invokeBlockingQueued(&anchor, [&]() {
        ranOn = QThread::currentThread();
        storage.reset();
        QSqlDatabase::database(QStringLiteral("threaded"), false).close();
        QSqlDatabase::removeDatabase(QStringLiteral("threaded"));
    });
    EXPECT_EQ(ranOn, &thread);
    thread.quit();
    thread.wait();
}

// --- group commits ------------------------------------------------------------------

class AbstractLocalStorageGroupTest : public AbstractLocalStorageTest
{
protected:
    void SetUp() override
    {
        AbstractLocalStorageTest::SetUp();
        createVersionTable();
        storage_ = std::make_unique<TestStorage>(db_, QStringLiteral("TestStorage"), 1);
        ASSERT_TRUE(storage_->initialize());
        sqlite3_commit_hook(
            db_.driver()->handle().value<sqlite3*>(),
            [](void* commits) {
                ++*static_cast<int*>(commits);
                return 0;
            },
            &commits_);
    }
    void TearDown() override
    {
        sqlite3_commit_hook(db_.driver()->handle().value<sqlite3*>(), nullptr, nullptr);
        storage_.reset();
        AbstractLocalStorageTest::TearDown();
    }

    // A call of the group as the event loop runs it: one row, and what it
    // tells after the commit that holds the row ("told v after n commits").
    void groupCall(const QString& value)
    {
        const bool joined = storage_->beginGroupCall();
        EXPECT_TRUE(joined) << value.toStdString();
        storage_->execStatement(QStringLiteral("INSERT INTO items(v) VALUES('%1')").arg(value));
        storage_->afterCommit([this, value] {
            steps_ << QStringLiteral("told %1 after %2 commits%3")
                          .arg(value)
                          .arg(commits_)
                          .arg(inTransaction() ? QStringLiteral(" in a transaction") : QString());
        });
        if (joined)
            storage_->endGroupCall();
    }
    void queueGroupCall(const QString& value)
    {
        QMetaObject::invokeMethod(storage_.get(), [this, value] { groupCall(value); }, Qt::QueuedConnection);
    }
    // The calls queued now, then what they queued in turn (a group's end).
    static void runQueued()
    {
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }
    int rows()
    {
        QSqlQuery q(db_);
        return q.exec(QStringLiteral("SELECT count(*) FROM items")) && q.next() ? q.value(0).toInt() : -1;
    }

    std::unique_ptr<TestStorage> storage_;
    int commits_ = 0;
    QStringList steps_;
};

// Calls queued on the thread while the group is open share its commit, which
// an event queued behind them makes; what each tells follows that commit. A
// call queued after it begins the next group.
TEST_F(AbstractLocalStorageGroupTest, CallsQueuedBehindTheFirstShareOneCommitAndTellAfterIt)
{
    for (const char* value : {"a", "b", "c"})
        queueGroupCall(QLatin1String(value));
    runQueued();
    EXPECT_EQ(commits_, 1);
    EXPECT_EQ(steps_, (QStringList{QStringLiteral("told a after 1 commits"), QStringLiteral("told b after 1 commits"),
                                   QStringLiteral("told c after 1 commits")}));
    EXPECT_EQ(rows(), 3);
    EXPECT_FALSE(inTransaction());

    steps_.clear();
    groupCall(QStringLiteral("d"));
    EXPECT_EQ(commits_, 1) << "the group waits for the calls queued behind it";
    EXPECT_TRUE(steps_.isEmpty());
    queueGroupCall(QStringLiteral("e"));
    runQueued();
    EXPECT_EQ(commits_, 3);
    EXPECT_EQ(steps_, (QStringList{QStringLiteral("told d after 2 commits"), QStringLiteral("told e after 3 commits")}))
        << "a call queued behind the group's end begins the next group";
}

// Nothing but the group's calls runs inside it: whatever else uses the
// connection ends the group first, so that its own commit and what it tells
// come as they did without groups.
TEST_F(AbstractLocalStorageGroupTest, AnythingElseOnTheConnectionCommitsTheGroupFirst)
{
    struct Case
    {
        const char* what;
        std::function<void(TestStorage&, const QSqlDatabase&)> use;
    };
    const QList<Case> cases = {
        {"a statement",
         [](TestStorage& s, const QSqlDatabase&) { s.execStatement(QStringLiteral("INSERT INTO items(v) VALUES('x')")); }},
        {"a transaction",
         [](TestStorage& s, const QSqlDatabase&) {
             s.transaction();
             s.execStatement(QStringLiteral("INSERT INTO items(v) VALUES('x')"));
             s.commit();
         }},
        {"a batch",
         [](TestStorage& s, const QSqlDatabase&) {
             s.beginBatch();
             s.execStatement(QStringLiteral("INSERT INTO items(v) VALUES('x')"));
             s.endBatch();
         }},
        {"the question whether a batch is open",
         [](TestStorage& s, const QSqlDatabase&) { EXPECT_FALSE(s.inBatch()); }},
        {"a transaction of the container's files",
         [](TestStorage&, const QSqlDatabase& db) { AbstractLocalStorage::commitGroupOf(db); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        commits_ = 0;
        steps_.clear();
        groupCall(QStringLiteral("g"));
        EXPECT_EQ(commits_, 0);
        c.use(*storage_, db_);
        EXPECT_EQ(steps_, QStringList{QStringLiteral("told g after 1 commits")});
        EXPECT_FALSE(inTransaction());
        // The group's queued end finds nothing left to do.
        runQueued();
        EXPECT_GE(commits_, 1);
        EXPECT_EQ(steps_.size(), 1);
    }
}

// A held group outlives its queued end: a later call joins it, and it is
// committed when its storage ends it, when anything else uses the connection,
// or at its time limit; an earlier hold's limit never ends a later hold.
TEST_F(AbstractLocalStorageGroupTest, AHeldGroupWaitsForTheCallThatEndsItOrItsTimeLimit)
{
    struct Case
    {
        const char* what;
        int holdMs;
        std::function<void()> end;
        // The statement commits on its own after the group.
        int commits;
    };
    const QList<Case> cases = {
        {"its storage ends it", 60000, [this] { storage_->endOwnGroup(); }, 1},
        {"a statement", 60000,
         [this] { storage_->execStatement(QStringLiteral("INSERT INTO items(v) VALUES('x')")); }, 2},
        {"its time limit", 300, [this] { EXPECT_TRUE(QTest::qWaitFor([this] { return commits_ > 0; }, 5000)); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        commits_ = 0;
        steps_.clear();
        groupCall(QStringLiteral("first"));
        EXPECT_FALSE(storage_->groupHeld());
        ASSERT_TRUE(storage_->holdGroup(c.holdMs));
        EXPECT_TRUE(storage_->groupHeld());
        EXPECT_FALSE(storage_->holdGroup(c.holdMs)) << "held already";
        runQueued();
        EXPECT_EQ(commits_, 0) << "the queued end leaves it open";
        queueGroupCall(QStringLiteral("second"));
        runQueued();
        EXPECT_EQ(commits_, 0);
        c.end();
        EXPECT_EQ(commits_, c.commits);
        EXPECT_EQ(steps_, (QStringList{QStringLiteral("told first after 1 commits"),
                                       QStringLiteral("told second after 1 commits")}));
        EXPECT_FALSE(storage_->groupHeld());
        EXPECT_FALSE(inTransaction());
    }

    // Ended before its limit, a hold's timer leaves the next hold alone.
    commits_ = 0;
    groupCall(QStringLiteral("early"));
    ASSERT_TRUE(storage_->holdGroup(10));
    storage_->endOwnGroup();
    groupCall(QStringLiteral("later"));
    ASSERT_TRUE(storage_->holdGroup(5000));
    QTest::qWait(50);
    EXPECT_EQ(commits_, 1);
    EXPECT_TRUE(storage_->groupHeld());
    storage_->endOwnGroup();
    EXPECT_EQ(commits_, 2);
    // No group of its own: nothing to hold.
    EXPECT_FALSE(storage_->holdGroup(20));

    // A write that only joins an open group (the removal of an answered
    // request): without a group it opens none, and a held group takes it
    // and keeps waiting.
    commits_ = 0;
    EXPECT_FALSE(storage_->joinOpenGroup());
    runQueued();
    EXPECT_EQ(commits_, 0);
    groupCall(QStringLiteral("held"));
    ASSERT_TRUE(storage_->holdGroup(60000));
    ASSERT_TRUE(storage_->joinOpenGroup());
    storage_->execStatement(QStringLiteral("INSERT INTO items(v) VALUES('joined')"));
    storage_->endGroupCall();
    runQueued();
    EXPECT_EQ(commits_, 0);
    EXPECT_TRUE(storage_->groupHeld());
    storage_->endOwnGroup();
    EXPECT_EQ(commits_, 1);
    EXPECT_FALSE(inTransaction());
}

TEST_F(AbstractLocalStorageGroupTest, InsideAnotherBatchACallJoinsThatBatchAndAStorageEndingCommitsItsGroup)
{
    ASSERT_TRUE(storage_->beginBatch());
    EXPECT_FALSE(storage_->beginGroupCall());
    storage_->execStatement(QStringLiteral("INSERT INTO items(v) VALUES('in the batch')"));
    ASSERT_TRUE(storage_->endBatch());
    EXPECT_EQ(commits_, 1);
    runQueued();
    EXPECT_EQ(commits_, 1);

    // Its storage ending, or the connection closing, commits what a group holds.
    groupCall(QStringLiteral("ended"));
    EXPECT_EQ(commits_, 1);
    storage_->deInitialize();
    EXPECT_EQ(commits_, 2);
    groupCall(QStringLiteral("last"));
    storage_.reset();
    EXPECT_EQ(commits_, 3);
    EXPECT_EQ(steps_, (QStringList{QStringLiteral("told ended after 2 commits"),
                                   QStringLiteral("told last after 3 commits")}));
    EXPECT_EQ(rows(), 3);
    runQueued();
}

// A batch whose commit fails (here a deferred foreign key that only the
// commit checks) is rolled back, whether a group of queued calls or a batch
// of one caller: its rows are gone, no transaction is left open for later
// writes to join unseen, and nothing it would have told is told.
TEST_F(AbstractLocalStorageGroupTest, AFailedCommitIsRolledBackAndTellsNothing)
{
    QSqlQuery q(db_);
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE parents(id INTEGER PRIMARY KEY)")));
    ASSERT_TRUE(q.exec(
        QStringLiteral("CREATE TABLE dangling(p INTEGER REFERENCES parents(id) DEFERRABLE INITIALLY DEFERRED)")));
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TRIGGER danglingItem AFTER INSERT ON items WHEN NEW.v LIKE 'bad%' "
                                      "BEGIN INSERT INTO dangling VALUES(-1); END")));

    for (const char* value : {"a", "bad b", "c"})
        queueGroupCall(QLatin1String(value));
    runQueued();
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(inTransaction()) << "a group whose commit failed";
    EXPECT_TRUE(steps_.isEmpty()) << steps_.join(QStringLiteral(", ")).toStdString();

    ASSERT_TRUE(storage_->beginBatch());
    storage_->execStatement(QStringLiteral("INSERT INTO items(v) VALUES('bad alone')"));
    storage_->afterCommit([this] { steps_ << QStringLiteral("told alone"); });
    EXPECT_FALSE(storage_->endBatch());
    EXPECT_FALSE(storage_->inBatch());
    EXPECT_FALSE(inTransaction()) << "a batch whose commit failed";
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(steps_.isEmpty()) << steps_.join(QStringLiteral(", ")).toStdString();

    // The next group is stored and told as ever.
    queueGroupCall(QStringLiteral("d"));
    runQueued();
    EXPECT_EQ(rows(), 1);
    EXPECT_FALSE(inTransaction());
    ASSERT_EQ(steps_.size(), 1);
    EXPECT_TRUE(steps_.first().startsWith(QStringLiteral("told d after"))) << steps_.first().toStdString();
}
