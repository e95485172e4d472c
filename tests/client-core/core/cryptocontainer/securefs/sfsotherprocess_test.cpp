#include "sfstestsupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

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
// test opens one, keeps it open and runs one step at each request, answering
// with one value.
class OtherProcess
{
public:
    enum Step : int64_t { Scan = 1, Write, Die, ReadAndAdd };

    OtherProcess(const std::string& uri, const std::string& writeSql)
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
            serve(uri, writeSql, toChild[0], toParent[1]);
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
    int64_t ask(Step step) { return sendValue(requests_, step) ? receiveValue(answers_) : -1; }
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
    static void serve(const std::string& uri, const std::string& writeSql, int requests, int answers)
    {
        sqlite3* db = nullptr;
        const int opened = open(uri, &db);
        if (opened != SQLITE_OK)
            _exit(2);
        sqlite3_busy_timeout(db, 5000);
        for (;;) {
            const int64_t step = receiveValue(requests);
            int64_t answer = -1;
            if (step == Scan) {
                answer = queryInt(db, kScan);
            } else if (step == Write) {
                answer = exec(db, "BEGIN; " + writeSql + "; COMMIT");
            } else if (step == Die) {
                // Ends in the transaction: its journal and the pages it let go
                // to the file stay there as a crash leaves them.
                exec(db, "PRAGMA cache_size=10; BEGIN; " + writeSql);
                _exit(0);
            } else if (step == ReadAndAdd) {
                // The test's row seen, then a row of its own on top.
                const int64_t seen = queryInt(db, "SELECT count(*) FROM t WHERE v = 'mine:'");
                answer = seen * 1000 + exec(db, "INSERT INTO t(v) VALUES('theirs:')");
            } else {
                break;
            }
            if (!sendValue(answers, answer))
                break;
        }
        sqlite3_close(db);
    }

    pid_t pid_ = -1;
    int requests_ = -1;
    int answers_ = -1;
};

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
        sqlite3* seed = nullptr;
        ASSERT_EQ(open(containerUri, &seed), SQLITE_OK);
        reserveTagBytes(seed);
        ASSERT_EQ(exec(seed, "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); " + kSeed), SQLITE_OK);
        sqlite3_close(seed);

        // The other process holds its connection first: neither shares the
        // other's layer.
        OtherProcess other(containerUri, c.writeSql);
        ASSERT_TRUE(other.started());
        ASSERT_EQ(other.ask(OtherProcess::Scan), kSeedRows);
        sqlite3* db = nullptr;
        ASSERT_EQ(open(containerUri, &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        // Most pages come from the layer again at each read, not from the
        // connection's own cache.
        ASSERT_EQ(exec(db, "PRAGMA cache_size=10"), SQLITE_OK);
        ASSERT_EQ(queryInt(db, kScan), kSeedRows);
        ASSERT_EQ(queryText(db, kFirstValue), "seed-1:");

        if (c.dies) {
            EXPECT_EQ(other.ask(OtherProcess::Die), -1);
            EXPECT_TRUE(other.ended());
        } else {
            ASSERT_EQ(other.ask(OtherProcess::Write), SQLITE_OK);
        }

        EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), c.rowsSeen);
        EXPECT_EQ(queryText(db, kFirstValue), c.firstValue);
        EXPECT_EQ(exec(db, "INSERT INTO t(v) VALUES('mine:')"), SQLITE_OK) << sqlite3_errmsg(db);
        EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
        int64_t rows = c.rowsSeen + 1;
        if (!c.dies) {
            EXPECT_EQ(other.ask(OtherProcess::ReadAndAdd), 1000 + SQLITE_OK) << "the test's row seen, its own added";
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
