#include "sfsfile.h"

#include "sfscodec.h"
#include "sfscontext.h"
#include "sfscontextlock.h"
#include "sfsdecryptpool.h"
#include "sfsreadahead.h"
#include "sfsvfs.h"
#include "sfswritebehind.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

SfsFile* sfsFile(sqlite3_file* file) { return reinterpret_cast<SfsFile*>(file); }

int readRaw(sqlite3_file* file, unsigned char* buffer, int64_t offset)
{
    const int rc = file->pMethods->xRead(file, buffer, static_cast<int>(kSfsBlockSize), offset);
    // Blocks inside the logical size always exist on a sound file.
    return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_CORRUPT : rc;
}

// Where the next window's blocks go: the pool, or none when the reader
// reads them alone.
SfsWindowJobs* windowJobs(SfsFile* f)
{
    return f->poolChoice.nextPooled() ? SfsDecryptPool::instance() : nullptr;
}

// Block `index` read by itself from the file and decrypted.
int readAlone(SfsFile* f, int64_t index, unsigned char* scratch, unsigned char* block)
{
    const int64_t position = kSfsBlockSize * index;
    const int rc = readRaw(f->wrapped, scratch, position + kSfsBlockSize);
    return rc == SQLITE_OK ? sfsCryptBlock(f->context, position, scratch, block, false) : rc;
}

// Window `which` of the file, ready to be filled; null without memory. A
// window the pool still works in is left to it.
SfsReadAhead* emptyWindow(SfsFile* f, int which)
{
    SfsReadAhead*& window = f->readAhead[which];
    if (window && !window->reusable()) {
        window->release();
        window = nullptr;
    }
    if (!window)
        window = SfsReadAhead::create();
    return window;
}

// Longer than any window takes: the reader paused in it.
constexpr int64_t kSfsWindowTimeLimit = 10 * 1000 * 1000;

// The reader came to the first block of `window`: the window before it, when
// this one follows it, is timed.
void enterWindow(SfsFile* f, const SfsReadAhead* window)
{
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    const bool follows = f->windowEnteredAt != 0 && window->first() == f->windowEnd;
    if (follows && f->beforeKnown && f->beforePooled == f->windowPooled && window->pooled() == f->windowPooled
        && now - f->windowEnteredAt < kSfsWindowTimeLimit) {
        f->poolChoice.record(f->windowPooled, now - f->windowEnteredAt, f->windowBlocks);
    }
    f->beforeKnown = follows;
    f->beforePooled = f->windowPooled;
    f->windowEnteredAt = now;
    f->windowEnd = window->end();
    f->windowBlocks = static_cast<int>(window->end() - window->first());
    f->windowPooled = window->pooled();
}

// Reads the blocks after window `which` into the windows after it, for the
// pool to read and decrypt while the reader reads this one. A failed read
// leaves the window empty: the reader meets the failure when it gets there.
void readWindowsAfter(SfsFile* f, int which)
{
    SfsContext* context = f->context;
    int64_t next = f->readAhead[which]->end();
    for (int ahead = 1; ahead < SfsFile::kWindows; ++ahead) {
        const int64_t blocksLeft = context->databaseSize / kSfsBlockSize - next;
        if (blocksLeft <= 0)
            return;
        const int slot = (which + ahead) % SfsFile::kWindows;
        SfsReadAhead* window = f->readAhead[slot];
        if (!window || !window->holds(next, context->writeGeneration)) {
            window = emptyWindow(f, slot);
            if (!window
                || window->fill(f->wrapped, next, static_cast<int>(std::min<int64_t>(kSfsReadAheadBlocks, blocksLeft)),
                                context->writeGeneration, context, windowJobs(f), nullptr)
                       != SQLITE_OK)
                return;
        }
        next = window->end();
    }
}

