/*
 * Simulates crashes, I/O errors and power cuts below SQLite. A shim VFS, registered as the
 * default, forwards to the previous default and counts writes, truncates, syncs and deletes; at a
 * chosen one it kills the process or returns errors. The work runs in a forked child that reports
 * milestones through a pipe, so the parent survives to inspect the result. Separately, an armed
 * power cut saves what each write replaces and, at a chosen sync, builds a file image in which
 * some unsynced writes are lost.
 */
#include "sfskillpoints.h"

#include "core/cryptocontainer/securefs/securefs.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace sfstest {

namespace {

// The default VFS from before the shim; non-null also means that the shim is installed.
sqlite3_vfs* g_killReal = nullptr;
sqlite3_vfs g_killShim;
// Atomic: the layer's writer thread writes beside the connection's thread.
std::atomic<long> g_killCountdown{-1};  // -1: never kill
std::atomic<long> g_killOperations{0};
// Above 0: the chosen operation and the ones after it, this many in all,
// fail with an I/O error instead of killing.
std::atomic<long> g_failCount{0};

struct KillShimFile
{
    sqlite3_file base;
    sqlite3_file* real;
    // SQLite keeps the name as it was given to xOpen until xClose.
    const char* name;
};

sqlite3_file* killShimReal(sqlite3_file* file) { return reinterpret_cast<KillShimFile*>(file)->real; }

// The armed power cut. Writes come from the connection's thread and the
// layer's writer thread.
struct PowerCut
{
    // Guards the fields below; watchedFile relies on its caller holding it.
    std::mutex mutex;
    bool armed = false;
    bool taken = false;
    std::string path;
    std::string image;
    int syncsLeft = 0;
    std::function<bool(int64_t, int64_t)> kept;
    // What each write since the last sync overwrote, oldest first.
    struct Overwritten
    {
        int64_t offset;
        std::vector<char> bytes;
    };
    std::vector<Overwritten> unsynced;
    // The file's length at its last sync; -1 until the first write after it.
    int64_t syncedSize = -1;
};
PowerCut g_cut;

// Compares the name as text, so the armed path must be spelled exactly as SQLite passed it to
// xOpen. Files opened without a name never match.
bool watchedFile(sqlite3_file* file)
{
    const char* name = reinterpret_cast<KillShimFile*>(file)->name;
    return name && g_cut.path == name;
}

void recordOverwrite(sqlite3_file* f, int n, sqlite3_int64 o)
{
    std::lock_guard<std::mutex> lock(g_cut.mutex);
    if (!g_cut.armed || !watchedFile(f))
        return;
    sqlite3_int64 size = 0;
    killShimReal(f)->pMethods->xFileSize(killShimReal(f), &size);
    // Taken before the early return below, so a write that only appends still fixes the length to
    // fall back to.
    if (g_cut.syncedSize < 0)
        g_cut.syncedSize = size;
    // Only bytes that already exist have an old value. With a size of 1000, writing 200 bytes at
    // 900 saves 100 bytes, and a write at 1000 saves none.
    const sqlite3_int64 end = std::min<sqlite3_int64>(o + n, size);
    if (end <= o)
        return;
    PowerCut::Overwritten old{o, std::vector<char>(static_cast<size_t>(end - o))};
    killShimReal(f)->pMethods->xRead(killShimReal(f), old.bytes.data(), static_cast<int>(end - o), o);
    g_cut.unsynced.push_back(std::move(old));
}

// Before a sync of the watched file: the image at the chosen one.
void syncPoint(sqlite3_file* f)
{
    std::lock_guard<std::mutex> lock(g_cut.mutex);
    if (!g_cut.armed || !watchedFile(f))
        return;
    // Zero picks the next sync of the watched file; 2 lets two pass and takes the image at the
    // third.
    if (g_cut.syncsLeft-- == 0) {
        sqlite3_int64 size = 0;
        killShimReal(f)->pMethods->xFileSize(killShimReal(f), &size);
        std::vector<char> bytes(static_cast<size_t>(size));
        killShimReal(f)->pMethods->xRead(killShimReal(f), bytes.data(), static_cast<int>(size), 0);
        // Newest first, so that the oldest value wins where writes overlap. If a byte went from A
        // to B to C, the list holds A then B, and undoing B before A ends at A, its value at the
        // last sync.
        for (auto it = g_cut.unsynced.rbegin(); it != g_cut.unsynced.rend(); ++it) {
            for (size_t i = 0; i < it->bytes.size(); ++i) {
                const int64_t at = it->offset + static_cast<int64_t>(i);
                if (!g_cut.kept(at, size))
                    bytes[static_cast<size_t>(at)] = it->bytes[i];
            }
        }
        // The last byte decides for the growth as a whole. With 8192 bytes at the last sync and
        // 12288 now, a lost byte 12287 cuts the image back to 8192.
        if (!g_cut.kept(size - 1, size) && g_cut.syncedSize >= 0 && g_cut.syncedSize < size)
            bytes.resize(static_cast<size_t>(g_cut.syncedSize));
        if (FILE* out = std::fopen(g_cut.image.c_str(), "wb")) {
            g_cut.taken = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
            // Closing flushes buffered bytes and can fail too, so the image counts as taken only
            // after both steps succeed.
            g_cut.taken = std::fclose(out) == 0 && g_cut.taken;
        }
        g_cut.armed = false;
    }
    // Even when this sync was not the chosen one, later writes are measured against the state it
    // leaves.
    g_cut.unsynced.clear();
    g_cut.syncedSize = -1;
}

// True when the operation is to fail; kills at the chosen one otherwise.
bool killShimPoint()
{
    ++g_killOperations;
    long left = g_killCountdown.load();
    // Each caller takes its own number, even with two threads, because a failed exchange reloads
    // left. A countdown of 2 lets two operations pass, the third takes 0 and is the chosen one,
    // and the countdown then rests at -1.
    while (left >= 0 && !g_killCountdown.compare_exchange_weak(left, left - 1)) {
    }
    if (left > 0 || (left < 0 && g_failCount <= 0))
        return false;
    // SIGKILL cannot be caught, so no cleanup runs. Writes already handed to the system survive
    // it, which is why losing them takes the power cut instead.
    if (g_failCount <= 0)
        raise(SIGKILL);
    --g_failCount;
    return true;
}

int killShimClose(sqlite3_file* file)
{
    const int rc = killShimReal(file)->pMethods->xClose(killShimReal(file));
    sqlite3_free(killShimReal(file));
    return rc;
}
int killShimRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o)
{
    return killShimReal(f)->pMethods->xRead(killShimReal(f), b, n, o);
}
int killShimWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o)
{
    if (killShimPoint())
        return SQLITE_IOERR_WRITE;
    // The old bytes must be read before the real write replaces them.
    recordOverwrite(f, n, o);
    return killShimReal(f)->pMethods->xWrite(killShimReal(f), b, n, o);
}
int killShimTruncate(sqlite3_file* f, sqlite3_int64 s)
{
    if (killShimPoint())
        return SQLITE_IOERR_TRUNCATE;
    return killShimReal(f)->pMethods->xTruncate(killShimReal(f), s);
}
int killShimSync(sqlite3_file* f, int flags)
{
    if (killShimPoint())
        return SQLITE_IOERR_FSYNC;
    syncPoint(f);
    return killShimReal(f)->pMethods->xSync(killShimReal(f), flags);
}
int killShimFileSize(sqlite3_file* f, sqlite3_int64* s)
{
    return killShimReal(f)->pMethods->xFileSize(killShimReal(f), s);
}
int killShimLock(sqlite3_file* f, int l) { return killShimReal(f)->pMethods->xLock(killShimReal(f), l); }
int killShimUnlock(sqlite3_file* f, int l) { return killShimReal(f)->pMethods->xUnlock(killShimReal(f), l); }
int killShimCheck(sqlite3_file* f, int* r)
{
    return killShimReal(f)->pMethods->xCheckReservedLock(killShimReal(f), r);
}
int killShimControl(sqlite3_file* f, int op, void* a)
{
    return killShimReal(f)->pMethods->xFileControl(killShimReal(f), op, a);
}
int killShimSector(sqlite3_file* f) { return killShimReal(f)->pMethods->xSectorSize(killShimReal(f)); }
int killShimDevice(sqlite3_file* f)
{
    return killShimReal(f)->pMethods->xDeviceCharacteristics(killShimReal(f));
}

