#include "sfstestsupport.h"

#include "core/cryptocontainer/securefs/securefs.h"
#include "core/cryptocontainer/securefs/sfsfile.h"
#include "core/cryptocontainer/securefs/sfsprogress.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <random>
#include <string>
#include <vector>

using namespace sfstest;

namespace {

class SfsFileLayoutTest : public ::testing::Test
{
protected:
    QString path(const QString& name = QStringLiteral("container.bin")) const
    {
        return dir_.filePath(name);
    }
    static int64_t fileSize(const QString& file) { return QFileInfo(file).size(); }

    // A database with one table, and the layer's file of its main database.
    sqlite3_file* openWithTable(const std::string& extra, sqlite3** db)
    {
        sqlite3_file* file = nullptr;
        EXPECT_EQ(open(uri(path(), "pw", extra), db), SQLITE_OK);
        EXPECT_EQ(exec(*db, "CREATE TABLE t(v)"), SQLITE_OK);
        EXPECT_EQ(sqlite3_file_control(*db, "main", SQLITE_FCNTL_FILE_POINTER, &file), SQLITE_OK);
        return file;
    }

    void insertRows(sqlite3* db, int rows, int bytes)
    {
        ASSERT_EQ(exec(db, "CREATE TABLE IF NOT EXISTS t(k INTEGER PRIMARY KEY, v BLOB)"), SQLITE_OK);
        ASSERT_EQ(exec(db, "BEGIN"), SQLITE_OK);
        for (int i = 0; i < rows; ++i)
            ASSERT_EQ(exec(db, "INSERT INTO t(v) VALUES(zeroblob(" + std::to_string(bytes) + "))"), SQLITE_OK);
        ASSERT_EQ(exec(db, "COMMIT"), SQLITE_OK);
    }

    // A table of 300 rows of 3000 random bytes each (a few hundred blocks),
    // tagged; `written` is the digest of what was stored.
    static constexpr const char* kScanDigest =
        "SELECT group_concat(hex(substr(v, 1, 6)) || hex(substr(v, 2990, 6))) FROM t";
    void storeScanTable(std::string* written)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(open(uri(path(), "pw", "sfs_size=100&sfs_stepsize=1048576&sfs_checksums=1"), &db), SQLITE_OK);
        reserveTagBytes(db);
        ASSERT_EQ(exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB); "
                           "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 300) "
                           "INSERT INTO t(v) SELECT randomblob(3000) FROM c"),
                  SQLITE_OK);
        *written = queryText(db, kScanDigest);
        ASSERT_EQ(written->size(), 300u * 24 + 299);
        sqlite3_close(db);
    }
    // Steps through the whole table: what the scan ended with, and the rows
    // read before.
    static int scanTable(sqlite3* db, int* rows)
    {
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(db, "SELECT v FROM t", -1, &statement, nullptr);
        while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
            ++*rows;
            rc = SQLITE_OK;
        }
        sqlite3_finalize(statement);
        return rc;
    }

    // Steps through the first `rows` rows of the table and stops there:
    // SQLITE_OK when each of them was read.
    static int scanRows(sqlite3* db, int rows)
    {
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(db, "SELECT v FROM t", -1, &statement, nullptr);
        for (int row = 0; rc == SQLITE_OK && row < rows; ++row)
            rc = sqlite3_step(statement) == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(db);
        sqlite3_finalize(statement);
        return rc;
    }

    QTemporaryDir dir_;
};

}  // namespace

TEST_F(SfsFileLayoutTest, PasswordChangeRewritesOnlyTheKeyHeader)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "old", "sfs_size=100&sfs_stepsize=65536"), &db), SQLITE_OK);
    insertRows(db, 20, 500);
    sqlite3_close(db);
    const QByteArray before = readFile(path());

    ASSERT_EQ(open(uri(path(), "old", "sfs_newpass=new%26pass"), &db), SQLITE_OK);
    sqlite3_close(db);
    const QByteArray after = readFile(path());
    ASSERT_EQ(after.size(), before.size());
    std::vector<int> changed;
    for (int i = 0; i < before.size(); ++i) {
        if (before[i] != after[i])
            changed.push_back(i);
    }
    ASSERT_FALSE(changed.empty());
    bool headerChanged = false;
    for (int offset : changed) {
        const bool inHeader = offset >= 16 && offset < 16 + 193;
        const bool inSizeRecords = (offset >= 209 && offset < 225) || offset >= before.size() - 16;
        ASSERT_TRUE(inHeader || inSizeRecords) << offset;
        headerChanged = headerChanged || inHeader;
    }
    EXPECT_TRUE(headerChanged);

    EXPECT_EQ(open(uri(path(), "old"), &db), SQLITE_CORRUPT);
    ASSERT_EQ(open(uri(path(), "new&pass"), &db), SQLITE_OK);
    EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), 20);
    EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
    sqlite3_close(db);
}

