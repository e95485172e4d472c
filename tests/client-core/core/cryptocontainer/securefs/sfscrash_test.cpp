#include "sfstestsupport.h"

#include "core/cryptocontainer/securefs/securefs.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

using namespace sfstest;

// Every write, truncation and sync that reaches the disk is a kill point: a
// shim under the layer counts them and SIGKILLs its own process at the
// chosen one.
namespace {

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_shim;
long g_countdown = -1;  // -1: never kill
long g_operations = 0;

struct ShimFile
{
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->real; }

void killPoint()
{
    ++g_operations;
    if (g_countdown == 0)
        raise(SIGKILL);
    if (g_countdown > 0)
        --g_countdown;
}

int shimClose(sqlite3_file* file)
{
    const int rc = real(file)->pMethods->xClose(real(file));
    sqlite3_free(real(file));
    return rc;
}
int shimRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); }
int shimWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o)
{
    killPoint();
    return real(f)->pMethods->xWrite(real(f), b, n, o);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 s)
{
    killPoint();
    return real(f)->pMethods->xTruncate(real(f), s);
}
int shimSync(sqlite3_file* f, int flags)
{
    killPoint();
    return real(f)->pMethods->xSync(real(f), flags);
}
int shimFileSize(sqlite3_file* f, sqlite3_int64* s) { return real(f)->pMethods->xFileSize(real(f), s); }
int shimLock(sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); }
int shimUnlock(sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
int shimCheck(sqlite3_file* f, int* r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); }
int shimControl(sqlite3_file* f, int op, void* a) { return real(f)->pMethods->xFileControl(real(f), op, a); }
int shimSector(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int shimDevice(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }

const sqlite3_io_methods kShimMethods = {
    1, shimClose, shimRead, shimWrite, shimTruncate, shimSync, shimFileSize, shimLock, shimUnlock,
    shimCheck, shimControl, shimSector, shimDevice, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int shimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* shim = reinterpret_cast<ShimFile*>(file);
    shim->base.pMethods = nullptr;
    shim->real = static_cast<sqlite3_file*>(sqlite3_malloc(g_real->szOsFile));
    if (!shim->real)
        return SQLITE_NOMEM;
    std::memset(shim->real, 0, static_cast<size_t>(g_real->szOsFile));
    const int rc = g_real->xOpen(g_real, name, shim->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        sqlite3_free(shim->real);
        return rc;
    }
    shim->base.pMethods = &kShimMethods;
    return SQLITE_OK;
}

int shimDelete(sqlite3_vfs*, const char* n, int d)
{
    killPoint();
    return g_real->xDelete(g_real, n, d);
}
int shimAccess(sqlite3_vfs*, const char* n, int f, int* r) { return g_real->xAccess(g_real, n, f, r); }
int shimFullPathname(sqlite3_vfs*, const char* n, int s, char* o) { return g_real->xFullPathname(g_real, n, s, o); }
int shimRandomness(sqlite3_vfs*, int n, char* o) { return g_real->xRandomness(g_real, n, o); }
int shimSleep(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }
int shimCurrentTime(sqlite3_vfs*, double* t) { return g_real->xCurrentTime(g_real, t); }

void installShim()
{
    g_real = sqlite3_vfs_find(nullptr);
    g_shim = sqlite3_vfs{};
    g_shim.iVersion = 1;
    g_shim.szOsFile = sizeof(ShimFile);
    g_shim.mxPathname = g_real->mxPathname;
    g_shim.zName = "killpoints";
    g_shim.xOpen = shimOpen;
    g_shim.xDelete = shimDelete;
    g_shim.xAccess = shimAccess;
    g_shim.xFullPathname = shimFullPathname;
    g_shim.xRandomness = shimRandomness;
    g_shim.xSleep = shimSleep;
    g_shim.xCurrentTime = shimCurrentTime;
    sqlite3_vfs_register(&g_shim, 1);
}

constexpr int kCommits = 4;
constexpr int kRowsPerCommit = 12;
constexpr int kBaseRows = 6;

// The child's work: every commit adds rows (growing the file by small
// steps while the journal is large) and rewrites the base rows, then tells
// the parent which commit returned.
[[noreturn]] void runWorkload(const std::string& uri, int reportFd)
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
        const char done = static_cast<char>(commit);
        if (write(reportFd, &done, 1) != 1)
            _exit(5);
    }
    sqlite3_close(db);
    _exit(0);
}

struct Outcome
{
    bool killed = false;
    int lastReported = 0;
    long operations = 0;
};

Outcome runChild(const std::string& uri, long killAt)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        g_countdown = killAt;
        g_operations = 0;
        runWorkload(uri, fds[1]);
    }
    close(fds[1]);
    Outcome outcome;
    char byte = 0;
    while (read(fds[0], &byte, 1) == 1)
        outcome.lastReported = byte;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(outcome.killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    return outcome;
}

}  // namespace

TEST(SfsCrashTest, KilledTransactionsReopenAtTheLastCommit)
{
    if (sqlite3_vfs_find(kSfsVfsName))
        GTEST_SKIP() << "the kill points must lie under the layer: run this test in a process of its own";
    installShim();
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
    g_operations = 0;
    const Outcome full = runChild(uri, -1);
    ASSERT_FALSE(full.killed);
    ASSERT_EQ(full.lastReported, kCommits);
    long points = 0;
    {
        // Replay in this process to learn the count the child saw.
        writeFile(path, pristine);
        g_countdown = -1;
        g_operations = 0;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, kSfsVfsName),
                  SQLITE_OK);
        for (int commit = 1; commit <= kCommits; ++commit) {
            std::string sql = "BEGIN;";
            for (int i = 0; i < kRowsPerCommit; ++i)
                sql += "INSERT INTO t(c, v) VALUES(" + std::to_string(commit) + ", randomblob(3000));";
            sql += "UPDATE base SET c = " + std::to_string(commit) + ", v = randomblob(2500);COMMIT;";
            ASSERT_EQ(exec(db, sql), SQLITE_OK);
        }
        sqlite3_close(db);
        points = g_operations;
    }
    ASSERT_GT(points, 40);

    int killed = 0;
    for (long killAt = 0; killAt < points; ++killAt) {
        SCOPED_TRACE("kill point " + std::to_string(killAt));
        writeFile(path, pristine);
        const Outcome outcome = runChild(uri, killAt);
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
