#include "sfskillpoints.h"

#include "core/cryptocontainer/securefs/securefs.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace sfstest {

namespace {

sqlite3_vfs* g_killReal = nullptr;
sqlite3_vfs g_killShim;
long g_killCountdown = -1;  // -1: never kill
long g_killOperations = 0;

struct KillShimFile
{
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<KillShimFile*>(file)->real; }

void killPoint()
{
    ++g_killOperations;
    if (g_killCountdown == 0)
        raise(SIGKILL);
    if (g_killCountdown > 0)
        --g_killCountdown;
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

const sqlite3_io_methods kKillShimMethods = {
    1, shimClose, shimRead, shimWrite, shimTruncate, shimSync, shimFileSize, shimLock, shimUnlock,
    shimCheck, shimControl, shimSector, shimDevice, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int shimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* shim = reinterpret_cast<KillShimFile*>(file);
    shim->base.pMethods = nullptr;
    shim->real = static_cast<sqlite3_file*>(sqlite3_malloc(g_killReal->szOsFile));
    if (!shim->real)
        return SQLITE_NOMEM;
    std::memset(shim->real, 0, static_cast<size_t>(g_killReal->szOsFile));
    const int rc = g_killReal->xOpen(g_killReal, name, shim->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        sqlite3_free(shim->real);
        return rc;
    }
    shim->base.pMethods = &kKillShimMethods;
    return SQLITE_OK;
}

int shimDelete(sqlite3_vfs*, const char* n, int d)
{
    killPoint();
    return g_killReal->xDelete(g_killReal, n, d);
}
int shimAccess(sqlite3_vfs*, const char* n, int f, int* r) { return g_killReal->xAccess(g_killReal, n, f, r); }
int shimFullPathname(sqlite3_vfs*, const char* n, int s, char* o)
{
    return g_killReal->xFullPathname(g_killReal, n, s, o);
}
int shimRandomness(sqlite3_vfs*, int n, char* o) { return g_killReal->xRandomness(g_killReal, n, o); }
int shimSleep(sqlite3_vfs*, int us) { return g_killReal->xSleep(g_killReal, us); }
int shimCurrentTime(sqlite3_vfs*, double* t) { return g_killReal->xCurrentTime(g_killReal, t); }

// What the child writes after its milestones: the end mark, then its count.
constexpr char kKillEndMark = static_cast<char>(0xff);

}  // namespace

bool installKillPoints()
{
    if (sqlite3_vfs_find(kSfsVfsName))
        return false;
    if (g_killReal)
        return true;
    g_killReal = sqlite3_vfs_find(nullptr);
    g_killShim = sqlite3_vfs{};
    g_killShim.iVersion = 1;
    g_killShim.szOsFile = sizeof(KillShimFile);
    g_killShim.mxPathname = g_killReal->mxPathname;
    g_killShim.zName = "killpoints";
    g_killShim.xOpen = shimOpen;
    g_killShim.xDelete = shimDelete;
    g_killShim.xAccess = shimAccess;
    g_killShim.xFullPathname = shimFullPathname;
    g_killShim.xRandomness = shimRandomness;
    g_killShim.xSleep = shimSleep;
    g_killShim.xCurrentTime = shimCurrentTime;
    sqlite3_vfs_register(&g_killShim, 1);
    return true;
}

KillOutcome runKilledAt(long killAt, const std::function<void(const std::function<void(int)>& report)>& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        g_killCountdown = killAt;
        g_killOperations = 0;
        work([&](int milestone) {
            const char byte = static_cast<char>(milestone);
            if (write(fds[1], &byte, 1) != 1)
                _exit(5);
        });
        const long operations = g_killOperations;
        if (write(fds[1], &kKillEndMark, 1) != 1 || write(fds[1], &operations, sizeof operations) != sizeof operations)
            _exit(5);
        _exit(0);
    }
    close(fds[1]);
    KillOutcome outcome;
    char byte = 0;
    while (read(fds[0], &byte, 1) == 1) {
        if (byte == kKillEndMark) {
            if (read(fds[0], &outcome.operations, sizeof outcome.operations) != sizeof outcome.operations)
                outcome.operations = 0;
            break;
        }
        outcome.lastReported = byte;
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(outcome.killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    return outcome;
}

}  // namespace sfstest
