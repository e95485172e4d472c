/*
 * Presents an encrypted container file to SQLite as a VFS, with the database and its rollback
 * journal sharing that one file. sfsRegister fills in the record around the default VFS, and
 * SQLite then enters through sfsOpen, which maps a file name to a shared context. Contexts sit in
 * a list under the global mutex and are counted by open files; sfsReleaseContext frees one when
 * its count reaches zero. Deleting a journal or asking whether it exists is answered from the
 * context, while the path, library, random and time calls go to the wrapped VFS. Where both locks
 * are needed, the global mutex comes before the context's.
 */
#include "sfsvfs.h"

#include "securefs.h"
#include "sfscodec.h"
#include "sfscontext.h"
#include "sfsfile.h"
#include "sfsmemfile.h"

#include "../sqlite/sqlitesupport.h"

#include <cstring>
#include <mutex>

const char* const kSfsVfsName = "securefs";

namespace {

constexpr int kJournalSuffixLength = 8;
constexpr char kJournalSuffix[] = "-journal";

static_assert(sizeof(SfsMemFile) <= sizeof(SfsFile), "every layer file fits into szOsFile");

SfsVfs g_vfs;
// Separate from g_vfs.mutex, which does not exist until sfsRegister has allocated it under this
// one.
std::mutex g_registerMutex;

class GlobalLock
{
public:
    GlobalLock() { sqlite3_mutex_enter(g_vfs.mutex); }
    ~GlobalLock() { sqlite3_mutex_leave(g_vfs.mutex); }
    GlobalLock(const GlobalLock&) = delete;
    GlobalLock& operator=(const GlobalLock&) = delete;
};

// The comparison is strict, so a bare "-journal" is refused and the database name left after
// cutting the suffix is never empty.
bool isJournalName(const char* name, size_t length)
{
    return length > kJournalSuffixLength
           && std::memcmp(name + length - kJournalSuffixLength, kJournalSuffix, kJournalSuffixLength) == 0;
}

// Contexts are matched by their whole name, so that "x.bin.bak" never
// shares the context of "x.bin".
SfsContext* findContext(const char* name, size_t length)
{
    // The caller holds the global mutex, and the result is not counted: without a reference it is
    // good only until that mutex is released. `name` need not end at `length`, which lets callers
    // pass a journal name with its suffix cut off by length alone.
    for (SfsContext* context = g_vfs.contexts; context; context = context->next) {
        if (std::strlen(context->name) == length && std::memcmp(context->name, name, length) == 0)
            return context;
    }
    return nullptr;
}

void linkContext(SfsContext* context)
{
    context->prev = nullptr;
    context->next = g_vfs.contexts;
    if (g_vfs.contexts)
        g_vfs.contexts->prev = context;
    g_vfs.contexts = context;
}

void unlinkContext(SfsContext* context)
{
    // A context without a predecessor is the head, so the list itself has to move on.
    if (context->prev)
        context->prev->next = context->next;
    else
        g_vfs.contexts = context->next;
    if (context->next)
        context->next->prev = context->prev;
    context->next = context->prev = nullptr;
}

int sfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    // SQLite calls xClose even after a failed open if pMethods is set. Zeroed here and set only
    // once all else has succeeded, it stays null on every error return below.
    std::memset(file, 0, sizeof(SfsFile));
    if (!(flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL))) {
        sfsOpenMemFile(file);
        return SQLITE_OK;
    }
    if (!name)
        return SQLITE_CANTOPEN;
    const int kind = (flags & SQLITE_OPEN_MAIN_DB) ? SfsFile::MainDatabase : SfsFile::MainJournal;
    size_t length = std::strlen(name);
    if (kind == SfsFile::MainJournal) {
        if (!isJournalName(name, length))
            return SQLITE_CANTOPEN;
        // "x.bin-journal" has 13 characters; 5 remain, so the lookup compares "x.bin".
        length -= kJournalSuffixLength;
    }

    // Held to the end, so that lookup, creation and counting are one step: two connections cannot
    // both create a context for one file, and none is freed before it is counted.
    GlobalLock lock;
    SfsContext* context = findContext(name, length);
    bool created = false;
    int rc = SQLITE_OK;
    if (!context) {
        // The journal lives inside its database; without an open database
        // there is nowhere to put it.
        if (kind == SfsFile::MainJournal)
            return SQLITE_CANTOPEN;
        rc = sfsCreateContext(g_vfs.wrapped, name, static_cast<int>(length), flags, outFlags, &context);
        if (rc != SQLITE_OK)
            return rc;
        linkContext(context);
        created = true;
    } else if (kind == SfsFile::MainDatabase) {
        // A second connection must know the password as well.
        rc = sfsCheckPassword(context, name);
        if (rc != SQLITE_OK)
            return rc;
    }

    // A journal borrows the context's own file; each database connection opens a handle of its own
    // below.
    sqlite3_file* wrapped = context->file;
    if (kind == SfsFile::MainDatabase) {
        sqlite3_vfs* vfs = g_vfs.wrapped;
        wrapped = static_cast<sqlite3_file*>(sqlite3_malloc(vfs->szOsFile));
        if (!wrapped) {
            rc = SQLITE_NOMEM;
        } else {
            // The cleanup below tells by a null pMethods that there is nothing to close.
            std::memset(wrapped, 0, static_cast<size_t>(vfs->szOsFile));
            rc = vfs->xOpen(vfs, name, wrapped, flags, outFlags);
            if (rc == SQLITE_OK)
                rc = sfsApplyUriChanges(context, name);
        }
        if (rc != SQLITE_OK) {
            if (wrapped) {
                if (wrapped->pMethods)
                    wrapped->pMethods->xClose(wrapped);
                sqlite3_free(wrapped);
            }
            // A context nobody holds must not outlive the failed open: a later
            // open would find it already unlocked.
            if (created) {
                unlinkContext(context);
                sfsFreeContext(context);
            }
            return rc;
        }
    }

    SfsFile* f = reinterpret_cast<SfsFile*>(file);
    f->kind = kind;
    f->context = context;
    f->wrapped = wrapped;
    f->base.pMethods = &kSfsFileMethods;
    // Journals count too: a connection with its journal open holds two references.
    ++context->refCount;
    return SQLITE_OK;
}

