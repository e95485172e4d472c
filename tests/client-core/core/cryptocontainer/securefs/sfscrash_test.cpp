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

// The child's work: every commit adds rows (growing the file by small
// steps while the journal is large) and rewrites the base rows, then reports
// which commit returned.
void runWorkload(const std::string& uri, const std::function<void(int)>& report)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, kSfsVfsName) != SQLITE_OK)
        _exit(3);
    for (int commit = 1; commit <= kCommits; ++commit) {
        std::string sql = "BEGIN;";
        for (int i = 0; i < kRowsPerCommit; ++i)
            sql += "INSERT INTO t(c, v) VALUES(" + std::to_string(commit) + ", randomblob(3000));";
        sql += "UPDATE base SET c = " + std::to_string(commit) + ", v = randomblob(2500);";
        sql += "COMMIT;";
        if (exec(db, sql) != SQLITE_OK)
            _exit(4);
        report(commit);
    }
    sqlite3_close(db);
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
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(open(uri, &db), SQLITE_OK);
        ASSERT_EQ(exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, c INTEGER, v BLOB);"
                           "CREATE TABLE base(k INTEGER PRIMARY KEY, c INTEGER, v BLOB);"),
                  SQLITE_OK);
        for (int i = 0; i < kBaseRows; ++i)
            ASSERT_EQ(exec(db, "INSERT INTO base(c, v) VALUES(0, randomblob(2500))"), SQLITE_OK);
        sqlite3_close(db);
    }
    const QByteArray pristine = readFile(path);

    // A run without a kill counts the points.
    const auto work = [&uri](const std::function<void(int)>& report) { runWorkload(uri, report); };
    const KillOutcome full = runKilledAt(-1, work);
    ASSERT_FALSE(full.killed);
    ASSERT_EQ(full.lastReported, kCommits);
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
        // The commit that was under way may or may not have reached its
        // commit point; nothing in between is visible.
        const int64_t state = queryInt(db, "SELECT max(c) FROM base");
        EXPECT_TRUE(state == outcome.lastReported || state == outcome.lastReported + 1) << state;
        EXPECT_EQ(queryInt(db, "SELECT count(*) FROM base WHERE c = " + std::to_string(state)), kBaseRows);
        EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), state * kRowsPerCommit);
        EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t WHERE length(v) <> 3000"), 0);
        sqlite3_close(db);
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GT(killed, points / 2);
}
