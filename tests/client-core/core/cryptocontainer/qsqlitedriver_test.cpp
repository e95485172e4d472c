#include "core/cryptocontainer/qsqlitedriver.h"
#include "core/cryptocontainer/sqlite/sqliteresultbase.h"
#include "core/cryptocontainer/sqlite/sqlitesupport.h"
#include "core/cryptocontainer/zorvek/qsqlitedriver.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>

namespace {

const char kCosts[] = "&sfs_2t=1&sfs_2m=8&sfs_size=100&sfs_stepsize=65536";

class QSQLiteDriverTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (const QString& name : names_)
            QSqlDatabase::removeDatabase(name);
    }

    QString containerUri(const QString& password) const
    {
        return QStringLiteral("file:") + dir_.filePath(QStringLiteral("container.bin")) + QStringLiteral("?sfs_pass=")
               + QString::fromLatin1(QUrl::toPercentEncoding(password)) + QLatin1String(kCosts);
    }

    // Adds a connection over the given driver; the connection owns it.
    QSqlDatabase add(QSqlDriver* driver, const QString& databaseName, const QString& options)
    {
        const QString name = QStringLiteral("test-%1").arg(names_.size());
        names_.append(name);
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        db.setDatabaseName(databaseName);
        db.setConnectOptions(options);
        return db;
    }
    QSqlDatabase container(const QString& password, const QString& options = QString())
    {
        return add(new QSQLiteDriver, containerUri(password), QStringLiteral("QSQLITE_OPEN_URI;") + options);
    }
    QSqlDatabase plain(const QString& options = QString())
    {
        return add(new zorvek::QSQLiteDriver, dir_.filePath(QStringLiteral("plain.db")), options);
    }

    // The same container each time, opened anew, with the table created
    // and emptied; closed when that failed.
    QSqlDatabase containerWithEmptyTable(const QString& table)
    {
        QSqlDatabase db = container(QStringLiteral("pw"));
        if (!db.open() || !QSqlQuery(db).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + table)
            || !QSqlQuery(db).exec(QStringLiteral("DELETE FROM ") + table.left(table.indexOf(QLatin1Char('(')))))
            db.close();
        return db;
    }

    static qint64 value(QSqlDatabase& db, const QString& sql)
    {
        QSqlQuery query(db);
        if (!query.exec(sql) || !query.next())
            return -1;
        return query.value(0).toLongLong();
    }

    QTemporaryDir dir_;
    QStringList names_;
};

// The heap bytes the process holds now.
size_t finishedStatementHeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A statement kept prepared for its next use, as the storages keep theirs,
// lets the rows of a large result go once it is finished, and reads every
// row again, back and forth, at its next execution.
TEST_F(QSQLiteDriverTest, AFinishedStatementHoldsNoneOfItsRows)
{
    QSqlDatabase db = plain();
    ASSERT_TRUE(db.open());
    QSqlQuery fill(db);
    ASSERT_TRUE(fill.exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)")));
    constexpr int kRows = 5000;
    ASSERT_TRUE(db.transaction());
    ASSERT_TRUE(fill.prepare(QStringLiteral("INSERT INTO t(id, v) VALUES(?, ?)")));
    for (int i = 1; i <= kRows; ++i) {
        fill.addBindValue(i);
        fill.addBindValue(QString(2000, QChar(u'a' + i % 26)));
        ASSERT_TRUE(fill.exec());
    }
    ASSERT_TRUE(db.commit());
    fill.finish();

    QSqlQuery query(db);
    ASSERT_TRUE(query.prepare(QStringLiteral("SELECT id, v FROM t ORDER BY id")));
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const size_t before = finishedStatementHeapInUse();
        ASSERT_TRUE(query.exec());
        int rows = 0;
        while (query.next()) {
            ++rows;
            ASSERT_EQ(query.value(0).toInt(), rows);
            ASSERT_EQ(query.value(1).toString(), QString(2000, QChar(u'a' + rows % 26)));
        }
        EXPECT_EQ(rows, kRows);
        // Back through the rows read.
        ASSERT_TRUE(query.seek(kRows / 2 - 1));
        EXPECT_EQ(query.value(0).toInt(), kRows / 2);
        ASSERT_TRUE(query.first());
        EXPECT_EQ(query.value(1).toString(), QString(2000, QChar(u'b')));
        query.finish();
        // The rows' texts alone are 20 MB.
        EXPECT_LT(finishedStatementHeapInUse(), before + 2 * 1024 * 1024);
    }
}

// Text comes back as it was bound: plain ASCII, other characters, control
// characters and an empty text, which is not a null one.
TEST_F(QSQLiteDriverTest, TextReadsBackAsItWasBound)
{
    QSqlDatabase db = plain();
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)")));
    const QList<QString> texts{QStringLiteral("plain ascii 123"), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x91\x8B"),
                               QStringLiteral(""), QStringLiteral("\x7f\x01")};
    for (int i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO t(id, v) VALUES(?, ?)")));
        query.addBindValue(i);
        query.addBindValue(texts.at(i));
        ASSERT_TRUE(query.exec()) << i;
    }
    QSqlQuery read(db);
    read.setForwardOnly(true);
    ASSERT_TRUE(read.exec(QStringLiteral("SELECT v FROM t ORDER BY id")));
    for (int i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(read.next()) << i;
        const QString got = read.value(0).toString();
        EXPECT_EQ(got, texts.at(i)) << i;
        EXPECT_FALSE(got.isNull()) << i;
    }
}

