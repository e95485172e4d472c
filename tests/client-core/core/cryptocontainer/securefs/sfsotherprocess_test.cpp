#include "sfstestsupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace sfstest;

namespace {

constexpr int kSeedRows = 300;
// Rows of about a thousand bytes: a whole scan reads over a hundred pages,
// in the windows read ahead.
const std::string kSeed =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
    " INSERT INTO t(id, v) SELECT i, 'seed-' || i || ':' || hex(zeroblob(500)) FROM n";
// Fills every page the connection holds in its cache and in the layer's.
const std::string kScan = "SELECT count(*) + sum(length(v)) * 0 FROM t";
const std::string kFirstValue = "SELECT substr(v, 1, instr(v, ':')) FROM t WHERE id = 1";

std::string insertRows(int count)
{
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count)
           + ") INSERT INTO t(v) SELECT 'added:' || hex(randomblob(500)) FROM n";
}

bool sendValue(int fd, int64_t value)
{
    return write(fd, &value, sizeof value) == ssize_t(sizeof value);
}

// -1 once the other end is gone.
int64_t receiveValue(int fd)
{
    int64_t value = 0;
    return read(fd, &value, sizeof value) == ssize_t(sizeof value) ? value : -1;
}

// A process of its own on the container: it opens its connection before the
// test opens one, keeps it open and runs one of its steps at each request,
// answering with the step's value. A step may end the process.
class OtherProcess
{
public:
    using Step = std::function<int64_t(sqlite3*)>;

    OtherProcess(const std::string& uri, const std::vector<Step>& steps)
    {
        int toChild[2];
        int toParent[2];
        if (pipe(toChild) != 0 || pipe(toParent) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(toChild[1]);
            close(toParent[0]);
            // Never outlives a test that failed before it let it go.
            alarm(60);
            serve(uri, steps, toChild[0], toParent[1]);
            _exit(0);
        }
        close(toChild[0]);
        close(toParent[1]);
        requests_ = toChild[1];
        answers_ = toParent[0];
    }
    ~OtherProcess()
    {
        close(requests_);
        close(answers_);
        if (pid_ > 0)
            ended();
    }

    bool started() const { return pid_ > 0; }
    // The step's answer; -1 when the process did not answer.
    int64_t ask(size_t step) { return sendValue(requests_, int64_t(step)) ? receiveValue(answers_) : -1; }
    // Whether it ended on its own, without a signal.
    bool ended()
    {
        close(requests_);
        requests_ = -1;
        int status = 0;
        const bool waited = waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    static void serve(const std::string& uri, const std::vector<Step>& steps, int requests, int answers)
    {
        sqlite3* db = nullptr;
        if (open(uri, &db) != SQLITE_OK)
            _exit(2);
        sqlite3_busy_timeout(db, 5000);
        for (;;) {
            const int64_t step = receiveValue(requests);
            if (step < 0 || step >= int64_t(steps.size()) || !sendValue(answers, steps[size_t(step)](db)))
                break;
        }
        sqlite3_close(db);
    }

    pid_t pid_ = -1;
    int requests_ = -1;
    int answers_ = -1;
};

// Ends the process inside the transaction `sql` leaves open, its pages let go
// to the file on the way: its journal stays there as a crash leaves it.
OtherProcess::Step dieInside(const std::string& sql)
{
    return [sql](sqlite3* db) -> int64_t {
        exec(db, "PRAGMA cache_size=10");
        exec(db, sql);
        _exit(0);
    };
}

std::string createWithSeed(const std::string& containerUri)
{
    sqlite3* seed = nullptr;
    if (open(containerUri, &seed) != SQLITE_OK)
        return "not opened";
    reserveTagBytes(seed);
    const int rc = exec(seed, "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); " + kSeed);
    sqlite3_close(seed);
    return rc == SQLITE_OK ? std::string() : "not seeded";
}

}  // namespace