TEST_F(SfsFileLayoutTest, PasswordChangeNeedsTheCurrentPassword)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "old", "sfs_size=100"), &db), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(open(uri(path(), "wrong", "sfs_newpass=new"), &db), SQLITE_CORRUPT);
    ASSERT_EQ(open(uri(path(), "old"), &db), SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(SfsFileLayoutTest, GrowsByWholeStepsAndNeverWithoutAStep)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path("fixed.bin"), "pw", "sfs_size=100"), &db), SQLITE_OK);
    ASSERT_EQ(exec(db, "CREATE TABLE t(v BLOB)"), SQLITE_FULL);
    sqlite3_close(db);
    EXPECT_EQ(fileSize(path("fixed.bin")), 8208);

    const int64_t step = 16384;
    ASSERT_EQ(open(uri(path(), "pw", "sfs_size=100&sfs_stepsize=16384"), &db), SQLITE_OK);
    EXPECT_EQ(queryInt(db, "PRAGMA sfs_stepsize"), step);
    insertRows(db, 50, 3000);
    const int64_t size = queryInt(db, "PRAGMA sfs_size");
    EXPECT_GT(size, 8208 + 150000);
    EXPECT_EQ((size - 8208) % step, 0);
    EXPECT_EQ(size, fileSize(path()));
    // The gap between the database and the journal is kept.
    EXPECT_GE(size - 16 - queryInt(db, "PRAGMA sfs_dbsize") - 4096, 8192);
    sqlite3_close(db);

    ASSERT_EQ(open(uri(path(), "pw"), &db), SQLITE_OK);
    EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), 50);
    EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
    sqlite3_close(db);
}

TEST_F(SfsFileLayoutTest, UnfinishedGrowthIsCutOffOnOpen)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "pw", "sfs_size=100&sfs_stepsize=8192"), &db), SQLITE_OK);
    insertRows(db, 10, 1000);
    const int64_t size = queryInt(db, "PRAGMA sfs_size");
    sqlite3_close(db);

    // An extension whose size records never got written.
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray(3 * 8192, '\x5a'));
    file.close();
    ASSERT_EQ(fileSize(path()), size + 3 * 8192);

    ASSERT_EQ(open(uri(path(), "pw"), &db), SQLITE_OK);
    EXPECT_EQ(queryInt(db, "PRAGMA sfs_size"), size);
    EXPECT_EQ(fileSize(path()), size);
    EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), 10);
    sqlite3_close(db);
}

// The size record lies at byte 209: two 64-bit sizes, big-endian, each under
// a mask of the key. A value is changed without the mask: the stored bytes
// XOR the old value XOR the new one.
TEST_F(SfsFileLayoutTest, ADamagedSizeRecordIsRefusedAndTheFileStaysAsItWas)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "pw", "sfs_size=100&sfs_stepsize=8192"), &db), SQLITE_OK);
    insertRows(db, 10, 1000);
    const int64_t database = queryInt(db, "PRAGMA page_count") * 4096;
    sqlite3_close(db);
    const int64_t physical = fileSize(path());
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pristine = file.readAll();
    file.close();

    // The trailer's second field, 8 bytes before the end, is the marker: the
    // database size, as no journal is left.
    const auto changed = [](QByteArray& bytes, int at, int64_t from, int64_t to) {
        const uint64_t change = uint64_t(from) ^ uint64_t(to);
        for (int i = 0; i < 8; ++i)
            bytes[at + i] = char(bytes.at(at + i) ^ char(change >> (56 - 8 * i)));
    };
    struct Case
    {
        const char* what;
        int64_t database;
        int64_t rest;
        int64_t marker;
    };
    const Case cases[] = {
        // The sum of the two overflows.
        {"rest of the largest size", database + 4096, INT64_MAX, database},
        {"database of the largest size", INT64_MAX, physical, database},
        {"negative sum", database + 4096, INT64_MIN, database},
        {"beyond the file", database + 4096, physical, database},
        {"negative database", -4096, physical, database},
        {"smallest database", INT64_MIN, physical, database},
        // The sizes add up to the file, so the trailer is taken, and its
        // marker has no positive counterpart.
        {"smallest marker", database + 4096, physical - database - 4096, INT64_MIN},
    };
    for (const Case& c : cases) {
        QByteArray damaged = pristine;
        changed(damaged, 209, database, c.database);
        changed(damaged, 217, physical - database, c.rest);
        changed(damaged, int(physical) - 8, database, c.marker);
        writeFile(path(), damaged);
        EXPECT_NE(open(uri(path(), "pw"), &db), SQLITE_OK) << c.what;
        sqlite3_close(db);
        db = nullptr;
        QFile after(path());
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), damaged) << c.what;
    }

    // Mended, it opens whole again.
    writeFile(path(), pristine);
    ASSERT_EQ(open(uri(path(), "pw"), &db), SQLITE_OK);
    EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), 10);
    sqlite3_close(db);
}

