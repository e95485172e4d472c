/*
 * Tests the storage of cached requests against a real SQLite file in a temporary directory. The
 * fixture opens the connection and creates the version table, start() puts an initialized storage
 * on it, and the tests then compare what the storage reports with what plain SQL finds in the same
 * tables. Several tests start a second storage on the same database to see what a restart keeps.
 * The last part runs the stored bytes through a decoder and checks that rows it refuses are
 * deleted.
 */
#include "core/cryptocontainer/zorvek/qsqlitedriver.h"
#include "core/storages/cachedrequestdecoding.h"
#include "core/storages/localcachedrequestsstorage.h"
#include "core/utils/blockingqueuedcall.h"
#include "client-core/core/storages/unencrypted/sqltesthelpers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

namespace {

// The low 32 bits of an id count up from the seed, the bits above them are the random part.
constexpr qint64 kTwoTo32 = qint64(1) << 32;

// The storage on a database that has the version table, as a container has.
class CachedRequestsTest : public ::testing::Test
{
protected:
    // The version table has to exist before a storage starts, since initialize() records its
    // schema version there.
    void SetUp() override
    {
        db_ = QSqlDatabase::addDatabase(new zorvek::QSQLiteDriver, kConnection);
        db_.setDatabaseName(dir_.filePath(QStringLiteral("db")));
        ASSERT_TRUE(db_.open());
        sql(QStringLiteral(
            "CREATE TABLE storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)"));
    }
    void TearDown() override
    {
        db_.close();
        // Qt wants no handle to a connection left when it is removed, so the member is replaced by
        // an empty one first. The storages are locals of the tests and are gone by then.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnection);
    }
    void sql(const QString& statement) { sqltest::exec(db_, statement); }
    QVariant scalar(const QString& statement) { return sqltest::scalar(db_, statement); }
    // The last id SQLite gave out for the AUTOINCREMENT table, or the seed as long as nothing was
    // inserted.
    QVariant sequence()
    {
        return scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='CachedRequests'"));
    }
    // Each call puts a new storage on the same open database, so start().reset() acts as one run
    // of the program. The check is an EXPECT because ASSERT macros need a function that returns
    // void.
    std::unique_ptr<LocalCachedRequestsStorage> start()
    {
        auto storage = std::make_unique<LocalCachedRequestsStorage>(nullptr, db_);
        EXPECT_TRUE(storage->initialize());
        return storage;
    }

    const QString kConnection = QStringLiteral("cached-requests-test");
    QTemporaryDir dir_;
    QSqlDatabase db_;
};

TEST_F(CachedRequestsTest, FirstIdsFollowARandomSeedInTheHighHalf)
{
    auto storage = start();
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE "
                                    "key='LocalCachedRequestsStorageInterface'"))
                  .toString(),
              QStringLiteral("1"));
    // Read before the first insert, which moves the sequence on. With a seed of 7 * 2^32 the first
    // id is 7 * 2^32 + 1.
    const qint64 seed = sequence().toLongLong();
    EXPECT_EQ(seed % kTwoTo32, 0);
    const qint64 first = storage->addNewRequest(CachedGroupChatInfoRequest, "1");
    const qint64 second = storage->addNewRequest(CachedGroupChatInfoRequest, "2");
    EXPECT_EQ(first, seed + 1);
    EXPECT_EQ(first % kTwoTo32, 1);
    EXPECT_GE(first / kTwoTo32, 0);
    // A high half below 2^31 keeps the id within the positive range of qint64.
    EXPECT_LT(first / kTwoTo32, kTwoTo32 / 2);
    EXPECT_EQ(second, first + 1);
}

TEST_F(CachedRequestsTest, InitialSequencesAreRandomNonNegativeHighHalves)
{
    QSet<qint64> seen;
    for (int i = 0; i < 32; ++i) {
        const qint64 value = LocalCachedRequestsStorage::genInitialSequence();
        EXPECT_GE(value, 0);
        EXPECT_EQ(value & 0xffffffff, 0);
        seen.insert(value);
    }
    // Random values may repeat, so 31 different ones out of 32 are enough; a constant or a small
    // set of seeds fails.
    EXPECT_GT(seen.size(), 30);
}