// A connection kept open here while another process changes the container
// must see the change, write after it without clashing with it, and leave a
// sound file: whatever it has cached from before the change is stale.
TEST(SfsOtherProcessTest, AConnectionKeptOpenSeesAnotherProcesssCommitAndWritesAfterIt)
{
    struct Case
    {
        const char* name;
        // Options of every open (a growth step is read at each).
        std::string options;
        // What the other process writes, committed or left in a transaction
        // when it dies.
        std::string writeSql;
        bool dies;
        int64_t rowsSeen;
        std::string firstValue;
    };
    const Case cases[] = {
        {"a row updated in place: pages and sizes stay", "sfs_checksums=1&sfs_size=4194304&sfs_stepsize=1048576",
         "UPDATE t SET v = 'other:' || hex(zeroblob(500)) WHERE id = 1", false, kSeedRows, "other:"},
        {"rows added inside the file: the database grows",
         "sfs_checksums=1&sfs_size=4194304&sfs_stepsize=1048576", insertRows(200), false, kSeedRows + 200,
         "seed-1:"},
        {"rows added past the file's end: the file grows and its journal moves",
         "sfs_checksums=1&sfs_size=1048576&sfs_stepsize=262144", insertRows(2000), false, kSeedRows + 2000,
         "seed-1:"},
        {"a transaction whose pages reached the file, its process gone inside it: a hot journal",
         "sfs_checksums=1&sfs_size=1048576&sfs_stepsize=262144",
         insertRows(2000) + "; UPDATE t SET v = 'other:' || hex(zeroblob(500)) WHERE id = 1", true, kSeedRows,
         "seed-1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const std::string containerUri = uri(dir.filePath(QStringLiteral("container.bin")), "pw", c.options);
        ASSERT_EQ(createWithSeed(containerUri), "");

        // The other process holds its connection first: neither shares the
        // other's layer.
        enum { Scan, Write, Die, ReadAndAdd };
        OtherProcess other(containerUri,
                           {[](sqlite3* db) { return queryInt(db, kScan); },
                            [&c](sqlite3* db) -> int64_t { return exec(db, "BEGIN; " + c.writeSql + "; COMMIT"); },
                            dieInside("BEGIN; " + c.writeSql),
                            [](sqlite3* db) {
                                // The test's row seen, then a row of its own on top.
                                const int64_t seen = queryInt(db, "SELECT count(*) FROM t WHERE v = 'mine:'");
                                return seen * 1000 + exec(db, "INSERT INTO t(v) VALUES('theirs:')");
                            }});
        ASSERT_TRUE(other.started());
        ASSERT_EQ(other.ask(Scan), kSeedRows);
        sqlite3* db = nullptr;
        ASSERT_EQ(open(containerUri, &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        // Most pages come from the layer again at each read, not from the
        // connection's own cache.
        ASSERT_EQ(exec(db, "PRAGMA cache_size=10"), SQLITE_OK);
        ASSERT_EQ(queryInt(db, kScan), kSeedRows);
        ASSERT_EQ(queryText(db, kFirstValue), "seed-1:");

        if (c.dies) {
            EXPECT_EQ(other.ask(Die), -1);
            EXPECT_TRUE(other.ended());
        } else {
            ASSERT_EQ(other.ask(Write), SQLITE_OK);
        }

        EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), c.rowsSeen);
        EXPECT_EQ(queryText(db, kFirstValue), c.firstValue);
        EXPECT_EQ(exec(db, "INSERT INTO t(v) VALUES('mine:')"), SQLITE_OK) << sqlite3_errmsg(db);
        EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
        int64_t rows = c.rowsSeen + 1;
        if (!c.dies) {
            EXPECT_EQ(other.ask(ReadAndAdd), 1000 + SQLITE_OK) << "the test's row seen, its own added";
            EXPECT_TRUE(other.ended());
            ++rows;
        }
        EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), rows);
        sqlite3_close(db);

        // What either process wrote is on the file, and the file is sound.
        ASSERT_EQ(open(containerUri, &db), SQLITE_OK);
        EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), rows);
        EXPECT_EQ(queryText(db, kFirstValue), c.firstValue);
        EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t WHERE v = 'mine:'"), 1);
        EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t WHERE v = 'theirs:'"), c.dies ? 0 : 1);
        sqlite3_close(db);
    }
}