TEST_F(SfsFileLayoutTest, ResizeByPragmaAndUri)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "pw", "sfs_size=100&sfs_stepsize=65536"), &db), SQLITE_OK);
    insertRows(db, 4, 1000);
    const int64_t database = queryInt(db, "PRAGMA sfs_dbsize");
    EXPECT_EQ(queryInt(db, "PRAGMA sfs_jrnlsize"), 0);

    EXPECT_EQ(queryInt(db, "PRAGMA sfs_size=200000"), 8208 + 3 * 65536);
    EXPECT_EQ(queryInt(db, "PRAGMA sfs_size='junk'"), 8208 + 3 * 65536);
    EXPECT_EQ(queryInt(db, "PRAGMA sfs_size=-5"), 8208 + 3 * 65536);
    // Shrinking stops at the bound, rounded up to the step.
    const int64_t bound = (database + 8208 + 65535) / 65536 * 65536;
    EXPECT_EQ(queryInt(db, "PRAGMA sfs_size=0"), bound);
    EXPECT_EQ(fileSize(path()), bound);
    EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
    sqlite3_close(db);

    // Without "sfs_shrink" a smaller size on open does nothing.
    ASSERT_EQ(open(uri(path(), "pw", "sfs_size=9000"), &db), SQLITE_OK);
    EXPECT_EQ(queryInt(db, "PRAGMA sfs_size"), bound);
    sqlite3_close(db);
    EXPECT_EQ(open(uri(path(), "pw", "sfs_size=300000"), &db), SQLITE_FULL) << "no step given";
    ASSERT_EQ(open(uri(path(), "pw", "sfs_size=300000&sfs_stepsize=65536"), &db), SQLITE_OK);
    EXPECT_EQ(queryInt(db, "PRAGMA sfs_size"), bound + (300000 - bound + 65535) / 65536 * 65536);
    EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), 4);
    sqlite3_close(db);
}

TEST_F(SfsFileLayoutTest, TagsDetectAFlippedByte)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "pw", "sfs_size=100&sfs_stepsize=65536&sfs_checksums=1"), &db), SQLITE_OK);
    reserveTagBytes(db);
    insertRows(db, 3, 100);
    EXPECT_EQ(queryInt(db, "PRAGMA sfs_checksums"), 1);
    EXPECT_EQ(queryInt(db, "PRAGMA page_size"), 4096);
    sqlite3_close(db);

    // Written with tags, read without: the pages are still sound.
    ASSERT_EQ(open(uri(path(), "pw"), &db), SQLITE_OK);
    EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), 3);
    sqlite3_close(db);

    // One byte of the table's page (page 2, physical 8192..12287).
    QByteArray data = readFile(path());
    data[8192 + 2000] = static_cast<char>(data[8192 + 2000] ^ 0x01);
    writeFile(path(), data);
    ASSERT_EQ(open(uri(path(), "pw", "sfs_checksums=1"), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &statement, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_CORRUPT);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST_F(SfsFileLayoutTest, FileWithoutTagsFailsWhenReadWithTags)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "pw", "sfs_size=100&sfs_stepsize=65536"), &db), SQLITE_OK);
    insertRows(db, 3, 100);
    sqlite3_close(db);
    // The first block read, at open, fails.
    EXPECT_EQ(open(uri(path(), "pw", "sfs_checksums=1"), &db), SQLITE_CORRUPT);
}