// The content mark follows every row written through the connection, also
// inside a transaction, and is taken only of the program's own drivers.
TEST_F(QSQLiteDriverTest, TheContentMarkMovesWithEveryWriteAndNeedsAnOwnDriver)
{
    QSqlDatabase db = plain();
    zorvek::sqlite::ContentChangeMark before;
    EXPECT_FALSE(zorvek::sqlite::contentChangeMark(db, before)) << "not open";
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t(v INTEGER)")));
    bool inTransaction = true;
    ASSERT_TRUE(zorvek::sqlite::contentChangeMark(db, before, &inTransaction));
    EXPECT_FALSE(inTransaction);
    zorvek::sqlite::ContentChangeMark again;
    ASSERT_TRUE(zorvek::sqlite::contentChangeMark(db, again));
    EXPECT_EQ(again, before) << "nothing written";

    ASSERT_TRUE(db.transaction());
    ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO t VALUES(1)")));
    zorvek::sqlite::ContentChangeMark inside;
    ASSERT_TRUE(zorvek::sqlite::contentChangeMark(db, inside, &inTransaction));
    EXPECT_TRUE(inTransaction);
    EXPECT_NE(inside, before) << "a write not committed yet";
    ASSERT_TRUE(db.rollback());

    ASSERT_TRUE(query.exec(QStringLiteral("DROP TABLE t")));
    zorvek::sqlite::ContentChangeMark dropped;
    ASSERT_TRUE(zorvek::sqlite::contentChangeMark(db, dropped));
    EXPECT_NE(dropped, inside) << "a schema change counts no rows";

    if (QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        QSqlDatabase foreign = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign-mark"));
        names_.append(QStringLiteral("foreign-mark"));
        foreign.setDatabaseName(dir_.filePath(QStringLiteral("foreign.db")));
        ASSERT_TRUE(foreign.open());
        zorvek::sqlite::ContentChangeMark mark;
        EXPECT_FALSE(zorvek::sqlite::contentChangeMark(foreign, mark));
        foreign.close();
    }
}

}  // namespace

TEST_F(QSQLiteDriverTest, OpenErrorsCarryTheNativeCode)
{
    {
        QSqlDatabase created = container(QStringLiteral("right"));
        ASSERT_TRUE(created.open()) << created.lastError().text().toStdString();
        created.close();
    }
    QSqlDatabase wrong = container(QStringLiteral("wrong"));
    EXPECT_FALSE(wrong.open());
    EXPECT_FALSE(wrong.isOpen());
    EXPECT_EQ(wrong.lastError().nativeErrorCode(), QStringLiteral("11"));
    EXPECT_EQ(wrong.lastError().type(), QSqlError::ConnectionError);
    EXPECT_EQ(wrong.lastError().driverText(), QStringLiteral("Error opening database"));
    EXPECT_FALSE(wrong.lastError().databaseText().isEmpty());

    QSqlDatabase missing = add(new zorvek::QSQLiteDriver, dir_.filePath(QStringLiteral("no/such/dir/x.db")), {});
    EXPECT_FALSE(missing.open());
    EXPECT_EQ(missing.lastError().nativeErrorCode(), QStringLiteral("-1"));
    EXPECT_EQ(missing.lastError().type(), QSqlError::ConnectionError);
}

TEST_F(QSQLiteDriverTest, NewContainerReportsProgressAndReservesTagBytes)
{
    auto* driver = new QSQLiteDriver;
    QSignalSpy progress(driver, &QSQLiteDriver::callbackContainerCreationProgressChanged);
    QSqlDatabase db = add(driver, containerUri(QStringLiteral("pw")).replace(QLatin1String("sfs_size=100&"), QString()),
                          QStringLiteral("QSQLITE_OPEN_URI"));
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    ASSERT_GE(progress.count(), 2);
    EXPECT_EQ(progress.first().at(0).toInt(), 0);
    EXPECT_EQ(progress.last().at(0).toInt(), 100);
    for (int i = 1; i + 1 < progress.count(); ++i)
        EXPECT_EQ(progress.at(i).at(0).toInt(), i);

    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t(v)")));
    sqlite3* handle = db.driver()->handle().value<sqlite3*>();
    ASSERT_NE(handle, nullptr);
    sqlite3_file* file = nullptr;
    ASSERT_EQ(sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file), SQLITE_OK);
    unsigned char header[100];
    ASSERT_EQ(file->pMethods->xRead(file, header, sizeof header, 0), SQLITE_OK);
    EXPECT_EQ(header[20], 16);
    EXPECT_EQ(value(db, QStringLiteral("PRAGMA foreign_keys")), 1);
    EXPECT_EQ(value(db, QStringLiteral("PRAGMA temp_store")), 2);
}

TEST_F(QSQLiteDriverTest, BusyTimeoutOption)
{
    const struct
    {
        const char* options;
        qint64 timeout;
    } cases[] = {
        {"QSQLITE_BUSY_TIMEOUT=250", 250},
        {" QSQLITE_BUSY_TIMEOUT = 250 ;QSQLITE_OPEN_READONLY_NOT", 250},
        {"QSQLITE_BUSY_TIMEOUT=abc", 5000},
        {"qsqlite_busy_timeout=250", 5000},
        {"", 5000},
    };
    for (const auto& c : cases) {
        QSqlDatabase db = plain(QString::fromLatin1(c.options));
        ASSERT_TRUE(db.open());
        EXPECT_EQ(value(db, QStringLiteral("PRAGMA busy_timeout")), c.timeout) << c.options;
        db.close();
    }
    QSqlDatabase encrypted = container(QStringLiteral("pw"), QStringLiteral("QSQLITE_BUSY_TIMEOUT=250"));
    ASSERT_TRUE(encrypted.open());
    EXPECT_EQ(value(encrypted, QStringLiteral("PRAGMA sfs_refcount")), 1);
    // SQLite's own time-out would hold the statement lock through the wait;
    // the driver's handler, which reads as none, lets it go.
    EXPECT_EQ(value(encrypted, QStringLiteral("PRAGMA busy_timeout")), 0);
}