// The block with the given index in the clear: from the blocks read ahead
// (decrypted there already when the pool came first), or read now; a read in
// sequence reads the following blocks with it. `tagSound` tells whether the
// block's tag was checked already and matched.
int clearBlock(SfsFile* f, int64_t index, unsigned char* scratch, unsigned char* block, bool* tagSound)
{
    SfsContext* context = f->context;
    const int64_t position = kSfsBlockSize * index;
    // A b-tree's pages lie among those of others: a read a little ahead of
    // the last one continues a scan as well.
    const bool sequential = index > f->lastBlockRead && index - f->lastBlockRead <= kSfsReadAheadBlocks;
    f->lastBlockRead = index;
    *tagSound = false;
    const unsigned char* raw = nullptr;
    for (int which = 0; which < SfsFile::kWindows; ++which) {
        SfsReadAhead* window = f->readAhead[which];
        if (!window)
            continue;
        const SfsReadAhead::Take taken = window->take(index, context->writeGeneration, block, &raw, tagSound);
        if (taken == SfsReadAhead::Absent)
            continue;
        // The scan went on into this window: the ones after it are read now.
        if (sequential && index == window->first()) {
            enterWindow(f, window);
            readWindowsAfter(f, which);
        }
        if (taken == SfsReadAhead::Clear)
            return SQLITE_OK;
        if (taken == SfsReadAhead::Missing)
            return readAlone(f, index, scratch, block);
        return sfsCryptBlock(context, position, raw, block, false);
    }
    const int64_t blocksLeft = context->databaseSize / kSfsBlockSize - index;
    if (sequential && blocksLeft > 1) {
        SfsReadAhead* window = emptyWindow(f, 0);
        if (window) {
            const int count = static_cast<int>(std::min<int64_t>(kSfsReadAheadBlocks, blocksLeft));
            const int rc = window->fill(f->wrapped, index, count, context->writeGeneration, context,
                                        windowJobs(f), &raw);
            if (rc != SQLITE_OK)
                return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_CORRUPT : rc;
            enterWindow(f, window);
            readWindowsAfter(f, 0);
            return sfsCryptBlock(context, position, raw, block, false);
        }
    }
    return readAlone(f, index, scratch, block);
}

int readDatabase(SfsFile* f, unsigned char* out, int amount, int64_t offset)
{
    SfsContext* context = f->context;
    SfsContextLock lock(context);
    if (offset < 0 || amount <= 0 || offset + amount > context->databaseSize) {
        std::memset(out, 0, static_cast<size_t>(std::max(amount, 0)));
        return SQLITE_IOERR_SHORT_READ;
    }
    const int64_t end = offset + amount;
    // Block 0 alone comes from the copy kept in the clear, already checked.
    if (end <= kSfsBlockSize && context->firstBlockKnown) {
        std::memcpy(out, context->firstBlock + offset, static_cast<size_t>(amount));
        return SQLITE_OK;
    }
    // Blocks held back may be among those read.
    const int flushed = sfsFlushWrites(context);
    if (flushed != SQLITE_OK)
        return flushed;
    unsigned char scratch[kSfsBlockSize];
    unsigned char blockBuffer[kSfsBlockSize];
    // A page read whole (what SQLite reads) is decrypted where it goes.
    const bool wholeBlock = amount == kSfsBlockSize && offset % kSfsBlockSize == 0;
    unsigned char* const block = wholeBlock ? out : blockBuffer;
    bool tagSound = false;
    for (int64_t position = offset / kSfsBlockSize * kSfsBlockSize; position < end;
         position += kSfsBlockSize) {
        const int rc = clearBlock(f, position / kSfsBlockSize, scratch, block, &tagSound);
        if (rc != SQLITE_OK)
            return rc;
        if (wholeBlock)
            break;
        // Copy only what this block holds of the requested range.
        const int64_t from = std::max(offset, position);
        const int64_t to = std::min(end, position + kSfsBlockSize);
        std::memcpy(out + (from - offset), block + (from - position), static_cast<size_t>(to - from));
    }
    if (context->checksums) {
        const bool ok = amount <= kSfsBlockSize
                            ? tagSound || sfsTagMatches(block, kSfsBlockSize - kSfsTagSize,
                                                        block + kSfsBlockSize - kSfsTagSize)
                            : sfsTagMatches(out, static_cast<size_t>(amount - kSfsTagSize),
                                            out + amount - kSfsTagSize);
        if (!ok)
            return SQLITE_CORRUPT;
    }
    // A read of block 0 by itself checked the tag of that block (or there
    // are no tags): the copy may stand in for the file from now on.
    if (end <= kSfsBlockSize) {
        std::memcpy(context->firstBlock, block, kSfsBlockSize);
        context->firstBlockKnown = true;
    }
    return SQLITE_OK;
}