TEST_F(CachedRequestsTest, SmallSequencesAreReseededLargeOnesKept)
{
    struct Case
    {
        qint64 stored;
        bool reseeded;
    };
    // The border lies between 1 and 2: a stored 0 or 1 counts as not seeded, while 2 and above are
    // left as they are.
    const Case cases[] = {{0, true}, {1, true}, {2, false}, {5000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // This start makes sure that the table and its sequence row exist, as the UPDATE would
        // otherwise change nothing. The second start then meets the forced value.
        start().reset();
        sql(QStringLiteral("UPDATE sqlite_sequence SET seq=%1 WHERE name='CachedRequests'").arg(c.stored));
        start().reset();
        if (c.reseeded) {
            // Above 1 and a multiple of 2^32 together mean a new seed of at least 2^32, not a
            // sequence reset to 0.
            EXPECT_GT(sequence().toLongLong(), 1);
            EXPECT_EQ(sequence().toLongLong() % kTwoTo32, 0);
        } else {
            EXPECT_EQ(sequence().toLongLong(), c.stored);
        }
    }
}

TEST_F(CachedRequestsTest, RequestsOfOneTagComeBackOldestFirst)
{
    auto storage = start();
    // Zero bytes at both ends and a byte that is not valid UTF-8 show that the request is kept as
    // a blob and not as text.
    const QByteArray binary("\x00\x01\xff\x00", 4);
    const qint64 a = storage->addNewRequest(CachedDeleteChat, binary);
    // This row takes an id between those of the tag, so the rows are compared with the returned
    // ids and not with consecutive numbers.
    storage->addNewRequest(CachedSetGroupChatMute, "other tag");
    const qint64 b = storage->addNewRequest(CachedDeleteChat, "second");
    const qint64 c = storage->addNewRequest(CachedDeleteChat, "third");
    const QList<CachedRequest> rows = storage->getRequestsByTag(CachedDeleteChat);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].id, a);
    EXPECT_EQ(rows[0].request, binary);
    EXPECT_EQ(rows[1].id, b);
    EXPECT_EQ(rows[1].request, QByteArray("second"));
    EXPECT_EQ(rows[2].id, c);
    EXPECT_TRUE(storage->getRequestsByTag(CachedScreenshotTaken).isEmpty());
}

TEST_F(CachedRequestsTest, RemovingRequests)
{
    auto storage = start();
    const qint64 id = storage->addNewRequest(CachedAcceptGroupChatInvite, "42");
    storage->addNewRequest(CachedAcceptGroupChatInvite, "43");
    const qint64 kept = storage->addNewRequest(CachedDownload, "d");
    EXPECT_TRUE(storage->isRequestExist(id));
    EXPECT_TRUE(storage->removeRequestById(id));
    EXPECT_FALSE(storage->isRequestExist(id));
    EXPECT_FALSE(storage->removeRequestById(id)) << "a missing id removes nothing";
    EXPECT_FALSE(storage->removeRequestById(12345));

    // Only "43" is left under this tag by now. The row of the other tag has to stay until
    // clearData(), which removes rows whatever their tag.
    EXPECT_TRUE(storage->removeRequestsByTag(CachedAcceptGroupChatInvite));
    EXPECT_TRUE(storage->getRequestsByTag(CachedAcceptGroupChatInvite).isEmpty());
    EXPECT_TRUE(storage->isRequestExist(kept));
    EXPECT_TRUE(storage->clearData());
    EXPECT_FALSE(storage->isRequestExist(kept));
}