namespace {

// Update hook that tells a waiting test the writer has taken the database's
// write lock: its statement is now running.
void announceWrite(void* wrote, int, const char*, const char*, sqlite3_int64)
{
    static_cast<std::promise<void>*>(wrote)->set_value();
}

// An SQL function that keeps its statement running, and so the statement
// lock held, until the given time.
void holdUntil(sqlite3_context* context, int, sqlite3_value**)
{
    std::this_thread::sleep_until(*static_cast<std::chrono::steady_clock::time_point*>(sqlite3_user_data(context)));
    sqlite3_result_int(context, 1);
}

// Rows 1 and 2 in t, and a query of this connection left open on them: it
// keeps the database's read lock until it is finished.
bool keepReadLock(QSqlDatabase& reading, QSqlQuery& open)
{
    if (!reading.isOpen() || !QSqlQuery(reading).exec(QStringLiteral("INSERT INTO t(id) VALUES(1), (2)")))
        return false;
    open = QSqlQuery(reading);
    open.setForwardOnly(true);
    return open.exec(QStringLiteral("SELECT id FROM t")) && open.next();
}

// An insert on its own thread, which the test learns of once it holds the
// write lock; `afterReturn` runs on that thread as soon as it returns.
class InsertOnItsThread
{
public:
    InsertOnItsThread(const QSqlDatabase& db, const QString& insert, std::function<void()> afterReturn = {})
        : handle_(db.driver()->handle().value<sqlite3*>())
        , begun_(wrote_.get_future())
    {
        sqlite3_update_hook(handle_, &announceWrite, &wrote_);
        thread_ = std::thread([this, db, insert, afterReturn] {
            QSqlQuery query(db);
            inserted = query.exec(insert);
            returned = std::chrono::steady_clock::now();
            if (afterReturn)
                afterReturn();
            error = query.lastError();
        });
    }
    ~InsertOnItsThread()
    {
        if (thread_.joinable())
            join();
    }
    InsertOnItsThread(const InsertOnItsThread&) = delete;
    InsertOnItsThread& operator=(const InsertOnItsThread&) = delete;

    bool writing() { return begun_.wait_for(std::chrono::seconds(30)) == std::future_status::ready; }
    void join()
    {
        thread_.join();
        sqlite3_update_hook(handle_, nullptr, nullptr);
    }
    qint64 millisecondsSince(std::chrono::steady_clock::time_point start) const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(returned - start).count();
    }

    // Read once joined.
    bool inserted = true;
    QSqlError error;
    std::chrono::steady_clock::time_point returned;

private:
    sqlite3* const handle_;
    std::promise<void> wrote_;
    std::future<void> begun_;
    std::thread thread_;
};

}  // namespace

// A container connection waits for its time-out, and not longer than the
// default, for a lock that another connection keeps, then reports it;
// without a time-out it fails before 250 ms would have passed (a loaded
// machine may take a while even to fail at once). Statements of a third
// connection run meanwhile.
TEST_F(QSQLiteDriverTest, AContainerWriterWaitsItsBusyTimeOut)
{
    const struct
    {
        const char* options;
        qint64 atLeast;
        qint64 below;
        bool thirdConnection;
    } cases[] = {
        {"QSQLITE_BUSY_TIMEOUT=250", 250, 5000, false},
        {"QSQLITE_BUSY_TIMEOUT=0", 0, 250, false},
        {"QSQLITE_BUSY_TIMEOUT=250", 250, 5000, true},
    };
    QSqlDatabase reading = containerWithEmptyTable(QStringLiteral("t(id INTEGER PRIMARY KEY)"));
    QSqlQuery open;
    ASSERT_TRUE(keepReadLock(reading, open));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.options) + (c.thirdConnection ? ", a third connection beside" : ""));
        QSqlDatabase writing = container(QStringLiteral("pw"), QString::fromLatin1(c.options));
        ASSERT_TRUE(writing.open());
        QSqlDatabase third = container(QStringLiteral("pw"));
        ASSERT_TRUE(third.open());
        ASSERT_EQ(value(third, QStringLiteral("SELECT count(*) FROM t")), 2);

        std::atomic<bool> thirdDone{false};
        bool thirdDoneFirst = false;
        const auto start = std::chrono::steady_clock::now();
        InsertOnItsThread insert(writing, QStringLiteral("INSERT INTO t(id) VALUES(3)"),
                                 [&] { thirdDoneFirst = thirdDone.load(); });
        EXPECT_TRUE(insert.writing());
        if (c.thirdConnection) {
            QSqlQuery select(third);
            EXPECT_TRUE(select.exec(QStringLiteral("SELECT 1")) && select.next());
            thirdDone = true;
        }
        insert.join();
        EXPECT_FALSE(insert.inserted);
        EXPECT_GE(insert.millisecondsSince(start), c.atLeast);
        EXPECT_LT(insert.millisecondsSince(start), c.below);
        EXPECT_EQ(thirdDoneFirst, c.thirdConnection);
        EXPECT_EQ(insert.error.databaseText(), QStringLiteral("database is locked"));
        EXPECT_EQ(insert.error.nativeErrorCode(), QStringLiteral("5"));
        third.close();
        writing.close();
    }
    open.finish();
    EXPECT_EQ(value(reading, QStringLiteral("SELECT count(*) FROM t")), 2);
}