int writeDatabase(SfsFile* f, const unsigned char* data, int amount, int64_t offset)
{
    SfsContext* context = f->context;
    SfsContextLock lock(context);
    // Only whole, aligned blocks can be encrypted; anything else would be
    // dropped or scrambled.
    if (amount < kSfsBlockSize || amount % kSfsBlockSize != 0 || offset < 0
        || offset % kSfsBlockSize != 0) {
        return SQLITE_IOERR_WRITE;
    }
    // The journal that guards these blocks reaches the file before they do,
    // and the trailer that claims it the disk.
    int flushed = sfsFlushJournalRun(context);
    if (flushed == SQLITE_OK)
        flushed = sfsLandJournalClaim(context);
    if (flushed != SQLITE_OK)
        return flushed;
    const int64_t limit = context->physicalSize - context->journalSize - kSfsTrailerSize;
    const int64_t reach = offset + amount + kSfsJournalGap;
    if (reach > limit) {
        const int rc = sfsGrow(context, std::max<int64_t>(amount, reach - limit));
        if (rc != SQLITE_OK)
            return rc;
    }
    const int blocks = amount / static_cast<int>(kSfsBlockSize);
    ++context->writeGeneration;
    unsigned char plain[kSfsBlockSize];
    for (int k = 0; k < blocks; ++k) {
        const int64_t position = offset + kSfsBlockSize * k;
        const unsigned char* source = data + kSfsBlockSize * k;
        // A page written by itself gets its tag where it is encrypted; the
        // tag of a longer write covers all of it, and block 0 is kept in the
        // clear with its tag.
        const bool tagLater = context->checksums && blocks == 1 && position != 0;
        if (context->checksums && k == blocks - 1 && !tagLater) {
            std::memcpy(plain, source, kSfsBlockSize);
            sfsPutTag(data, static_cast<size_t>(amount - kSfsTagSize), plain + kSfsBlockSize - kSfsTagSize);
            source = plain;
        }
        if (position == 0)
            context->firstBlockKnown = false;
        const int rc = sfsHoldBlock(context, f->wrapped, position, source, tagLater && k == blocks - 1);
        if (rc != SQLITE_OK)
            return rc;
        // Only a write of block 0 alone tags it by itself, as a read checks it.
        if (position == 0 && blocks == 1) {
            std::memcpy(context->firstBlock, source, kSfsBlockSize);
            context->firstBlockKnown = true;
        }
        context->databaseSize = std::max(context->databaseSize, position + kSfsBlockSize);
    }
    return SQLITE_OK;
}

// Reads journal unit q from the file into `clear`.
int readJournalUnit(SfsContext* context, int64_t unit, unsigned char* clear)
{
    unsigned char raw[kSfsBlockSize];
    const int64_t tweakOffset = sfsJournalTweakOffset(unit);
    int rc = tweakOffset < 0 ? SQLITE_IOERR_READ : readRaw(context->file, raw, sfsJournalUnitPosition(context, unit));
    if (rc == SQLITE_OK)
        rc = sfsCryptBlock(context, tweakOffset, raw, clear, false);
    return rc;
}

// Makes journal unit q a new run of its own in the buffer, read from the
// file when `load`, else zeroed; the old run is written first.
unsigned char* startJournalRun(SfsContext* context, int64_t unit, bool load, int* rc)
{
    *rc = sfsFlushJournal(context);
    if (*rc != SQLITE_OK)
        return nullptr;
    sfsDropJournalBuffer(context);
    if (load)
        *rc = readJournalUnit(context, unit, context->journalBuffer);
    else
        std::memset(context->journalBuffer, 0, kSfsBlockSize);
    if (*rc != SQLITE_OK)
        return nullptr;
    context->journalRunFirst = unit;
    context->journalRunCount = 1;
    return context->journalBuffer;
}

int readJournal(SfsFile* f, unsigned char* out, int amount, int64_t offset)
{
    SfsContext* context = f->context;
    SfsContextLock lock(context);
    if (offset < 0 || amount < 0 || offset + amount > context->journalSize) {
        std::memset(out, 0, static_cast<size_t>(std::max(amount, 0)));
        return SQLITE_IOERR_SHORT_READ;
    }
    while (amount > 0) {
        const int64_t unit = offset / kSfsBlockSize;
        const unsigned char* clear = sfsJournalUnitInBuffer(context, unit);
        if (!clear) {
            int rc = SQLITE_OK;
            clear = startJournalRun(context, unit, true, &rc);
            if (!clear)
                return rc;
        }
        const int64_t inUnit = offset % kSfsBlockSize;
        const int piece = static_cast<int>(std::min<int64_t>(amount, kSfsBlockSize - inUnit));
        std::memcpy(out, clear + inUnit, static_cast<size_t>(piece));
        out += piece;
        offset += piece;
        amount -= piece;
    }
    return SQLITE_OK;
}