TEST_F(SfsFileLayoutTest, ConnectionsShareAContextByExactName)
{
    sqlite3* first = nullptr;
    sqlite3* second = nullptr;
    sqlite3* other = nullptr;
    ASSERT_EQ(open(uri(path(), "pw", "sfs_size=100&sfs_stepsize=65536"), &first), SQLITE_OK);
    ASSERT_EQ(open(uri(path(), "pw"), &second), SQLITE_OK);
    ASSERT_EQ(open(uri(path("container.bin.bak"), "pw2", "sfs_size=100"), &other), SQLITE_OK);
    EXPECT_EQ(queryInt(first, "PRAGMA sfs_refcount"), 2);
    EXPECT_EQ(queryInt(other, "PRAGMA sfs_refcount"), 1);
    // A journal adds a reference while a write transaction is open.
    ASSERT_EQ(exec(first, "CREATE TABLE t(v)"), SQLITE_OK);
    ASSERT_EQ(exec(first, "BEGIN; INSERT INTO t VALUES(1)"), SQLITE_OK);
    EXPECT_EQ(queryInt(first, "PRAGMA sfs_refcount"), 3);
    EXPECT_GT(queryInt(first, "PRAGMA sfs_jrnlsize"), 0);
    ASSERT_EQ(exec(first, "COMMIT"), SQLITE_OK);
    EXPECT_EQ(queryInt(first, "PRAGMA sfs_refcount"), 2);
    EXPECT_EQ(queryInt(first, "PRAGMA sfs_jrnlsize"), 0);
    EXPECT_EQ(queryInt(second, "SELECT count(*) FROM t"), 1);

    // Sharing a context still needs the password.
    sqlite3* intruder = nullptr;
    EXPECT_EQ(open(uri(path(), "guess"), &intruder), SQLITE_CORRUPT);
    EXPECT_EQ(queryInt(first, "PRAGMA sfs_refcount"), 2);
    sqlite3_close(first);
    sqlite3_close(second);
    sqlite3_close(other);
}

// The layer keeps block 0 in the clear for the change counter SQLite reads
// at the start of each transaction; every commit of one connection must
// still show in the other's next read.
TEST_F(SfsFileLayoutTest, AConnectionSeesEachCommitOfAnotherOne)
{
    sqlite3* writer = nullptr;
    sqlite3* reader = nullptr;
    ASSERT_EQ(open(uri(path(), "pw", "sfs_size=100&sfs_stepsize=65536&sfs_checksums=1"), &writer), SQLITE_OK);
    reserveTagBytes(writer);
    ASSERT_EQ(exec(writer, "CREATE TABLE t(v)"), SQLITE_OK);
    ASSERT_EQ(open(uri(path(), "pw", "sfs_checksums=1"), &reader), SQLITE_OK);
    for (int i = 1; i <= 5; ++i) {
        ASSERT_EQ(exec(writer, "INSERT INTO t VALUES(randomblob(100))"), SQLITE_OK);
        EXPECT_EQ(queryInt(reader, "SELECT count(*) FROM t"), i);
    }
    ASSERT_EQ(exec(writer, "BEGIN; INSERT INTO t VALUES(1); ROLLBACK"), SQLITE_OK);
    EXPECT_EQ(queryInt(reader, "SELECT count(*) FROM t"), 5);
    // Pages read in sequence are read ahead; a change by the other
    // connection must not be answered from there.
    ASSERT_EQ(exec(writer, "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 60) "
                           "INSERT INTO t SELECT zeroblob(3000) FROM c"),
              SQLITE_OK);
    const char* const digest = "SELECT group_concat(hex(substr(v, 1, 4))) FROM t";
    const std::string before = queryText(reader, digest);
    ASSERT_EQ(exec(writer, "UPDATE t SET v = randomblob(3000)"), SQLITE_OK);
    const std::string written = queryText(writer, digest);
    EXPECT_NE(written, before);
    // The last page first: it was among those the reader read ahead.
    const char* const last = "SELECT hex(substr(v, 1, 8)) FROM t WHERE rowid = (SELECT max(rowid) FROM t)";
    EXPECT_EQ(queryText(reader, last), queryText(writer, last));
    EXPECT_EQ(queryText(reader, digest), written);
    sqlite3_close(reader);
    sqlite3_close(writer);
    ASSERT_EQ(open(uri(path(), "pw", "sfs_checksums=1"), &reader), SQLITE_OK);
    EXPECT_EQ(queryText(reader, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(queryInt(reader, "SELECT count(*) FROM t"), 65);
    EXPECT_EQ(queryText(reader, digest), written);
    sqlite3_close(reader);
}

TEST_F(SfsFileLayoutTest, FailedOpenLeavesNoUnlockedContext)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "pw", "sfs_size=100"), &db), SQLITE_OK);
    sqlite3_close(db);
    // Growing without a step fails after the password was accepted.
    EXPECT_EQ(open(uri(path(), "pw", "sfs_size=100000"), &db), SQLITE_FULL);
    EXPECT_EQ(open(uri(path(), "guess"), &db), SQLITE_CORRUPT);
}