// The time-out is kept in wall time: a statement of another connection that
// takes the statement lock while the writer sleeps, and keeps it past the
// writer's time-out, delays the writer's failure only to the statement's
// end, not by the whole time-out again.
TEST_F(QSQLiteDriverTest, AContainerWriterGivesUpAtItsTimeOutBesideAnotherConnectionsLongStatement)
{
    constexpr int kTimeOut = 1000;
    constexpr auto kHeldPast = std::chrono::milliseconds(250);
    QSqlDatabase reading = containerWithEmptyTable(QStringLiteral("t(id INTEGER PRIMARY KEY)"));
    QSqlQuery open;
    ASSERT_TRUE(keepReadLock(reading, open));
    QSqlDatabase writing = container(QStringLiteral("pw"), QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kTimeOut));
    ASSERT_TRUE(writing.open());
    QSqlDatabase third = container(QStringLiteral("pw"));
    ASSERT_TRUE(third.open());
    ASSERT_EQ(value(third, QStringLiteral("SELECT count(*) FROM t")), 2);
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point heldUntil = start + std::chrono::milliseconds(kTimeOut) + kHeldPast;
    ASSERT_EQ(sqlite3_create_function(third.driver()->handle().value<sqlite3*>(), "hold_until", 0, SQLITE_UTF8,
                                      &heldUntil, &holdUntil, nullptr, nullptr),
              SQLITE_OK);

    InsertOnItsThread insert(writing, QStringLiteral("INSERT INTO t(id) VALUES(3)"));
    EXPECT_TRUE(insert.writing());
    // Gets the lock at the writer's first sleep.
    QSqlQuery held(third);
    EXPECT_TRUE(held.exec(QStringLiteral("SELECT hold_until()")) && held.next());
    insert.join();

    EXPECT_FALSE(insert.inserted);
    EXPECT_EQ(insert.error.databaseText(), QStringLiteral("database is locked"));
    EXPECT_GE(insert.millisecondsSince(start), kTimeOut + kHeldPast.count());
    EXPECT_LT(insert.millisecondsSince(start), kTimeOut + kHeldPast.count() + kTimeOut / 2);
    held.finish();
    open.finish();
    EXPECT_EQ(value(reading, QStringLiteral("SELECT count(*) FROM t")), 2);
}

TEST_F(QSQLiteDriverTest, InsertIntoSubscribedTableNotifiesInOrder)
{
    QSqlDatabase db = container(QStringLiteral("pw"));
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t(v)")));
    ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE other(v)")));
    auto* driver = static_cast<QSQLiteDriver*>(db.driver());
    ASSERT_TRUE(driver->subscribeToNotification(QStringLiteral("t")));
    EXPECT_FALSE(driver->subscribeToNotification(QStringLiteral("t")));

    QStringList events;
    QThread* thread = nullptr;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QObject::connect(driver, qOverload<const QString&>(&QSqlDriver::notification),
                     [&](const QString& name) { events << QStringLiteral("notification:") + name; });
    QT_WARNING_POP
    QObject::connect(driver, qOverload<const QString&, QSqlDriver::NotificationSource, const QVariant&>(
                                 &QSqlDriver::notification),
                     [&](const QString& name, QSqlDriver::NotificationSource, const QVariant& payload) {
                         events << QStringLiteral("payload:%1:%2").arg(name).arg(payload.toLongLong());
                     });
    QObject::connect(driver, &QSQLiteDriver::sqliteNotification,
                     [&](const QString& name, QSQLiteDriver::NotificationType type, quint64 rowId) {
                         events << QStringLiteral("sqlite:%1:%2:%3").arg(name).arg(int(type)).arg(rowId);
                         thread = QThread::currentThread();
                     });
    QSignalSpy spy(driver, &QSQLiteDriver::sqliteNotification);

    ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO other VALUES(1)")));
    ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO t VALUES(1)")));
    ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO t VALUES(2)")));
    // Queued: nothing arrives before the driver's thread runs its events.
    EXPECT_TRUE(events.isEmpty());
    ASSERT_TRUE(spy.wait(2000) || spy.count() > 0);
    while (spy.count() < 2 && spy.wait(2000)) {
    }
    EXPECT_EQ(events, (QStringList{QStringLiteral("notification:t"), QStringLiteral("payload:t:1"),
                                   QStringLiteral("sqlite:t:0:1"), QStringLiteral("notification:t"),
                                   QStringLiteral("payload:t:2"), QStringLiteral("sqlite:t:0:2")}));
    EXPECT_EQ(thread, driver->thread());

    EXPECT_TRUE(driver->unsubscribeFromNotification(QStringLiteral("t")));
    EXPECT_FALSE(driver->unsubscribeFromNotification(QStringLiteral("t")));
    EXPECT_TRUE(driver->subscribedToNotifications().isEmpty());
}

TEST_F(QSQLiteDriverTest, ContainerQuerySurvivesCloseAndReopen)
{
    QSqlDatabase db = container(QStringLiteral("pw"));
    ASSERT_TRUE(db.open());
    QSqlQuery setup(db);
    ASSERT_TRUE(setup.exec(QStringLiteral("CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT)")));
    QSqlQuery insert(db);
    ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO t(v) VALUES(:v)")));
    insert.bindValue(QStringLiteral(":v"), QStringLiteral("before"));
    ASSERT_TRUE(insert.exec());
    EXPECT_EQ(insert.lastInsertId().toLongLong(), 1);

    // A name used twice: Qt hands the driver one positional placeholder for
    // each use, and the statement prepared again keeps them.
    QSqlQuery twice(db);
    ASSERT_TRUE(twice.prepare(QStringLiteral("SELECT count(*) FROM t WHERE k >= :k AND k <= :k")));
    twice.bindValue(QStringLiteral(":k"), 1);
    ASSERT_TRUE(twice.exec() && twice.next()) << twice.lastError().text().toStdString();
    EXPECT_EQ(twice.value(0).toInt(), 1);
    twice.finish();

    db.close();
    ASSERT_TRUE(db.open());
    insert.bindValue(QStringLiteral(":v"), QStringLiteral("after"));
    ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    EXPECT_EQ(value(db, QStringLiteral("SELECT count(*) FROM t")), 2);
    twice.bindValue(QStringLiteral(":k"), 2);
    ASSERT_TRUE(twice.exec() && twice.next()) << twice.lastError().text().toStdString();
    EXPECT_EQ(twice.value(0).toInt(), 1);

    // The unencrypted driver keeps Qt's behaviour: the statement is gone.
    QSqlDatabase other = plain();
    ASSERT_TRUE(other.open());
    QSqlQuery create(other);
    ASSERT_TRUE(create.exec(QStringLiteral("CREATE TABLE t(v)")));
    QSqlQuery plainInsert(other);
    ASSERT_TRUE(plainInsert.prepare(QStringLiteral("INSERT INTO t VALUES(1)")));
    other.close();
    ASSERT_TRUE(other.open());
    EXPECT_FALSE(plainInsert.exec());
}