// Version 1 offers no memory mapping, so SQLite cannot change file content past the counted
// xWrite.
const sqlite3_io_methods kKillShimMethods = {
    1, killShimClose, killShimRead, killShimWrite, killShimTruncate, killShimSync, killShimFileSize,
    killShimLock, killShimUnlock, killShimCheck, killShimControl, killShimSector, killShimDevice,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int killShimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* shim = reinterpret_cast<KillShimFile*>(file);
    // SQLite calls xClose after a failed open if the methods are set. They stay null until the
    // real file is open, so the failure path below can free it itself.
    shim->base.pMethods = nullptr;
    shim->name = name;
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

int killShimDelete(sqlite3_vfs*, const char* n, int d)
{
    if (killShimPoint())
        return SQLITE_IOERR_DELETE;
    return g_killReal->xDelete(g_killReal, n, d);
}
int killShimAccess(sqlite3_vfs*, const char* n, int f, int* r)
{
    return g_killReal->xAccess(g_killReal, n, f, r);
}
int killShimFullPathname(sqlite3_vfs*, const char* n, int s, char* o)
{
    return g_killReal->xFullPathname(g_killReal, n, s, o);
}
int killShimRandomness(sqlite3_vfs*, int n, char* o) { return g_killReal->xRandomness(g_killReal, n, o); }
int killShimSleep(sqlite3_vfs*, int us) { return g_killReal->xSleep(g_killReal, us); }
int killShimCurrentTime(sqlite3_vfs*, double* t) { return g_killReal->xCurrentTime(g_killReal, t); }

// What the child writes after its milestones: the end mark, then its count.
constexpr char kKillEndMark = static_cast<char>(0xff);

}  // namespace