TEST_F(SfsFileLayoutTest, TemporaryFilesNeverReachTheDisk)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "pw", "sfs_size=100&sfs_stepsize=65536"), &db), SQLITE_OK);
    ASSERT_EQ(exec(db, "PRAGMA temp_store=FILE"), SQLITE_OK);
    ASSERT_EQ(exec(db, "CREATE TEMP TABLE scratch(v); INSERT INTO scratch VALUES(randomblob(50000))"),
              SQLITE_OK);
    insertRows(db, 30, 2000);
    // A statement journal and a sorter.
    ASSERT_EQ(exec(db, "BEGIN; UPDATE t SET v = randomblob(2000); CREATE INDEX i ON t(v); COMMIT"),
              SQLITE_OK);
    EXPECT_EQ(queryInt(db, "SELECT length(v) FROM scratch"), 50000);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("container.bin")});
    sqlite3_close(db);
}

TEST_F(SfsFileLayoutTest, JournalDeletionKeepsTheFileAndClearsExistence)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "pw", "sfs_size=100&sfs_stepsize=65536"), &db), SQLITE_OK);
    ASSERT_EQ(exec(db, "CREATE TABLE t(v); BEGIN; INSERT INTO t VALUES(randomblob(9000))"), SQLITE_OK);
    sqlite3_vfs* vfs = sqlite3_vfs_find(kSfsVfsName);
    const std::string journal = path().toStdString() + "-journal";
    int exists = -1;
    ASSERT_EQ(vfs->xAccess(vfs, journal.c_str(), SQLITE_ACCESS_EXISTS, &exists), SQLITE_OK);
    EXPECT_EQ(exists, 1);
    const int64_t size = fileSize(path());
    ASSERT_EQ(exec(db, "COMMIT"), SQLITE_OK);
    ASSERT_EQ(vfs->xAccess(vfs, journal.c_str(), SQLITE_ACCESS_EXISTS, &exists), SQLITE_OK);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(fileSize(path()), size);
    // Any other name is left alone.
    const std::string other = path().toStdString();
    EXPECT_EQ(vfs->xDelete(vfs, other.c_str(), 0), SQLITE_OK);
    EXPECT_TRUE(QFileInfo::exists(path()));
    sqlite3_close(db);
}

TEST_F(SfsFileLayoutTest, PartialBlockWritesFailInsteadOfVanishing)
{
    sqlite3* db = nullptr;
    sqlite3_file* file = openWithTable("sfs_size=100&sfs_stepsize=65536", &db);
    ASSERT_NE(file, nullptr);
    const QByteArray before = readFile(path());
    std::vector<char> data(8192, 'x');
    EXPECT_EQ(file->pMethods->xWrite(file, data.data(), 100, 0), SQLITE_IOERR_WRITE);
    EXPECT_EQ(file->pMethods->xWrite(file, data.data(), 4096, 100), SQLITE_IOERR_WRITE);
    EXPECT_EQ(file->pMethods->xWrite(file, data.data(), 5000, 0), SQLITE_IOERR_WRITE);
    EXPECT_EQ(readFile(path()), before);

    // Reads beyond the database are zero-filled short reads; an unaligned
    // read inside takes only what its range covers.
    std::vector<char> out(200, 'q');
    EXPECT_EQ(file->pMethods->xRead(file, out.data(), 100, 1 << 20), SQLITE_IOERR_SHORT_READ);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[150], 'q');
    ASSERT_EQ(file->pMethods->xRead(file, out.data(), 16, 0), SQLITE_OK);
    EXPECT_EQ(std::string(out.data(), 15), "SQLite format 3");
    ASSERT_EQ(file->pMethods->xRead(file, out.data(), 20, 4090), SQLITE_OK);
    sqlite3_close(db);
}

namespace {

// Writes past `limit` bytes of any file fail (EFBIG) while it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

}  // namespace