// A statement that failed to prepare fails at every execution; the
// container's driver prepares it again and runs once the table exists.
TEST_F(QSQLiteDriverTest, AStatementThatNeverPreparedFailsAtEveryExecution)
{
    for (const bool encrypted : {false, true}) {
        QSqlDatabase db = encrypted ? container(QStringLiteral("pw")) : plain();
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        query.setForwardOnly(true);
        EXPECT_FALSE(query.prepare(QStringLiteral("SELECT v FROM later")));
        for (int run = 0; run < 3; ++run) {
            EXPECT_FALSE(query.exec()) << encrypted << " run " << run;
            EXPECT_FALSE(query.next());
        }
        QSqlQuery create(db);
        ASSERT_TRUE(create.exec(QStringLiteral("CREATE TABLE later(v)")));
        ASSERT_TRUE(create.exec(QStringLiteral("INSERT INTO later VALUES(7)")));
        EXPECT_EQ(query.exec(), encrypted);
        EXPECT_EQ(query.next(), encrypted);
        db.close();
    }
}

TEST_F(QSQLiteDriverTest, StatementsTransactionsAndTableInfo)
{
    QSqlDatabase db = plain();
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral(
        "CREATE TABLE items(id integer PRIMARY KEY, n int NOT NULL DEFAULT '7', r real, b blob, f boolean, s varchar)")));
    EXPECT_EQ(db.tables(), QStringList{QStringLiteral("items")});

    const QSqlRecord record = db.record(QStringLiteral("items"));
    ASSERT_EQ(record.count(), 6);
    EXPECT_EQ(record.field(0).type(), QVariant::Int);
    EXPECT_TRUE(record.field(0).isAutoValue());
    EXPECT_EQ(record.field(1).type(), QVariant::Int);
    EXPECT_EQ(record.field(1).requiredStatus(), QSqlField::Required);
    EXPECT_EQ(record.field(1).defaultValue().toString(), QStringLiteral("7"));
    EXPECT_EQ(record.field(2).type(), QVariant::Double);
    EXPECT_EQ(record.field(3).type(), QVariant::ByteArray);
    EXPECT_EQ(record.field(4).type(), QVariant::Bool);
    EXPECT_EQ(record.field(5).type(), QVariant::String);
    EXPECT_EQ(db.primaryIndex(QStringLiteral("items")).count(), 1);

    ASSERT_TRUE(db.transaction());
    QSqlQuery insert(db);
    ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO items(n, r, b, s) VALUES(?, ?, ?, ?)")));
    insert.addBindValue(3);
    insert.addBindValue(1.5);
    insert.addBindValue(QByteArray("\x00\x01", 2));
    insert.addBindValue(QStringLiteral("text"));
    ASSERT_TRUE(insert.exec());
    EXPECT_EQ(insert.numRowsAffected(), 1);
    ASSERT_TRUE(db.rollback());
    EXPECT_EQ(value(db, QStringLiteral("SELECT count(*) FROM items")), 0);
    ASSERT_TRUE(insert.exec());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT n, r, b, s, f FROM items")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 3);
    EXPECT_DOUBLE_EQ(query.value(1).toDouble(), 1.5);
    EXPECT_EQ(query.value(2).toByteArray(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(query.value(3).toString(), QStringLiteral("text"));
    EXPECT_TRUE(query.value(4).isNull());

    EXPECT_FALSE(query.exec(QStringLiteral("SELECT 1; SELECT 2")));
    EXPECT_EQ(query.lastError().driverText(), QStringLiteral("Unable to execute multiple statements at a time"));
    EXPECT_FALSE(query.exec(QStringLiteral("SELEKT")));
    EXPECT_EQ(query.lastError().driverText(), QStringLiteral("Unable to execute statement"));
    EXPECT_FALSE(db.commit());
    EXPECT_EQ(db.lastError().driverText(), QStringLiteral("Unable to commit transaction"));
    EXPECT_EQ(db.driver()->escapeIdentifier(QStringLiteral("a.b"), QSqlDriver::TableName),
              QStringLiteral("\"a\".\"b\""));
}

// A prepared statement keeps its record between executions only while its
// columns stay the same; transactions keep working across a reopen.
TEST_F(QSQLiteDriverTest, ARecordFollowsTheColumnsOfEachExecution)
{
    QSqlDatabase db = container(QStringLiteral("pw"));
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    query.setForwardOnly(true);
    ASSERT_TRUE(query.prepare(QStringLiteral("SELECT ? AS v")));
    const struct
    {
        QVariant bound;
        QVariant::Type type;
    } runs[] = {
        {QVariant(5), QVariant::Int},
        {QVariant(6), QVariant::Int},
        {QVariant(QStringLiteral("text")), QVariant::String},
        {QVariant(QByteArray("\x01", 1)), QVariant::ByteArray},
        {QVariant(1.5), QVariant::Double},
        {QVariant(7), QVariant::Int},
    };
    for (const auto& run : runs) {
        query.bindValue(0, run.bound);
        ASSERT_TRUE(query.exec());
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.record().count(), 1);
        EXPECT_EQ(query.record().fieldName(0), QStringLiteral("v"));
        EXPECT_EQ(query.record().field(0).type(), run.type) << run.bound.toString().toStdString();
        EXPECT_EQ(query.value(0), run.bound);
    }

    ASSERT_TRUE(db.transaction());
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE t(v)")));
    ASSERT_TRUE(db.commit());
    db.close();
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.transaction());
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("INSERT INTO t VALUES(1)")));
    ASSERT_TRUE(db.rollback());
    ASSERT_TRUE(db.transaction());
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("INSERT INTO t VALUES(2)")));
    ASSERT_TRUE(db.commit());
    EXPECT_EQ(value(db, QStringLiteral("SELECT sum(v) FROM t")), 2);
    EXPECT_FALSE(db.commit());
}