int writeJournal(SfsFile* f, const unsigned char* data, int amount, int64_t offset)
{
    SfsContext* context = f->context;
    SfsContextLock lock(context);
    if (offset < 0 || amount < 0)
        return SQLITE_IOERR_WRITE;
    // Database blocks held back were written before this piece.
    const int flushed = sfsFlushWrites(context);
    if (flushed != SQLITE_OK)
        return flushed;
    const int whole = amount;
    while (amount > 0) {
        const int64_t unit = offset / kSfsBlockSize;
        const int64_t tweakOffset = sfsJournalTweakOffset(unit);
        if (tweakOffset < 0)
            return SQLITE_FULL;
        const int64_t position = sfsJournalUnitPosition(context, unit);
        const int64_t floor = context->databaseSize + kSfsJournalGap;
        if (position < floor) {
            const int rc = sfsGrow(context, std::max<int64_t>(whole, floor - position));
            if (rc != SQLITE_OK)
                return rc;
        }
        const int64_t inUnit = offset % kSfsBlockSize;
        const int piece = static_cast<int>(std::min<int64_t>(amount, kSfsBlockSize - inUnit));
        // A piece that leaves part of a unit the journal already covers must
        // keep that part's bytes.
        const bool keepsBytes = piece < kSfsBlockSize && context->journalSize > kSfsBlockSize * unit;
        unsigned char* clear = sfsJournalUnitInBuffer(context, unit);
        if (!clear && context->journalRunFirst >= 0 && unit == context->journalRunFirst + context->journalRunCount
            && context->journalRunCount < kSfsJournalRunUnits) {
            // The next unit extends the run.
            clear = context->journalBuffer + kSfsBlockSize * context->journalRunCount;
            if (keepsBytes) {
                const int rc = readJournalUnit(context, unit, clear);
                if (rc != SQLITE_OK)
                    return rc;
            } else if (piece < kSfsBlockSize) {
                std::memset(clear, 0, kSfsBlockSize);
            }
            ++context->journalRunCount;
        } else if (!clear) {
            int rc = SQLITE_OK;
            clear = startJournalRun(context, unit, keepsBytes, &rc);
            if (!clear)
                return rc;
        }
        std::memcpy(clear + inUnit, data, static_cast<size_t>(piece));
        if (context->journalDirtyFirst < 0) {
            context->journalDirtyFirst = unit;
            context->journalDirtyEnd = unit + 1;
        } else {
            context->journalDirtyFirst = std::min(context->journalDirtyFirst, unit);
            context->journalDirtyEnd = std::max(context->journalDirtyEnd, unit + 1);
        }
        context->journalSize = std::max(context->journalSize, kSfsBlockSize * (unit + 1));
        data += piece;
        offset += piece;
        amount -= piece;
    }
    return SQLITE_OK;
}

// The file holds no lock any more (or is about to).
void releaseLockCount(SfsFile* f)
{
    if (f->kind != SfsFile::MainDatabase || f->lockLevel == SQLITE_LOCK_NONE)
        return;
    SfsContextLock lock(f->context);
    --f->context->lockedFiles;
    f->lockLevel = SQLITE_LOCK_NONE;
}

int sfsClose(sqlite3_file* file)
{
    SfsFile* f = sfsFile(file);
    int rc = SQLITE_OK;
    if (f->kind == SfsFile::MainJournal && f->context)
        rc = sfsFlushJournal(f->context);
    if (f->kind == SfsFile::MainDatabase && f->context) {
        SfsContextLock lock(f->context);
        SfsWriteBehind* writeBehind = f->context->writeBehind;
        if (writeBehind && writeBehind->holdsFor(f->wrapped)) {
            rc = writeBehind->flush(f->context);
            // Its own file is going: the context's file reaches the same blocks.
            if (rc != SQLITE_OK) {
                writeBehind->redirect(f->wrapped, f->context->file);
                rc = writeBehind->flush(f->context);
            }
        }
    }
    releaseLockCount(f);
    // The pool reads the windows through the file: none of its reads may
    // outlast it.
    for (SfsReadAhead*& window : f->readAhead) {
        if (window) {
            window->cancel();
            window->release();
            window = nullptr;
        }
    }
    // The first failure is the close's: blocks that could not be written
    // are lost with it. SQLite ignores what xClose returns, so this reaches
    // only a caller of xClose itself; the connection's sync at each commit
    // and its unlock after each transaction have written and reported all
    // it held by then, and this write-out is a backstop.
    if (f->kind == SfsFile::MainDatabase && f->wrapped) {
        if (f->wrapped->pMethods) {
            const int closed = f->wrapped->pMethods->xClose(f->wrapped);
            rc = rc == SQLITE_OK ? closed : rc;
        }
        sqlite3_free(f->wrapped);
    }
    const int released = sfsReleaseContext(f->context);
    rc = rc == SQLITE_OK ? released : rc;
    f->wrapped = nullptr;
    f->context = nullptr;
    f->base.pMethods = nullptr;
    return rc;
}

int sfsRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset)
{
    SfsFile* f = sfsFile(file);
    auto* buffer = static_cast<unsigned char*>(out);
    return f->kind == SfsFile::MainDatabase ? readDatabase(f, buffer, amount, offset)
                                            : readJournal(f, buffer, amount, offset);
}

int sfsWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    SfsFile* f = sfsFile(file);
    const auto* buffer = static_cast<const unsigned char*>(data);
    return f->kind == SfsFile::MainDatabase ? writeDatabase(f, buffer, amount, offset)
                                            : writeJournal(f, buffer, amount, offset);
}

int sfsTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    SfsFile* f = sfsFile(file);
    SfsContext* context = f->context;
    SfsContextLock lock(context);
    const int flushed = sfsFlushWrites(context);
    if (flushed != SQLITE_OK)
        return flushed;
    if (f->kind == SfsFile::MainDatabase) {
        ++context->writeGeneration;
        context->databaseSize = std::min<int64_t>(context->databaseSize, std::max<int64_t>(size, 0));
    } else {
        const int64_t kept = std::min<int64_t>(context->journalSize, std::max<int64_t>(size, 0));
        // Buffered units that stay in the journal are written first.
        if (context->journalDirtyFirst >= 0 && kSfsBlockSize * context->journalDirtyFirst < kept) {
            const int rc = sfsFlushJournal(context);
            if (rc != SQLITE_OK)
                return rc;
        }
        context->journalSize = kept;
        sfsDropJournalBuffer(context);
        sfsForgetJournalUnits(context, (kept + kSfsBlockSize - 1) / kSfsBlockSize);
    }
    return sfsWriteSizes(context, SQLITE_SYNC_FULL);
}

int sfsSync(sqlite3_file* file, int flags)
{
    return sfsWriteSizes(sfsFile(file)->context, flags);
}

int sfsFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    SfsFile* f = sfsFile(file);
    SfsContextLock lock(f->context);
    *size = f->kind == SfsFile::MainDatabase ? f->context->databaseSize : f->context->journalSize;
    return SQLITE_OK;
}

// Another process's transaction may have grown the file while ours only
// read, and then rolled back: the journal of the one beginning here goes
// where the file now keeps it. Nobody else writes once it holds the lock.
int catchUpWithGrowth(SfsContext* context)
{
    SfsContextLock lock(context);
    sqlite3_int64 fileSize = 0;
    const int rc = context->file->pMethods->xFileSize(context->file, &fileSize);
    return rc != SQLITE_OK || fileSize == context->physicalSize ? rc : sfsCatchUpWithFile(context);
}

int sfsLock(sqlite3_file* file, int level)
{
    SfsFile* f = sfsFile(file);
    sqlite3_file* wrapped = f->wrapped;
    const int previous = f->lockLevel;
    const int rc = wrapped->pMethods->xLock(wrapped, level);
    if (rc != SQLITE_OK || f->kind != SfsFile::MainDatabase) {
        if (rc == SQLITE_OK)
            f->lockLevel = std::max(previous, level);
        return rc;
    }
    SfsContext* context = f->context;
    int caughtUp = SQLITE_OK;
    if (previous == SQLITE_LOCK_NONE) {
        // No file of ours held a lock, so another process may have written
        // since the context last looked.
        SfsContextLock lock(context);
        if (context->lockedFiles == 0)
            caughtUp = sfsCatchUpWithFile(context);
        if (caughtUp == SQLITE_OK)
            ++context->lockedFiles;
    } else if (previous == SQLITE_LOCK_SHARED && level >= SQLITE_LOCK_RESERVED) {
        caughtUp = catchUpWithGrowth(context);
    }
    if (caughtUp != SQLITE_OK) {
        wrapped->pMethods->xUnlock(wrapped, previous);
        return caughtUp;
    }
    f->lockLevel = std::max(previous, level);
    return SQLITE_OK;
}