// The blocks a connection still holds at its close are the only copy: when
// they cannot be written the close says so.
TEST_F(SfsFileLayoutTest, AFinalWriteOutThatFailsFailsTheClose)
{
    sqlite3* db = nullptr;
    sqlite3_file* file = openWithTable("sfs_size=1048576", &db);
    ASSERT_NE(file, nullptr);
    std::vector<char> page(4096);
    ASSERT_EQ(file->pMethods->xRead(file, page.data(), 4096, 4096), SQLITE_OK);
    ASSERT_EQ(file->pMethods->xWrite(file, page.data(), 4096, 4096), SQLITE_OK);
    int rc = SQLITE_OK;
    {
        // Below the block's place in the file.
        const FileSizeLimit limit(4096);
        rc = file->pMethods->xClose(file);
    }
    EXPECT_EQ(rc & 0xff, SQLITE_IOERR) << rc;
    sqlite3_close(db);
}

namespace {

struct ProgressLog
{
    std::vector<int> values;
    int cancelAt = -1;
};

int recordProgress(void* user, int index)
{
    auto* log = static_cast<ProgressLog*>(user);
    log->values.push_back(index);
    return index == log->cancelAt ? 1 : 0;
}

}  // namespace

TEST_F(SfsFileLayoutTest, FillReportsProgressAndCanBeCancelled)
{
    ProgressLog log;
    SfsProgress progress;
    progress.version = 1;
    progress.callback = recordProgress;
    progress.count = 100;
    progress.user = &log;
    ASSERT_EQ(sfsRegister(&progress), SQLITE_OK);

    sqlite3* db = nullptr;
    const std::string created = "file:" + path().toStdString() + "?sfs_pass=pw&" + kFastCosts;
    ASSERT_EQ(sqlite3_open_v2(created.c_str(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, kSfsVfsName),
              SQLITE_OK);
    sqlite3_close(db);
    // 1280 chunks of 8192 bytes, a report every 13th.
    ASSERT_EQ(log.values.size(), 100u);
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ(log.values[static_cast<size_t>(i)], i);
    EXPECT_EQ(log.values.back(), 100);

    log.values.clear();
    log.cancelAt = 5;
    const std::string cancelled = "file:" + path("cancel.bin").toStdString() + "?sfs_pass=pw&" + kFastCosts;
    EXPECT_EQ(sqlite3_open_v2(cancelled.c_str(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, kSfsVfsName),
              SQLITE_ABORT);
    sqlite3_close(db);
    EXPECT_EQ(log.values, (std::vector<int>{0, 1, 2, 3, 4, 5, 100}));
    EXPECT_EQ(fileSize(path("cancel.bin")), 0);

    sfsWithdrawProgress(&progress);
    log.values.clear();
    ASSERT_EQ(open(uri(path("quiet.bin"), "pw", "sfs_size=100"), &db), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_TRUE(log.values.empty());
}

TEST_F(SfsFileLayoutTest, RollbackPlaysTheJournalBackFromBufferedAndWrittenUnits)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "pw", "sfs_size=100&sfs_stepsize=65536"), &db), SQLITE_OK);
    insertRows(db, 120, 3000);
    ASSERT_EQ(exec(db, "UPDATE t SET v = randomblob(3000)"), SQLITE_OK);
    const std::string before = queryText(db, "SELECT group_concat(hex(substr(v, 1, 8))) FROM t");
    // A cache this small spills changed pages into the file mid-transaction,
    // so the rollback has to read every page back from the journal, the unit
    // still held in memory included.
    ASSERT_EQ(exec(db, "PRAGMA cache_size=4"), SQLITE_OK);
    ASSERT_EQ(exec(db, "BEGIN; UPDATE t SET v = zeroblob(2900); INSERT INTO t(v) SELECT v FROM t"), SQLITE_OK);
    ASSERT_GT(queryInt(db, "PRAGMA sfs_jrnlsize"), 20 * 4096);
    ASSERT_EQ(exec(db, "ROLLBACK"), SQLITE_OK);
    EXPECT_EQ(queryText(db, "SELECT group_concat(hex(substr(v, 1, 8))) FROM t"), before);
    EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
    sqlite3_close(db);

    ASSERT_EQ(open(uri(path(), "pw"), &db), SQLITE_OK);
    EXPECT_EQ(queryText(db, "SELECT group_concat(hex(substr(v, 1, 8))) FROM t"), before);
    EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), 120);
    sqlite3_close(db);
}