// An answered row costs no commit of its own: it goes with the next write of
// the table, inside that write's batch, or a moment later on its own; reads
// never see it.
TEST_F(CachedRequestsTest, AnsweredRowsGoWithTheNextWriteOrAMomentLater)
{
    auto storage = start();
    const qint64 a = storage->addNewRequest(CachedChatReadPointer, "a");
    const qint64 b = storage->addNewRequest(CachedChatReadPointer, "b");
    // Counts the row with SQL on the fixture's connection, past the storage, so it still finds a
    // row that the storage already hides.
    const auto stored = [this](qint64 id) {
        return scalar(QStringLiteral("SELECT count(*) FROM CachedRequests WHERE id = %1").arg(id)).toInt();
    };

    storage->removeAnsweredRequest(a);
    // The row is only marked so far and still stands in the table.
    EXPECT_EQ(stored(a), 1);
    // Reading the tag leaves out the marked row and also carries out its removal, which is why the
    // count drops from 1 to 0.
    const QList<CachedRequest> rows = storage->getRequestsByTag(CachedChatReadPointer);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].id, b);
    EXPECT_EQ(stored(a), 0);

    // Another connection sees the removal only with the batch's commit.
    QSqlDatabase other = QSqlDatabase::addDatabase(new zorvek::QSQLiteDriver, QStringLiteral("cached-other"));
    other.setDatabaseName(dir_.filePath(QStringLiteral("db")));
    ASSERT_TRUE(other.open());
    storage->removeAnsweredRequest(b);
    ASSERT_TRUE(storage->beginBatch());
    const qint64 c = storage->addNewRequest(CachedChatReadPointer, "c");
    // The writing connection sees its own uncommitted delete, while the second connection still
    // reads the last committed state and finds the row.
    EXPECT_EQ(stored(b), 0);
    EXPECT_EQ(sqltest::scalar(other, QStringLiteral("SELECT count(*) FROM CachedRequests WHERE id = %1").arg(b)).toInt(), 1);
    ASSERT_TRUE(storage->endBatch());
    // Only c is left: a went with the read and b with this batch.
    EXPECT_EQ(sqltest::scalar(other, QStringLiteral("SELECT count(*) FROM CachedRequests")).toInt(), 1);
    other.close();
    // The handle is emptied before the connection is removed, as in TearDown().
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("cached-other"));

    // Inside an open batch the row goes at once, with it.
    ASSERT_TRUE(storage->beginBatch());
    storage->removeAnsweredRequest(c);
    EXPECT_EQ(stored(c), 0);
    ASSERT_TRUE(storage->endBatch());

    // With nothing else written, a moment later.
    const qint64 d = storage->addNewRequest(CachedChatReadPointer, "d");
    const qint64 e = storage->addNewRequest(CachedChatReadPointer, "e");
    storage->removeAnsweredRequest(d);
    storage->removeAnsweredRequest(e);
    QElapsedTimer waited;
    waited.start();
    // The delayed removal needs events to be processed, and the test runs no event loop of its
    // own. The loop ends as soon as both rows are gone and gives up after 5 seconds, so a removal
    // that does not come fails the check below instead of hanging.
    while ((stored(d) || stored(e)) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(stored(d) + stored(e), 0);

    // And at the latest when the storage stops.
    const qint64 f = storage->addNewRequest(CachedChatReadPointer, "f");
    storage->removeAnsweredRequest(f);
    // Stopping writes out what is still marked. The connection belongs to the fixture and stays
    // open, so the table can still be queried.
    storage->deInitialize();
    EXPECT_EQ(stored(f), 0);
}

TEST_F(CachedRequestsTest, ClosedConnectionFailsEveryOperation)
{
    auto storage = start();
    // Closed behind the back of the storage, which was initialized while the connection was open.
    db_.close();
    testing::internal::CaptureStderr();
    // An id of 0 reports the failure; it cannot be mistaken for a stored row, since ids start one
    // above a seed that is not negative.
    EXPECT_EQ(storage->addNewRequest(CachedDeleteChat, "x"), 0);
    EXPECT_TRUE(storage->getRequestsByTag(CachedDeleteChat).isEmpty());
    EXPECT_FALSE(storage->removeRequestsByTag(CachedDeleteChat));
    EXPECT_FALSE(storage->isRequestExist(1));
    const std::string err = testing::internal::GetCapturedStderr();
    // The log has to name the operation that failed and carry an error code.
    EXPECT_NE(err.find("addNewRequest"), std::string::npos) << err;
    EXPECT_NE(err.find("code:"), std::string::npos) << err;
}

