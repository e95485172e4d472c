#include "sfskillpoints.h"
#include "sfstestsupport.h"

#include "core/cryptocontainer/securefs/securefs.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>

#include <unistd.h>

using namespace sfstest;

namespace {

constexpr int kCommits = 4;
constexpr int kRowsPerCommit = 12;
constexpr int kBaseRows = 6;

// The child's work: every commit adds rows (the value of row i of a commit
// given by `value`) and rewrites the base rows, then reports which commit
// returned.
void runWorkload(const std::string& uri, const std::function<void(int)>& report, int commits, int rows,
                 const std::function<std::string(int commit, int i)>& value)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, kSfsVfsName) != SQLITE_OK)
        _exit(3);
    for (int commit = 1; commit <= commits; ++commit) {
        std::string sql = "BEGIN;";
        for (int i = 0; i < rows; ++i)
            sql += "INSERT INTO t(c, v) VALUES(" + std::to_string(commit) + ", " + value(commit, i) + ");";
        sql += "UPDATE base SET c = " + std::to_string(commit) + ", v = randomblob(2500);";
        sql += "COMMIT;";
        if (exec(db, sql) != SQLITE_OK)
            _exit(4);
        report(commit);
    }
    sqlite3_close(db);
}

// A file with the tables of the work and the base rows; its bytes.
QByteArray createTables(const std::string& uri, const QString& path, bool tags)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(open(uri, &db), SQLITE_OK);
    if (tags)
        reserveTagBytes(db);
    EXPECT_EQ(exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, c INTEGER, v BLOB);"
                       "CREATE TABLE base(k INTEGER PRIMARY KEY, c INTEGER, v BLOB);"),
              SQLITE_OK);
    for (int i = 0; i < kBaseRows; ++i)
        EXPECT_EQ(exec(db, "INSERT INTO base(c, v) VALUES(0, randomblob(2500))"), SQLITE_OK);
    sqlite3_close(db);
    return readFile(path);
}

using Work = std::function<void(const std::function<void(int)>&)>;

// Runs the work once to count its disk operations, then from the pristine
// file killed at each of them in turn; `check` looks at the reopened file,
// given the last commit the work reported.
void killAtEveryPoint(const std::string& uri, const QString& path, const QByteArray& pristine, int commits,
                      const Work& work, const std::function<void(sqlite3*, int)>& check)
{
    writeFile(path, pristine);
    const KillOutcome full = runKilledAt(-1, work);
    ASSERT_FALSE(full.killed);
    ASSERT_EQ(full.lastReported, commits);
    const long points = full.operations;
    ASSERT_GT(points, 40);

    int killed = 0;
    for (long killAt = 0; killAt < points; ++killAt) {
        SCOPED_TRACE("kill point " + std::to_string(killAt));
        writeFile(path, pristine);
        const KillOutcome outcome = runKilledAt(killAt, work);
        killed += outcome.killed ? 1 : 0;

        sqlite3* db = nullptr;
        ASSERT_EQ(open(uri, &db), SQLITE_OK);
        ASSERT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
        check(db, outcome.lastReported);
        sqlite3_close(db);
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GT(killed, points / 2);
}

// The commit that was under way may or may not have reached its commit
// point; nothing in between is visible. The commit the file holds.
int64_t committedState(sqlite3* db, int lastReported)
{
    const int64_t state = queryInt(db, "SELECT max(c) FROM base");
    EXPECT_TRUE(state == lastReported || state == lastReported + 1) << state;
    EXPECT_EQ(queryInt(db, "SELECT count(*) FROM base WHERE c = " + std::to_string(state)), kBaseRows);
    return state;
}

}  // namespace

TEST(SfsCrashTest, KilledTransactionsReopenAtTheLastCommit)
{
    if (!installKillPoints())
        GTEST_SKIP() << "the kill points must lie under the layer: run this test in a process of its own";
    ASSERT_EQ(sfsRegister(nullptr), SQLITE_OK);

    QTemporaryDir dir;
    const QString path = dir.filePath("container.bin");
    const std::string uri = sfstest::uri(path, "pw", "sfs_size=100&sfs_stepsize=8192");
    const QByteArray pristine = createTables(uri, path, false);
    // The file grows by small steps while the journal is large.
    const auto work = [&uri](const std::function<void(int)>& report) {
        runWorkload(uri, report, kCommits, kRowsPerCommit, [](int, int) { return std::string("randomblob(3000)"); });
    };
    killAtEveryPoint(uri, path, pristine, kCommits, work, [](sqlite3* db, int lastReported) {
        const int64_t state = committedState(db, lastReported);
        EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), state * kRowsPerCommit);
        EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t WHERE length(v) <> 3000"), 0);
    });
}