// A long scan reads most blocks from windows read ahead and decrypted on
// another thread; with a page cache of a few pages every scan reads them
// all again. Each must read what was written, and a flipped byte deep in the
// table must still fail the scan.
TEST_F(SfsFileLayoutTest, LongScansReadEveryBlockAsWrittenAndMeetAFlippedOne)
{
    const char* const digest = kScanDigest;
    std::string written;
    ASSERT_NO_FATAL_FAILURE(storeScanTable(&written));
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "pw", "sfs_checksums=1"), &db), SQLITE_OK);
    ASSERT_EQ(exec(db, "PRAGMA cache_size=2"), SQLITE_OK);
    for (int scan = 0; scan < 4; ++scan)
        EXPECT_EQ(queryText(db, digest), written) << "scan " << scan;
    // Scans broken off after a few rows leave windows behind in the middle.
    for (int round = 0; round < 20; ++round)
        ASSERT_EQ(scanRows(db, round % 7 + 1), SQLITE_OK) << "round " << round;
    EXPECT_EQ(queryText(db, digest), written);
    sqlite3_close(db);

    // One byte of a block in the middle of the table.
    QByteArray data = readFile(path());
    const int offset = 151 * 4096 + 2000;
    data[offset] = static_cast<char>(data[offset] ^ 0x01);
    writeFile(path(), data);
    ASSERT_EQ(open(uri(path(), "pw", "sfs_checksums=1"), &db), SQLITE_OK);
    int rows = 0;
    EXPECT_EQ(scanTable(db, &rows), SQLITE_CORRUPT);
    EXPECT_GT(rows, 100);
    EXPECT_LT(rows, 300);
    sqlite3_close(db);
}

// The windows ahead of a scan are read from the connection's own file on the
// pool's threads. Scans broken off after a few rows leave those reads queued
// or running: on the same connection the windows are filled anew under them,
// and a connection closed right away must leave none of them reading through
// its closed file. Every scan and every later one reads what was written.
TEST_F(SfsFileLayoutTest, ScansBrokenOffAndConnectionsClosedUnderTheReadsAheadReadAsWritten)
{
    const char* const digest = kScanDigest;
    std::string written;
    ASSERT_NO_FATAL_FAILURE(storeScanTable(&written));
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "pw", "sfs_checksums=1"), &db), SQLITE_OK);
    ASSERT_EQ(exec(db, "PRAGMA cache_size=2"), SQLITE_OK);
    for (int round = 0; round < 300; ++round)
        ASSERT_EQ(scanRows(db, round % 11 + 1), SQLITE_OK) << "round " << round;
    EXPECT_EQ(queryText(db, digest), written);
    sqlite3_close(db);

    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(open(uri(path(), "pw", "sfs_checksums=1"), &db), SQLITE_OK);
        ASSERT_EQ(exec(db, "PRAGMA cache_size=2"), SQLITE_OK);
        EXPECT_EQ(scanRows(db, round % 5 + 1), SQLITE_OK) << "round " << round;
        sqlite3_close(db);
    }
    ASSERT_EQ(open(uri(path(), "pw", "sfs_checksums=1"), &db), SQLITE_OK);
    EXPECT_EQ(queryText(db, digest), written);
    sqlite3_close(db);
}

namespace {

// The methods of the file under the layer, with reads that reach database
// block kFailingBlock failing while `failing` holds.
constexpr int64_t kFailingBlock = 150;
std::atomic<bool> failing{false};
const sqlite3_io_methods* wrappedMethods = nullptr;

int failingRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset)
{
    const int64_t place = 4096 * (kFailingBlock + 1);
    if (failing.load() && offset <= place && place < offset + amount)
        return SQLITE_IOERR_READ;
    return wrappedMethods->xRead(file, out, amount, offset);
}

}  // namespace