// With a rollback journal, deleting it is what commits a transaction. Here no file is removed: the
// last 8 bytes of the container are overwritten. Other names are left alone and reported as
// deleted.
int sfsDelete(sqlite3_vfs*, const char* name, int)
{
    const size_t length = std::strlen(name);
    if (!isJournalName(name, length))
        return SQLITE_OK;
    GlobalLock lock;
    SfsContext* context = findContext(name, length - kJournalSuffixLength);
    if (!context)
        return SQLITE_OK;
    sqlite3_mutex_enter(context->mutex);
    // The database blocks written before the delete reach the file first.
    const int flushed = sfsFlushWrites(context);
    // Returning before the marker is written leaves the journal in place, so the transaction is
    // not committed over missing blocks.
    if (flushed != SQLITE_OK) {
        sqlite3_mutex_leave(context->mutex);
        return flushed;
    }
    // The marker alone now says that there is no journal.
    unsigned char marker[8];
    sfsPutBe64(marker, context->databaseSize, context->keyMaterial + 72);
    const int rc = context->file->pMethods->xWrite(context->file, marker, 8, context->physicalSize - 8);
    // The marker is the second half of a 16-byte trailer: with a physical size of 8208 the trailer
    // starts at 8192 and the marker at 8200. The remembered copy is patched only if it belongs to
    // that offset; otherwise, or after a failed write, it is dropped.
    if (rc == SQLITE_OK && context->writtenTrailerOffset == context->physicalSize - 16)
        std::memcpy(context->writtenTrailer + 8, marker, sizeof marker);
    else
        sfsForgetWrittenSizes(context);
    context->journalSize = 0;
    // Unwritten journal bytes of a deleted journal are of no use.
    sfsDropJournalBuffer(context);
    sfsForgetJournalUnits(context);
    sqlite3_mutex_leave(context->mutex);
    return rc;
}