namespace {

constexpr int kLargeCommits = 3;
constexpr int kLargeRows = 20;
// Five pages a row: a commit writes far more pages than are held back at once.
constexpr int kLargeRowBytes = 20000;

std::string largeRowValue(const std::string& k)
{
    return "replace(hex(zeroblob(" + std::to_string(kLargeRowBytes / 2) + ")), '0', char(65 + " + k + " % 26))";
}

}  // namespace

// Commits far larger than the pages held back in memory, with tags and the
// file growing during them: killed at any disk operation, the file reopens at
// a commit, every page of it in place.
TEST(SfsCrashTest, KilledLargeCommitsReopenWithEveryPage)
{
    if (!installKillPoints())
        GTEST_SKIP() << "the kill points must lie under the layer: run this test in a process of its own";
    ASSERT_EQ(sfsRegister(nullptr), SQLITE_OK);

    QTemporaryDir dir;
    const QString path = dir.filePath("container.bin");
    const std::string uri = sfstest::uri(path, "pw", "sfs_size=100&sfs_stepsize=1048576&sfs_checksums=1");
    const QByteArray pristine = createTables(uri, path, true);
    const auto work = [&uri](const std::function<void(int)>& report) {
        runWorkload(uri, report, kLargeCommits, kLargeRows, [](int commit, int i) {
            return largeRowValue(std::to_string(commit * kLargeRows + i));
        });
    };
    // Every row's bytes follow from its key: a page that did not reach the
    // file shows as a wrong letter or a failed tag.
    const std::string wrongRows = "SELECT count(*) FROM t WHERE v IS NOT (SELECT "
                                  + largeRowValue("(k - 1 + " + std::to_string(kLargeRows) + ")") + ")";
    killAtEveryPoint(uri, path, pristine, kLargeCommits, work, [&wrongRows](sqlite3* db, int lastReported) {
        const int64_t state = committedState(db, lastReported);
        EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), state * kLargeRows);
        EXPECT_EQ(queryInt(db, wrongRows), 0);
    });
}

namespace {

constexpr int kPasswordChanged = 1;
constexpr int kPasswordRefused = 2;

// Whether the file opens with the password, whole.
bool opensWhole(const QString& path, const QByteArray& password)
{
    sqlite3* db = nullptr;
    if (open(uri(path, password), &db) != SQLITE_OK)
        return false;
    const bool whole = queryText(db, "PRAGMA integrity_check") == "ok"
                       && queryInt(db, "SELECT count(*) FROM base") == kBaseRows;
    sqlite3_close(db);
    return whole;
}

}  // namespace