namespace {

// A column value as the driver hands it out: its type, whether it is null,
// and the value itself (doubles compared exactly).
void expectColumnValue(const QVariant& got, const QVariant& expected, bool null, const std::string& where)
{
    EXPECT_EQ(got.userType(), expected.userType()) << where;
    EXPECT_EQ(got.isNull(), null) << where;
    if (expected.userType() == QMetaType::Double)
        EXPECT_EQ(got.toDouble(), expected.toDouble()) << where;
    else
        EXPECT_EQ(got, expected) << where;
}

}  // namespace

// Every storage class reads as Qt's own SQLite driver reads it: NULL as a null
// text, integers as 64-bit whatever the precision policy, reals by the policy,
// blobs as bytes (an empty one null, unlike an empty text) and text as
// Unicode, with or without characters beyond ASCII.
TEST_F(QSQLiteDriverTest, EachColumnKindReadsAsQtsDriverReadsIt)
{
    QSqlDatabase db = container(QStringLiteral("pw"));
    ASSERT_TRUE(db.open());
    const auto high = QSql::HighPrecision;
    const struct
    {
        const char* expression;
        QSql::NumericalPrecisionPolicy policy;
        QVariant expected;
        bool null;
    } cases[] = {
        {"NULL", high, QVariant(QVariant::String), true},
        {"NULL", QSql::LowPrecisionInt32, QVariant(QVariant::String), true},
        {"x''", high, QVariant(QByteArray()), true},
        {"x'00FF10'", high, QVariant(QByteArray("\x00\xff\x10", 3)), false},
        {"zeroblob(3)", high, QVariant(QByteArray(3, '\0')), false},
        {"''", high, QVariant(QStringLiteral("")), false},
        {"'plain text'", high, QVariant(QStringLiteral("plain text")), false},
        {"'a' || char(0) || 'b'", high, QVariant(QString::fromLatin1("a\0b", 3)), false},
        {"'~' || char(127)", high, QVariant(QStringLiteral("~\x7f")), false},
        {"char(128)", high, QVariant(QString(QChar(0x80))), false},
        {"'Gr' || char(252) || 'n ' || char(128075)", high, QVariant(QString::fromUtf8("Gr\xC3\xBCn \xF0\x9F\x91\x8B")),
         false},
        {"42", QSql::LowPrecisionInt32, QVariant(qint64(42)), false},
        {"9223372036854775807", high, QVariant(std::numeric_limits<qint64>::max()), false},
        {"-9223372036854775807 - 1", high, QVariant(std::numeric_limits<qint64>::min()), false},
        {"1.5", high, QVariant(1.5), false},
        {"1.5", QSql::LowPrecisionDouble, QVariant(1.5), false},
        {"0.1 + 0.2", high, QVariant(0.1 + 0.2), false},
        {"-2.75", QSql::LowPrecisionInt32, QVariant(-2), false},
        {"-2.75", QSql::LowPrecisionInt64, QVariant(qint64(-2)), false},
        {"'7.5'", QSql::LowPrecisionInt32, QVariant(QStringLiteral("7.5")), false},
    };
    for (const auto& c : cases) {
        QSqlQuery query(db);
        query.setNumericalPrecisionPolicy(c.policy);
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT %1 AS v").arg(QLatin1String(c.expression)))) << c.expression;
        ASSERT_TRUE(query.next()) << c.expression;
        expectColumnValue(query.value(0), c.expected, c.null, std::string(c.expression) + " " + std::to_string(c.policy));
        EXPECT_FALSE(query.next()) << c.expression;
    }
}

// Rows whose columns change kind from row to row keep each row's own values,
// read one by one and, when the rows are kept, read again out of order; a
// text that stays the same in every row reads the same in every row.
TEST_F(QSQLiteDriverTest, RowsKeepTheirOwnValuesWhenColumnsChangeKind)
{
    QSqlDatabase db = container(QStringLiteral("pw"));
    ASSERT_TRUE(db.open());
    QSqlQuery setup(db);
    ASSERT_TRUE(setup.exec(QStringLiteral("CREATE TABLE m(id INTEGER PRIMARY KEY, a, b)")));
    ASSERT_TRUE(setup.exec(QString::fromUtf8("INSERT INTO m(a, b) VALUES(7, 'x'), (NULL, x'01'), ('Gr\xC3\xBCn', 2.5), "
                                             "(x'', NULL), ('', -9)")));
    struct Cell
    {
        QVariant value;
        bool null;
    };
    const Cell rows[][2] = {
        {{QVariant(qint64(7)), false}, {QVariant(QStringLiteral("x")), false}},
        {{QVariant(QVariant::String), true}, {QVariant(QByteArray("\x01", 1)), false}},
        {{QVariant(QString::fromUtf8("Gr\xC3\xBCn")), false}, {QVariant(2.5), false}},
        {{QVariant(QByteArray()), true}, {QVariant(QVariant::String), true}},
        {{QVariant(QStringLiteral("")), false}, {QVariant(qint64(-9)), false}},
    };
    // The same text in every row.
    const Cell constants[] = {{QVariant(QStringLiteral("k")), false},
                              {QVariant(QString::fromUtf8("\xC3\xA9t\xC3\xA9")), false}};
    const int count = int(sizeof rows / sizeof rows[0]);
    const auto expectRow = [&](const QSqlQuery& query, int row, const std::string& mode) {
        for (int column = 0; column < 4; ++column) {
            const Cell& cell = column < 2 ? rows[row][column] : constants[column - 2];
            expectColumnValue(query.value(column), cell.value, cell.null,
                              mode + " row " + std::to_string(row) + " column " + std::to_string(column));
        }
    };
    for (const bool forwardOnly : {true, false}) {
        const std::string mode = forwardOnly ? "forward" : "kept";
        QSqlQuery query(db);
        query.setForwardOnly(forwardOnly);
        ASSERT_TRUE(query.exec(QString::fromUtf8("SELECT a, b, 'k', '\xC3\xA9t\xC3\xA9' FROM m ORDER BY id")));
        for (int row = 0; row < count; ++row) {
            ASSERT_TRUE(query.next()) << mode << " " << row;
            expectRow(query, row, mode);
        }
        EXPECT_FALSE(query.next()) << mode;
        if (forwardOnly)
            continue;
        for (const int row : {3, 0, 2, 4, 1}) {
            ASSERT_TRUE(query.seek(row)) << row;
            expectRow(query, row, "seek");
        }
    }
}