// While a read of the other process holds the file, a transaction here grows
// the file for its journal and rolls back: the file stays longer, its trailer
// at the new end. The other process's write that follows must put its journal
// where an open looks for one, or the pages it let go before it died stay in
// the file.
TEST(SfsOtherProcessTest, AJournalWrittenAfterAnotherProcessGrewTheFileDuringTheReadIsFoundWhenItsWriterDies)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("container.bin"));
    constexpr int64_t kFileSize = 524288;
    const std::string containerUri =
        uri(path, "pw", "sfs_checksums=1&sfs_size=" + std::to_string(kFileSize) + "&sfs_stepsize=262144");
    ASSERT_EQ(createWithSeed(containerUri), "");

    enum { Read, Die };
    OtherProcess other(containerUri,
                       {[](sqlite3* db) { return exec(db, "BEGIN") == SQLITE_OK ? queryInt(db, kScan) : -1; },
                        // A third of the rows: its journal fits the file as it was.
                        dieInside("UPDATE t SET v = 'other:' || hex(zeroblob(500)) WHERE id <= 100")});
    ASSERT_TRUE(other.started());
    ASSERT_EQ(other.ask(Read), kSeedRows);

    sqlite3* db = nullptr;
    ASSERT_EQ(open(containerUri, &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    // Every row's former page in the journal: more than the file has room for.
    ASSERT_EQ(exec(db, "BEGIN; UPDATE t SET v = 'grown:' || hex(zeroblob(500))"), SQLITE_OK) << sqlite3_errmsg(db);
    ASSERT_GT(queryInt(db, "PRAGMA sfs_size"), kFileSize) << "the journal grew the file";
    ASSERT_EQ(exec(db, "ROLLBACK"), SQLITE_OK);

    EXPECT_EQ(other.ask(Die), -1);
    EXPECT_TRUE(other.ended());

    // Here and in a fresh open: the dead transaction rolled back.
    EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t WHERE v LIKE 'other:%'"), 0);
    EXPECT_EQ(queryText(db, kFirstValue), "seed-1:");
    EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
    sqlite3_close(db);
    ASSERT_EQ(open(containerUri, &db), SQLITE_OK);
    EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t WHERE v LIKE 'other:%'"), 0);
    EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), kSeedRows);
    EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
    sqlite3_close(db);
}

// Without syncs SQLite never has the sizes written; of the journal modes only
// a deleted journal's marker (and a truncated journal's sizes) still tell the
// file the database's size. The file keeps older sizes while this process's
// connection goes on, and the look at the file at each transaction's first
// lock must tell those from another process's.
TEST(SfsOtherProcessTest, SizesNotWrittenForLackOfSyncsAreNotTakenBackFromTheFile)
{
    for (const char* mode : {"delete", "truncate", "persist"}) {
        SCOPED_TRACE(mode);
        QTemporaryDir dir;
        const std::string containerUri = uri(dir.filePath(QStringLiteral("container.bin")), "pw",
                                             "sfs_checksums=1&sfs_size=4194304&sfs_stepsize=262144");
        ASSERT_EQ(createWithSeed(containerUri), "");
        sqlite3* db = nullptr;
        ASSERT_EQ(open(containerUri, &db), SQLITE_OK);
        ASSERT_EQ(queryText(db, std::string("PRAGMA journal_mode=") + mode), mode);
        ASSERT_EQ(exec(db, "PRAGMA synchronous=OFF"), SQLITE_OK);
        // Each its own transaction, each past the database's former end.
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(exec(db, insertRows(100)), SQLITE_OK) << sqlite3_errmsg(db);
        EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), kSeedRows + 400);
        EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
        sqlite3_close(db);
    }
}