// SQLite asks this to find a journal left to roll back. Without an open context the answer is no.
int sfsAccess(sqlite3_vfs*, const char* name, int flags, int* result)
{
    const size_t length = std::strlen(name);
    if (flags == SQLITE_ACCESS_EXISTS && isJournalName(name, length)) {
        GlobalLock lock;
        SfsContext* context = findContext(name, length - kJournalSuffixLength);
        *result = 0;
        if (context) {
            sqlite3_mutex_enter(context->mutex);
            *result = context->journalSize > 0 ? 1 : 0;
            sqlite3_mutex_leave(context->mutex);
        }
        return SQLITE_OK;
    }
    return g_vfs.wrapped->xAccess(g_vfs.wrapped, name, flags, result);
}

int sfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return g_vfs.wrapped->xFullPathname(g_vfs.wrapped, name, size, out);
}

void* sfsDlOpen(sqlite3_vfs*, const char* name)
{
    return g_vfs.wrapped->xDlOpen(g_vfs.wrapped, name);
}

void sfsDlError(sqlite3_vfs*, int size, char* out)
{
    g_vfs.wrapped->xDlError(g_vfs.wrapped, size, out);
}

void (*sfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return g_vfs.wrapped->xDlSym(g_vfs.wrapped, handle, symbol);
}

void sfsDlClose(sqlite3_vfs*, void* handle)
{
    g_vfs.wrapped->xDlClose(g_vfs.wrapped, handle);
}

int sfsRandomness(sqlite3_vfs*, int size, char* out)
{
    return g_vfs.wrapped->xRandomness(g_vfs.wrapped, size, out);
}

int sfsSleep(sqlite3_vfs*, int microseconds)
{
    return g_vfs.wrapped->xSleep(g_vfs.wrapped, microseconds);
}

int sfsCurrentTime(sqlite3_vfs*, double* now)
{
    return g_vfs.wrapped->xCurrentTime(g_vfs.wrapped, now);
}

}  // namespace

int sfsReleaseContext(SfsContext* context)
{
    if (!context)
        return SQLITE_OK;
    // Kept while the context is freed, so an open of the same name cannot create a second context
    // before the first has written out its data.
    GlobalLock lock;
    if (--context->refCount != 0)
        return SQLITE_OK;
    unlinkContext(context);
    return sfsFreeContext(context);
}

int sfsRegister(SfsProgress* progress)
{
    // Before anything here starts the library.
    zorvek::sqlite::configureLibraryOnce();
    // Done ahead of the check below, so a repeated call still replaces the progress.
    sfsSetProgress(progress);
    std::lock_guard<std::mutex> lock(g_registerMutex);
    if (sqlite3_vfs_find(kSfsVfsName))
        return SQLITE_OK;
    int rc = sqlite3_initialize();
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_vfs* wrapped = sqlite3_vfs_find(nullptr);
    if (!wrapped)
        return SQLITE_ERROR;
    // Kept from an earlier call that failed after this point.
    if (!g_vfs.mutex)
        g_vfs.mutex = sqlite3_mutex_alloc(SQLITE_MUTEX_RECURSIVE);
    if (!g_vfs.mutex)
        return SQLITE_NOMEM;
    g_vfs.wrapped = wrapped;
    sqlite3_vfs& vfs = g_vfs.base;
    // Version 1 tells SQLite that the record ends at xGetLastError.
    vfs.iVersion = 1;
    vfs.szOsFile = static_cast<int>(sizeof(SfsFile));
    vfs.mxPathname = wrapped->mxPathname;
    vfs.zName = kSfsVfsName;
    vfs.xOpen = sfsOpen;
    vfs.xDelete = sfsDelete;
    vfs.xAccess = sfsAccess;
    vfs.xFullPathname = sfsFullPathname;
    vfs.xDlOpen = sfsDlOpen;
    vfs.xDlError = sfsDlError;
    vfs.xDlSym = sfsDlSym;
    vfs.xDlClose = sfsDlClose;
    vfs.xRandomness = sfsRandomness;
    vfs.xSleep = sfsSleep;
    vfs.xCurrentTime = sfsCurrentTime;
    vfs.xGetLastError = nullptr;
    // Zero keeps the default VFS as it is: a connection gets this layer only by naming it.
    return sqlite3_vfs_register(&vfs, 0);
}

void sfsWithdrawProgress(const SfsProgress* progress)
{
    sfsClearProgress(progress);
}