// A database that stores its text as UTF-16 reads the same text.
TEST_F(QSQLiteDriverTest, TextStoredAsUtf16ReadsTheSame)
{
    QSqlDatabase db = container(QStringLiteral("pw"));
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA encoding = 'UTF-16le'")));
    ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)")));
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA encoding")));
    ASSERT_TRUE(query.next());
    ASSERT_EQ(query.value(0).toString(), QStringLiteral("UTF-16le"));
    const QList<QString> texts{QStringLiteral("plain"), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x91\x8B"),
                               QStringLiteral("")};
    for (const QString& text : texts) {
        ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO t(v) VALUES(?)")));
        query.addBindValue(text);
        ASSERT_TRUE(query.exec());
    }
    QSqlQuery read(db);
    read.setForwardOnly(true);
    ASSERT_TRUE(read.exec(QStringLiteral("SELECT v, length(v) FROM t ORDER BY id")));
    for (const QString& text : texts) {
        ASSERT_TRUE(read.next());
        expectColumnValue(read.value(0), QVariant(text), false, text.toStdString());
        EXPECT_EQ(read.value(1).toLongLong(), text.toUcs4().size());
    }
    EXPECT_FALSE(read.next());
}

namespace {

int refuseCommit(void*)
{
    return 1;
}

}  // namespace

// While an owner of a deferred commit runs its statements, another thread's
// statement waits until they are done: run inside the owner's savepoint, it
// would be undone with the owner's failed work after reporting success.
TEST_F(QSQLiteDriverTest, AnotherThreadsStatementOutlivesTheOwnersFailedWork)
{
    using zorvek::sqlite::SqliteDriverBase;
    struct Failure
    {
        const char* name;
        bool commitRefused;
        QStringList rows;
    };
    const Failure failures[] = {
        {"its part is rolled back", false, {"other", "owner, before"}},
        {"its commit fails", true, {"other"}},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        QSqlDatabase db = containerWithEmptyTable(QStringLiteral("t(who TEXT)"));
        ASSERT_TRUE(db.isOpen());
        auto* driver = qobject_cast<SqliteDriverBase*>(db.driver());
        ASSERT_TRUE(driver);
        QSqlQuery others(db);
        ASSERT_TRUE(others.prepare(QStringLiteral("INSERT INTO t VALUES('other')")));
        const auto ticket = std::make_shared<SqliteDriverBase::DeferredTicket>();
        ASSERT_TRUE(db.transaction());
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("INSERT INTO t VALUES('owner, before')")));
        driver->deferCommit(ticket);

        bool ran = false;
        std::atomic<bool> done{false};
        std::thread other;
        {
            const SqliteDriverBase::DeferredOwnerScope scope(driver, ticket.get());
            EXPECT_TRUE(driver->beginDeferredPart());
            EXPECT_TRUE(QSqlQuery(db).exec(QStringLiteral("INSERT INTO t VALUES('owner, undone')")));
            other = std::thread([&] {
                ran = others.exec();
                done = true;
            });
            while (!done.load() && driver->statementsWaitingForOwnerForTest() == 0)
                std::this_thread::yield();
            sqlite3* handle = db.driver()->handle().value<sqlite3*>();
            if (failure.commitRefused)
                sqlite3_commit_hook(handle, &refuseCommit, nullptr);
            EXPECT_TRUE(driver->endDeferredPart(false));
            EXPECT_EQ(driver->commitDeferred(), !failure.commitRefused);
            sqlite3_commit_hook(handle, nullptr, nullptr);
        }
        other.join();
        EXPECT_TRUE(ran);
        EXPECT_EQ(ticket->lost.load(), failure.commitRefused);
        QStringList stored;
        QSqlQuery read(db);
        EXPECT_TRUE(read.exec(QStringLiteral("SELECT who FROM t ORDER BY who")));
        while (read.next())
            stored.append(read.value(0).toString());
        EXPECT_EQ(stored, failure.rows);
        others.finish();
        db.close();
    }
}