// A block the file fails to give is read on the reader's thread, alone or in
// a window, or ahead on the pool's: whichever read meets the failure, every
// scan that reaches the block fails with it, none reads other bytes in its
// place, and once the file gives it again the scans read what was written.
TEST_F(SfsFileLayoutTest, AReadOfTheFileThatFailsUnderTheReadsAheadFailsEachScanThatReachesIt)
{
    std::string written;
    ASSERT_NO_FATAL_FAILURE(storeScanTable(&written));
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "pw", "sfs_checksums=1"), &db), SQLITE_OK);
    ASSERT_EQ(exec(db, "PRAGMA cache_size=2"), SQLITE_OK);
    sqlite3_file* file = nullptr;
    ASSERT_EQ(sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file), SQLITE_OK);
    sqlite3_file* wrapped = reinterpret_cast<SfsFile*>(file)->wrapped;
    wrappedMethods = wrapped->pMethods;
    static sqlite3_io_methods methods;
    methods = *wrappedMethods;
    methods.xRead = failingRead;
    wrapped->pMethods = &methods;
    failing = true;
    for (int scan = 0; scan < 40; ++scan) {
        int rows = 0;
        const int rc = scanTable(db, &rows);
        EXPECT_EQ(rc & 0xff, SQLITE_IOERR) << "scan " << scan << ": " << rc;
        EXPECT_GT(rows, 100) << "scan " << scan;
        EXPECT_LT(rows, 300) << "scan " << scan;
    }
    failing = false;
    EXPECT_EQ(queryText(db, kScanDigest), written);
    sqlite3_close(db);
}

// Two connections of one container, each with a page cache of a few pages,
// write and read in turn against the same statements run on a plain
// database: every read must see what was last written, whichever
// connection wrote it, through windows read ahead and replaced in between.
TEST_F(SfsFileLayoutTest, RandomWritesAndScansOfTwoConnectionsReadAsOnAPlainDatabase)
{
    for (const unsigned seed : {7u, 31u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const QString container = path(QStringLiteral("random%1.bin").arg(seed));
        sqlite3* first = nullptr;
        sqlite3* second = nullptr;
        sqlite3* plain = nullptr;
        ASSERT_EQ(open(uri(container, "pw", "sfs_size=100&sfs_stepsize=65536&sfs_checksums=1"), &first), SQLITE_OK);
        reserveTagBytes(first);
        ASSERT_EQ(sqlite3_open(path(QStringLiteral("plain%1.db").arg(seed)).toUtf8().constData(), &plain), SQLITE_OK);
        const char* const schema = "CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB, w TEXT); CREATE INDEX tw ON t(w)";
        ASSERT_EQ(exec(first, schema), SQLITE_OK);
        ASSERT_EQ(exec(plain, schema), SQLITE_OK);
        ASSERT_EQ(open(uri(container, "pw", "sfs_checksums=1"), &second), SQLITE_OK);
        for (sqlite3* db : {first, second, plain})
            ASSERT_EQ(exec(db, "PRAGMA cache_size=3"), SQLITE_OK);
        const char* const reads[] = {
            "SELECT group_concat(k || ':' || length(v) || ':' || hex(substr(v, -1)) || ':' || w) FROM t",
            "SELECT group_concat(w) FROM (SELECT w FROM t ORDER BY w, k)",
            "SELECT count(*) || ':' || total(length(v)) FROM t",
        };
        for (int step = 0; step < 400; ++step) {
            const int key = int(random() % 150);
            const std::string text = std::to_string(random() % 1000);
            std::string write;
            switch (random() % 8) {
            case 0:
            case 1:
            case 2:
                write = "INSERT OR REPLACE INTO t VALUES(" + std::to_string(key) + ", zeroblob("
                        + std::to_string(random() % 6000) + ") || X'" + std::to_string(10 + random() % 90) + "', '"
                        + text + "')";
                break;
            case 3:
                write = "UPDATE t SET v = v || X'01', w = '" + text + "' WHERE k % 7 = " + std::to_string(key % 7);
                break;
            case 4:
                write = "DELETE FROM t WHERE k BETWEEN " + std::to_string(key) + " AND "
                        + std::to_string(key + int(random() % 20));
                break;
            case 5:
                write = "BEGIN; UPDATE t SET w = w || 'x' WHERE k < " + std::to_string(key) + "; ROLLBACK";
                break;
            default:
                break;
            }
            if (!write.empty()) {
                ASSERT_EQ(exec(random() % 3 == 0 ? second : first, write), SQLITE_OK) << write;
                ASSERT_EQ(exec(plain, write), SQLITE_OK) << write;
            }
            const char* const read = reads[random() % 3];
            ASSERT_EQ(queryText(random() % 2 ? second : first, read), queryText(plain, read))
                << "step " << step << ": " << read;
        }
        EXPECT_EQ(queryText(first, "PRAGMA integrity_check"), "ok");
        sqlite3_close(second);
        sqlite3_close(first);
        sqlite3_close(plain);
    }
}