// A change of the password killed, or meeting failed disk operations, at any
// point: exactly one password opens the file, and it is the one the change
// reported (the new one when it said done, the old one when it said failed).
TEST(SfsCrashTest, APasswordChangeKilledOrFailingAnywhereLeavesThePasswordItReported)
{
    if (!installKillPoints())
        GTEST_SKIP() << "the kill points must lie under the layer: run this test in a process of its own";
    ASSERT_EQ(sfsRegister(nullptr), SQLITE_OK);

    QTemporaryDir dir;
    const QString path = dir.filePath("container.bin");
    const QByteArray pristine = createTables(uri(path, "old", "sfs_size=100&sfs_stepsize=8192"), path, true);
    const std::string change = uri(path, "old", "sfs_newpass=new");
    const auto work = [&change](const std::function<void(int)>& report) {
        sqlite3* db = nullptr;
        report(open(change, &db) == SQLITE_OK ? kPasswordChanged : kPasswordRefused);
        sqlite3_close(db);
    };
    writeFile(path, pristine);
    const KillOutcome full = runKilledAt(-1, work);
    ASSERT_EQ(full.lastReported, kPasswordChanged);
    ASSERT_TRUE(opensWhole(path, "new"));
    ASSERT_GT(full.operations, 0);

    // 0: killed there; 1 and 2: that many operations fail from there on.
    for (long failing : {0L, 1L, 2L}) {
        for (long at = 0; at < full.operations; ++at) {
            SCOPED_TRACE("operation " + std::to_string(at) + ", failing " + std::to_string(failing));
            writeFile(path, pristine);
            const KillOutcome outcome = failing == 0 ? runKilledAt(at, work) : runFailingAt(at, failing, work);
            if (failing != 0) {
                ASSERT_NE(outcome.lastReported, 0);
            }
            const bool oldOpens = opensWhole(path, "old");
            const bool newOpens = opensWhole(path, "new");
            EXPECT_NE(oldOpens, newOpens);
            if (outcome.lastReported == kPasswordChanged) {
                EXPECT_TRUE(newOpens);
            } else if (outcome.lastReported == kPasswordRefused) {
                EXPECT_TRUE(oldOpens);
            }
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// A power cut writes back any part of what was written since the last sync.
// Cut at each sync of a commit, with all of that lost, or all but the file's
// last page (the trailer's) or its first (the size record's), or every other
// page of it but the last, the file
// reopens at that commit or at the one before, whose journal units the new
// journal overwrites in place; also when the commit grows the file and moves
// the journal to the new end.
TEST(SfsCrashTest, APowerCutAtAnySyncOfACommitLeavesItOrThePreviousOne)
{
    if (!installKillPoints())
        GTEST_SKIP() << "the kill points must lie under the layer: run this test in a process of its own";
    ASSERT_EQ(sfsRegister(nullptr), SQLITE_OK);

    struct Setup
    {
        const char* name;
        const char* uriExtra;
        int rowBytes;
        // Rows the commit that is cut adds.
        int added;
        const char* synchronous;
    };
    const Setup setups[] = {
        {"room to spare", "sfs_size=1048576", 300, 10, "FULL"},
        {"room to spare, one journal sync", "sfs_size=1048576", 300, 10, "NORMAL"},
        {"growing by small steps", "sfs_size=100&sfs_stepsize=8192", 1500, 80, "FULL"},
    };
    for (const Setup& setup : setups) {
        const std::string value = "hex(randomblob(" + std::to_string(setup.rowBytes / 2) + "))";
        auto setRows = [&](sqlite3* db, const char* prefix, int rows) {
            return exec(db, "BEGIN; UPDATE t SET v = '" + std::string(prefix) + "' || " + value
                                + "; WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < "
                                + std::to_string(rows) + ") INSERT INTO t(v) SELECT '" + prefix + "' || " + value
                                + " FROM c; COMMIT");
        };
        struct Kept
        {
            const char* name;
            std::function<bool(int64_t offset, int64_t length)> kept;
        };
        const Kept keptParts[] = {
            {"nothing", [](int64_t, int64_t) { return false; }},
            {"the last page", [](int64_t at, int64_t length) { return at >= length - 4096; }},
            {"the first page", [](int64_t at, int64_t) { return at < 4096; }},
            {"every other page but the last",
             [](int64_t at, int64_t length) { return at < length - 4096 && at / 4096 % 2 == 0; }},
        };
        int syncsSeen = 0;
        for (const Kept& kept : keptParts) {
            for (int atSync = 0;; ++atSync) {
                SCOPED_TRACE(std::string(setup.name) + ": cut before sync " + std::to_string(atSync) + ", keeping "
                             + kept.name);
                QTemporaryDir dir;
                const QString path = dir.filePath("container.bin");
                const QString image = dir.filePath("cut.bin");
                sqlite3* db = nullptr;
                ASSERT_EQ(open(uri(path, "pw", setup.uriExtra), &db), SQLITE_OK);
                ASSERT_EQ(exec(db, "PRAGMA synchronous=" + std::string(setup.synchronous)), SQLITE_OK);
                ASSERT_EQ(exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
                ASSERT_EQ(setRows(db, "v0", 30), SQLITE_OK);
                ASSERT_EQ(setRows(db, "v1", 10), SQLITE_OK);
                // Armed once the commit of "v1" and its journal's end are written.
                armPowerCut(sqlite3_db_filename(db, "main"), atSync, image.toStdString(), kept.kept);
                ASSERT_EQ(setRows(db, "v2", setup.added), SQLITE_OK);
                const bool cut = takePowerCut();
                sqlite3_close(db);
                if (!cut)
                    break;
                syncsSeen = std::max(syncsSeen, atSync + 1);

                ASSERT_EQ(open(uri(image, "pw"), &db), SQLITE_OK);
                EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
                const std::string values = queryText(db, "SELECT group_concat(DISTINCT substr(v, 1, 2)) FROM t");
                const int64_t rows = queryInt(db, "SELECT count(*) FROM t");
                EXPECT_TRUE((values == "v1" && rows == 40) || (values == "v2" && rows == 40 + setup.added))
                    << values << ", " << rows << " rows";
                sqlite3_close(db);
            }
        }
        // At least a journal's sync and the database's.
        EXPECT_GE(syncsSeen, 2) << setup.name;
    }
}