int sfsUnlock(sqlite3_file* file, int level)
{
    // Another process may read once the lock is gone.
    SfsFile* f = sfsFile(file);
    SfsContext* context = f->context;
    {
        SfsContextLock lock(context);
        const int flushed = sfsFlushWrites(context);
        if (flushed != SQLITE_OK)
            return flushed;
    }
    // Counted off before the lock goes: a file of ours that locks after it
    // then looks at the file, whatever the order.
    if (level == SQLITE_LOCK_NONE)
        releaseLockCount(f);
    else
        f->lockLevel = std::min(f->lockLevel, level);
    sqlite3_file* wrapped = f->wrapped;
    return wrapped->pMethods->xUnlock(wrapped, level);
}

int sfsCheckReservedLock(sqlite3_file* file, int* result)
{
    sqlite3_file* wrapped = sfsFile(file)->wrapped;
    return wrapped->pMethods->xCheckReservedLock(wrapped, result);
}

// The value of "PRAGMA sfs_size=..." parsed as SQLite parses URI integers;
// -1 when it does not parse, -2 without memory.
int64_t parsePragmaInteger(const char* value)
{
    const char* parameters[] = {"v", value};
    sqlite3_filename name = sqlite3_create_filename("x", "", "", 1, parameters);
    if (!name)
        return -2;
    const int64_t result = sqlite3_uri_int64(name, "v", -1);
    sqlite3_free_filename(name);
    return result < 0 ? -1 : result;
}

int pragma(SfsContext* context, char** arguments)
{
    const char* name = arguments[1];
    const char* value = arguments[2];
    SfsContextLock lock(context);
    if (sqlite3_stricmp(name, "sfs_size") == 0) {
        if (value) {
            const int64_t target = parsePragmaInteger(value);
            if (target == -2)
                return SQLITE_NOMEM;
            if (target >= 0) {
                const int rc = sfsResize(context, target, true);
                if (rc != SQLITE_OK)
                    return rc;
            }
        }
        arguments[0] = sqlite3_mprintf("%lld", static_cast<long long>(context->physicalSize));
    } else if (sqlite3_stricmp(name, "sfs_stepsize") == 0) {
        arguments[0] = sqlite3_mprintf("%u", context->stepSize);
    } else if (sqlite3_stricmp(name, "sfs_dbsize") == 0) {
        arguments[0] = sqlite3_mprintf("%lld", static_cast<long long>(context->databaseSize));
    } else if (sqlite3_stricmp(name, "sfs_jrnlsize") == 0) {
        arguments[0] = sqlite3_mprintf("%lld", static_cast<long long>(context->journalSize));
    } else if (sqlite3_stricmp(name, "sfs_refcount") == 0) {
        arguments[0] = sqlite3_mprintf("%d", context->refCount);
    } else if (sqlite3_stricmp(name, "sfs_checksums") == 0) {
        arguments[0] = sqlite3_mprintf("%u", context->checksums ? 1u : 0u);
    } else {
        return SQLITE_NOTFOUND;
    }
    return arguments[0] ? SQLITE_OK : SQLITE_NOMEM;
}

int sfsFileControl(sqlite3_file* file, int op, void* argument)
{
    SfsContext* context = sfsFile(file)->context;
    if (op == SQLITE_FCNTL_PRAGMA)
        return pragma(context, static_cast<char**>(argument));
    if (op == SQLITE_FCNTL_SYNC) {
        SfsContextLock lock(context);
        return context->fcntlSync ? sfsWriteSizes(context, SQLITE_SYNC_FULL) : SQLITE_OK;
    }
    return SQLITE_OK;
}

int sfsSectorSize(sqlite3_file*) { return static_cast<int>(kSfsBlockSize); }

int sfsDeviceCharacteristics(sqlite3_file*) { return 0; }

}  // namespace

const sqlite3_io_methods kSfsFileMethods = {
    1,
    sfsClose,
    sfsRead,
    sfsWrite,
    sfsTruncate,
    sfsSync,
    sfsFileSize,
    sfsLock,
    sfsUnlock,
    sfsCheckReservedLock,
    sfsFileControl,
    sfsSectorSize,
    sfsDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