// An execution that ends early on a closed connection reports no error of
// an earlier one, whether the values come through Qt or straight.
TEST_F(QSQLiteDriverTest, AnExecutionEndingEarlyLeavesNoEarlierError)
{
    using zorvek::sqlite::SqliteResultBase;
    struct Path
    {
        const char* name;
        std::function<bool(QSqlQuery&, SqliteResultBase&, int)> exec;
    };
    const Path paths[] = {
        {"bound through Qt",
         [](QSqlQuery& query, SqliteResultBase&, int value) {
             query.bindValue(0, value);
             return query.exec();
         }},
        {"passed straight", [](QSqlQuery&, SqliteResultBase& result, int value) { return result.execWith({value}); }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        QSqlDatabase db = containerWithEmptyTable(QStringLiteral("u(x UNIQUE)"));
        ASSERT_TRUE(db.isOpen());
        QSqlQuery query(db);
        ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO u VALUES(?)")));
        auto* result = dynamic_cast<SqliteResultBase*>(const_cast<QSqlResult*>(query.result()));
        ASSERT_TRUE(result);
        EXPECT_TRUE(path.exec(query, *result, 1));
        EXPECT_FALSE(path.exec(query, *result, 1));
        EXPECT_TRUE(query.lastError().isValid());
        db.close();
        EXPECT_FALSE(path.exec(query, *result, 2));
        EXPECT_FALSE(query.lastError().isValid()) << query.lastError().text().toStdString();
    }
}

// Without one lock over all its statements (the unencrypted driver), a
// reader's blobs are read each on its own, never held where another
// thread's statement would end them, and both sides get what they asked
// for. The race on a held blob is caught only under ThreadSanitizer.
TEST_F(QSQLiteDriverTest, BlobsReadBesideAnotherThreadsWritesWithoutASharedLock)
{
    constexpr int kRows = 8;
    const auto bytesOf = [](int row) { return QByteArray(1000 + row, char('a' + row)); };
    QSqlDatabase db = plain();
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE b(x BLOB)")));
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE w(y)")));
    QSqlQuery insert(db);
    ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO b VALUES(?)")));
    for (int row = 1; row <= kRows; ++row) {
        insert.bindValue(0, bytesOf(row));
        ASSERT_TRUE(insert.exec());
    }
    auto* driver = qobject_cast<zorvek::sqlite::SqliteDriverBase*>(db.driver());
    ASSERT_TRUE(driver);
    QSqlQuery write(db);
    ASSERT_TRUE(write.prepare(QStringLiteral("INSERT INTO w VALUES(1)")));
    std::atomic<bool> done{false};
    int wrong = 0;
    std::thread reader([&] {
        const int me = 0;
        for (int i = 0; i < 2000; ++i) {
            QByteArray data;
            const int row = i % kRows + 1;
            if (!driver->readBlob(&me, "b", "x", row, 32, data) || data != bytesOf(row))
                ++wrong;
        }
        done = true;
    });
    int wrote = 0;
    int failed = 0;
    while (!done.load() || wrote == 0)
        ++(write.exec() ? wrote : failed);
    reader.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(failed, 0) << write.lastError().text().toStdString();
    EXPECT_EQ(driver->heldReadsForTest(), 0);
    EXPECT_EQ(value(db, QStringLiteral("SELECT count(*) FROM w")), wrote);
}

// A query of one container connection left open between its execution and
// its finish keeps the database's read lock. A writer of another connection
// waits for that lock to go; the query's finish must get through meanwhile,
// although every container statement takes the same lock as the writer's.
// Statements another thread runs on the writer's connection in that time
// wait for the writer's step and get through after it.
TEST_F(QSQLiteDriverTest, AWriterWaitingForAnotherConnectionsQueryLetsItFinish)
{
    const struct
    {
        const char* name;
        bool besideTheWriter;
    } cases[] = {
        {"the query's finish alone", false},
        {"with another thread's statements on the writer's connection", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSqlDatabase reading = containerWithEmptyTable(QStringLiteral("t(id INTEGER PRIMARY KEY)"));
        ASSERT_TRUE(reading.isOpen());
        ASSERT_TRUE(QSqlQuery(reading).exec(QStringLiteral("INSERT INTO t(id) VALUES(1), (2), (3)")));
        QSqlDatabase writing = container(QStringLiteral("pw"), QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
        ASSERT_TRUE(writing.open());
        QSqlQuery open(reading);
        open.setForwardOnly(true);
        ASSERT_TRUE(open.exec(QStringLiteral("SELECT id FROM t ORDER BY id")));
        ASSERT_TRUE(open.next());
        QSqlQuery beside(writing);

        std::promise<void> wrote;
        std::future<void> writeBegun = wrote.get_future();
        sqlite3* handle = writing.driver()->handle().value<sqlite3*>();
        sqlite3_update_hook(handle, &announceWrite, &wrote);
        bool inserted = false;
        QSqlError error;
        std::promise<void> writerDone;
        // The order of the first statement beside and the writer's return.
        std::atomic<int> events{0};
        std::atomic<int> writerReturned{0};
        std::thread writer([&] {
            QSqlQuery insert(writing);
            inserted = insert.exec(QStringLiteral("INSERT INTO t(id) VALUES(4)"));
            writerReturned = ++events;
            error = insert.lastError();
            writerDone.set_value();
        });
        // The writer holds the write lock now and waits for this query's
        // read lock before it can commit.
        const bool begun = writeBegun.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        EXPECT_TRUE(begun);
        int besideRan = 0;
        std::promise<void> besideDone;
        std::atomic<bool> besideStarted{false};
        int firstPrepareCalled = 0;
        int writerTransactionAfterIt = -1;
        std::thread other([&] {
            if (c.besideTheWriter)
                firstPrepareCalled = ++events;
            besideStarted = true;
            for (int i = 0; c.besideTheWriter && i < 20; ++i) {
                const bool prepared = beside.prepare(QStringLiteral("SELECT count(*) FROM t"));
                if (i == 0)
                    writerTransactionAfterIt = sqlite3_txn_state(handle, "main");
                if (prepared && beside.exec() && beside.next())
                    ++besideRan;
                beside.finish();
            }
            besideDone.set_value();
        });
        while (!besideStarted.load())
            std::this_thread::yield();
        open.finish();
        // Threads stuck on each other's locks cannot be joined.
        if (writerDone.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready
            || besideDone.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            std::fprintf(stderr, "%s: the writer or the statements beside it never ended\n", c.name);
            std::_Exit(1);
        }
        writer.join();
        other.join();
        sqlite3_update_hook(handle, nullptr, nullptr);

        EXPECT_TRUE(inserted) << error.text().toStdString();
        EXPECT_EQ(besideRan, c.besideTheWriter ? 20 : 0);
        if (c.besideTheWriter) {
            // Called while the writer waited (the query it waits for is
            // finished only then), the first statement got through once the
            // writer's transaction had ended: the writer's turn keeps it out
            // until the writer's execution is over.
            EXPECT_LT(firstPrepareCalled, writerReturned.load());
            EXPECT_EQ(writerTransactionAfterIt, SQLITE_TXN_NONE);
        }
        EXPECT_EQ(value(reading, QStringLiteral("SELECT count(*) FROM t WHERE id = 4")), 1);
        writing.close();
        reading.close();
    }
}