TEST_F(CachedRequestsTest, UnversionedOldTableLosesItsTagZeroRows)
{
    // An older table with no entry in the version table, which makes the storage run its migration
    // from the start.
    sql(QStringLiteral("CREATE TABLE CachedRequests(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,tag INTEGER NOT "
                       "NULL,request BLOB NOT NULL)"));
    // The rows get ids 1 to 3. The migration deletes 1 and 3, whose tag is 0, and keeps 2.
    sql(QStringLiteral("INSERT INTO CachedRequests(tag, request) VALUES(0, 'old upload'), (2, 'download'), (0, 'x')"));
    auto storage = start();
    EXPECT_TRUE(storage->getRequestsByTag(CachedPendingUpload).isEmpty());
    ASSERT_EQ(storage->getRequestsByTag(CachedDownload).size(), 1);
    EXPECT_EQ(storage->getRequestsByTag(CachedDownload)[0].request, QByteArray("download"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE "
                                    "key='LocalCachedRequestsStorageInterface'"))
                  .toString(),
              QStringLiteral("1"));
    // A sequence above 1 counts as seeded.
    EXPECT_EQ(sequence().toLongLong(), 3);

    // A recorded version keeps the rows of every tag.
    storage->addNewRequest(CachedPendingUpload, "new upload");
    storage.reset();
    EXPECT_EQ(start()->getRequestsByTag(CachedPendingUpload).size(), 1);
}

TEST_F(CachedRequestsTest, SlotsCanBeCalledByNameFromAnotherThread)
{
    QThread thread;
    thread.start();
    // Created without a parent, because Qt does not move an object that has one to another thread.
    auto storage = std::make_unique<LocalCachedRequestsStorage>(nullptr, db_);
    ASSERT_TRUE(storage->initialize());
    storage->moveToThread(&thread);
    const qint64 id = storage->addNewRequest(CachedGroupChatInfoRequest, "77");
    QList<CachedRequest> rows;
    bool invoked = false;
    // By name on the storage's thread; the rows come back through the
    // annotated hand-over, which the thread checker sees (Qt's is hidden).
    ASSERT_TRUE(invokeBlockingQueued(storage.get(), [&] {
        // The lambda already runs on the storage's thread, so a direct call is right here.
        // invokeMethod looks the method up by its name and argument types at run time and returns
        // false when nothing matches, which the compiler cannot tell.
        invoked = QMetaObject::invokeMethod(storage.get(), "getRequestsByTag", Qt::DirectConnection,
                                            Q_RETURN_ARG(QList<CachedRequest>, rows),
                                            Q_ARG(CachedRequestTags, CachedGroupChatInfoRequest));
    }));
    ASSERT_TRUE(invoked);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].id, id);
    EXPECT_EQ(rows[0].request, QByteArray("77"));
    // The thread has to end before its QThread object is destroyed at the end of the test.
    thread.quit();
    thread.wait();
}

}  // namespace

namespace {

// The decoder handed to readCachedRequests. An empty result means the bytes are not a decimal
// number, so "12a" is refused while "0" is a valid value.
std::optional<qint64> decimal(const QByteArray& bytes)
{
    bool ok = false;
    const qint64 value = bytes.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

TEST_F(CachedRequestsTest, UndecodableRequestsAreDroppedWithALogLine)
{
    auto storage = start();
    const qint64 good = storage->addNewRequest(CachedGroupChatInfoRequest, "1234");
    const qint64 bad = storage->addNewRequest(CachedGroupChatInfoRequest, QByteArray("\xff\x00", 2));
    const qint64 later = storage->addNewRequest(CachedGroupChatInfoRequest, "99");
    // These bytes would not decode either, but the row has another tag and the read must not touch
    // it.
    const qint64 otherTag = storage->addNewRequest(CachedAcceptGroupChatInvite, "junk");

    testing::internal::CaptureStderr();
    // Returns pairs of row id and decoded value in stored order. The bad row in the middle must
    // not stop the read, so the one after it is still expected.
    const auto decoded = readCachedRequests<qint64>(*storage, CachedGroupChatInfoRequest, decimal);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(decoded.size(), 2);
    EXPECT_EQ(decoded[0], qMakePair(good, qint64(1234)));
    EXPECT_EQ(decoded[1], qMakePair(later, qint64(99)));
    EXPECT_NE(err.find("dropping undecodable cached request"), std::string::npos) << err;
    // Dropping means deleting from the table, not just leaving the row out of the result.
    EXPECT_FALSE(storage->isRequestExist(bad));
    EXPECT_TRUE(storage->isRequestExist(otherTag));
    // The next read finds only what can be replayed.
    EXPECT_EQ(storage->getRequestsByTag(CachedGroupChatInfoRequest).size(), 2);
}

}  // namespace