bool installKillPoints()
{
    if (sqlite3_vfs_find(kSfsVfsName))
        return false;
    // By now the shim is the default VFS; looking the default up again would make it forward to
    // itself without end.
    if (g_killReal)
        return true;
    g_killReal = sqlite3_vfs_find(nullptr);
    g_killShim = sqlite3_vfs{};
    g_killShim.iVersion = 1;
    g_killShim.szOsFile = sizeof(KillShimFile);
    g_killShim.mxPathname = g_killReal->mxPathname;
    g_killShim.zName = "killpoints";
    g_killShim.xOpen = killShimOpen;
    g_killShim.xDelete = killShimDelete;
    g_killShim.xAccess = killShimAccess;
    g_killShim.xFullPathname = killShimFullPathname;
    g_killShim.xRandomness = killShimRandomness;
    g_killShim.xSleep = killShimSleep;
    g_killShim.xCurrentTime = killShimCurrentTime;
    sqlite3_vfs_register(&g_killShim, 1);
    return true;
}

namespace {

KillOutcome runInChild(long at, long failCount, const std::function<void(const std::function<void(int)>& report)>& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Set after the fork, so the parent's own file operations stay unaffected.
        g_killCountdown = at;
        g_killOperations = 0;
        g_failCount = failCount;
        work([&](int milestone) {
            // A milestone travels as one byte, so 0 to 127 comes back unchanged, while 255 would
            // read as the end mark.
            const char byte = static_cast<char>(milestone);
            if (write(fds[1], &byte, 1) != 1)
                _exit(5);
        });
        const long operations = g_killOperations;
        if (write(fds[1], &kKillEndMark, 1) != 1
            || write(fds[1], &operations, sizeof operations) != ssize_t(sizeof operations))
            _exit(5);
        // Leaves without running exit handlers or flushing stdio buffers copied from the parent,
        // and keeps the child from going on into the remaining tests.
        _exit(0);
    }
    // While the parent held this end open, the read loop would never see the end of the pipe after
    // a killed child.
    close(fds[1]);
    KillOutcome outcome;
    char byte = 0;
    while (read(fds[0], &byte, 1) == 1) {
        if (byte == kKillEndMark) {
            if (read(fds[0], &outcome.operations, sizeof outcome.operations) != ssize_t(sizeof outcome.operations))
                outcome.operations = 0;
            break;
        }
        outcome.lastReported = byte;
    }
    close(fds[0]);
    int status = 0;
    // Waits only after reading, so a child that fills the pipe is not left blocked.
    waitpid(pid, &status, 0);
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(outcome.killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    return outcome;
}

}  // namespace

void armPowerCut(const std::string& path, int atSync, const std::string& image,
                 const std::function<bool(int64_t offset, int64_t length)>& kept)
{
    std::lock_guard<std::mutex> lock(g_cut.mutex);
    g_cut.armed = true;
    g_cut.taken = false;
    g_cut.path = path;
    g_cut.image = image;
    g_cut.syncsLeft = atSync;
    g_cut.kept = kept;
    g_cut.unsynced.clear();
    g_cut.syncedSize = -1;
}

// Disarms even if the chosen sync never came, in which case the result is false. The state belongs
// to one process, so a cut taken in a forked child must be asked for there.
bool takePowerCut()
{
    std::lock_guard<std::mutex> lock(g_cut.mutex);
    g_cut.armed = false;
    g_cut.unsynced.clear();
    return g_cut.taken;
}

KillOutcome runKilledAt(long killAt, const std::function<void(const std::function<void(int)>& report)>& work)
{
    return runInChild(killAt, 0, work);
}

// With failAt 3 and count 2, three operations pass, the fourth and fifth fail, and the sixth goes
// through. The count must be above 0, since 0 would kill the child instead.
KillOutcome runFailingAt(long failAt, long count,
                         const std::function<void(const std::function<void(int)>& report)>& work)
{
    return runInChild(failAt, count, work);
}

}  // namespace sfstest
