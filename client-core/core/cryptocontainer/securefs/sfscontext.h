#pragma once

#include <openssl/evp.h>
#include <sqlite3.h>

#include <cstdint>

// Geometry of the physical file.
constexpr int64_t kSfsBlockSize = 4096;
constexpr int64_t kSfsKeyHeaderOffset = 16;
constexpr int64_t kSfsKeyHeaderSize = 193;
constexpr int64_t kSfsSizeRecordOffset = 209;
constexpr int64_t kSfsTrailerSize = 16;
constexpr int64_t kSfsJournalGap = 8192;
// The header area, one block and the trailer.
constexpr int64_t kSfsMinimumFileSize = 8208;
constexpr int64_t kSfsDefaultFileSize = 10485760;
constexpr int kSfsKeyMaterialSize = 80;
constexpr int kSfsTagSize = 16;
// Journal units kept in memory at most: 64 KiB, so that a run goes to the
// file in one write (the platform's file layer takes under 128 KiB at once).
constexpr int kSfsJournalRunUnits = 16;
// Database blocks read ahead at most, for the same reason.
constexpr int kSfsReadAheadBlocks = 16;
// Database blocks held back in one batch before it is encrypted and written
// (a full batch on the writer thread, while the next one fills).
constexpr int kSfsWriteBehindBlocks = 64;

class SfsWriteBehind;

// One open database file, shared by every connection and journal of it.
struct SfsContext
{
    char* name = nullptr;
    uint32_t stepSize = 0;
    bool checksums = false;
    bool fcntlSync = false;
    int64_t physicalSize = 0;
    int64_t databaseSize = 0;
    int64_t journalSize = 0;
    int refCount = 0;
    sqlite3_mutex* mutex = nullptr;
    // 0..63 XTS key, 64..71 mask of the size record, 72..79 mask of the trailer.
    unsigned char keyMaterial[kSfsKeyMaterialSize] = {};
    // Keyed digest of the password the context was opened with, so that a
    // later connection must present the same password to share it.
    unsigned char passwordCheck[32] = {};
    unsigned char passwordCheckSalt[16] = {};
    // Consecutive journal units [journalRunFirst, journalRunFirst +
    // journalRunCount) in the clear, in journalBuffer in unit order; those in
    // [journalDirtyFirst, journalDirtyEnd) hold bytes not yet written. SQLite
    // writes each journal record in pieces across units and rewrites the
    // header at the start before the commit: every unit is encrypted once
    // and the run goes to the file in one write when it is synced, full,
    // left, or before database blocks are written, not once per piece.
    unsigned char* journalBuffer = nullptr;
    // Where the run is encrypted, in file order (the highest unit first).
    unsigned char* journalRaw = nullptr;
    int64_t journalRunFirst = -1;
    int journalRunCount = 0;
    int64_t journalDirtyFirst = -1;
    int64_t journalDirtyEnd = -1;
    // Journal units [0, journalOwnUnits) hold this journal's own bytes in the
    // file, [0, journalSyncedUnits) of them synced; the units beyond still
    // hold an earlier journal's, valid under the same tweaks. A trailer that
    // claims units not synced yet waits (journalClaimPending) for the next
    // sync or the first database block, so that a power cut cannot leave it
    // claiming those.
    int64_t journalOwnUnits = 0;
    int64_t journalSyncedUnits = 0;
    bool journalClaimPending = false;
    bool landingClaim = false;
    // The physical size whose trailer the file holds as synced: a trailer at
    // another end must be on the disk before a size record points to it.
    int64_t syncedPhysicalSize = 0;
    // Database blocks SQLite wrote that have not reached the file yet;
    // null until the first is held back.
    SfsWriteBehind* writeBehind = nullptr;
    // The size record and trailer as last written, so that a sync with
    // nothing changed does not write them again; offset -1 when unknown.
    unsigned char writtenRecord[16] = {};
    bool writtenRecordKnown = false;
    unsigned char writtenTrailer[16] = {};
    int64_t writtenTrailerOffset = -1;
    // Block 0 in the clear, its tag checked: SQLite reads its change counter
    // at the start of every transaction. Every write of it goes through the
    // context, so the copy stays current.
    unsigned char* firstBlock = nullptr;
    bool firstBlockKnown = false;
    // Counts changes of database blocks, so that blocks a connection read
    // ahead are not used once any connection changed the file.
    uint64_t writeGeneration = 0;
    // Main-database files of the context that hold a lock: while one does, no
    // other process can have committed.
    int lockedFiles = 0;
    sqlite3_vfs* wrappedVfs = nullptr;
    sqlite3_file* file = nullptr;
    SfsContext* next = nullptr;
    SfsContext* prev = nullptr;
    const EVP_CIPHER* cipher = nullptr;
    const EVP_MD* digest = nullptr;
    // The digest as its provider implements it, fetched once: the looked-up
    // one is fetched anew by every digest initialisation.
    EVP_MD* fetchedDigest = nullptr;
    // Tweaks by offset value (a tweak depends on nothing else): the same
    // blocks and journal units come back in every transaction.
    struct TweakSlot
    {
        int64_t offsetValue;
        unsigned char tweak[16];
    };
    static constexpr int kTweakSlots = 1024;
    TweakSlot tweaks[kTweakSlots];
    // XTS keyed once for each direction; blocks only change the tweak.
    EVP_CIPHER_CTX* encryptContext = nullptr;
    EVP_CIPHER_CTX* decryptContext = nullptr;
    EVP_MD_CTX* digestContext = nullptr;
};

// Creates the context of `name` (the first `nameLength` characters are kept
// as its name): opens its own wrapped file and either creates a new file or
// loads an existing one. On failure nothing is left allocated.
int sfsCreateContext(sqlite3_vfs* wrappedVfs, const char* name, int nameLength, int flags,
                     int* outFlags, SfsContext** result);
// Frees the context; the result is that of writing out what it still held.
int sfsFreeContext(SfsContext* context);

// Whether `uriName` carries the password the context was opened with.
int sfsCheckPassword(SfsContext* context, const char* uriName);

int sfsWriteSizes(SfsContext* context, int syncFlags);
// Writes and syncs a trailer held back by sfsWriteSizes: before any database
// block may reach the file.
int sfsLandJournalClaim(SfsContext* context);
// The journal's units in the file are no longer its own (it is gone, moved,
// cut short or written by another process).
void sfsForgetJournalUnits(SfsContext* context, int64_t keptUnits = 0);
// Another process may have written the file since this context last looked:
// called when a connection takes the first lock while no other file of the
// context holds one (none of ours has then kept the others out since), and
// before a transaction's journal when the file's length changed. Compares the
// sizes on file, and the head of block 0 (which holds SQLite's change
// counter), with what the context holds; when they differ, takes the file's
// sizes and forgets what it kept of the file: block 0, the blocks read ahead,
// the journal's units and the sizes believed written. Writes nothing to the
// file.
int sfsCatchUpWithFile(SfsContext* context);
// Writes the database blocks held back and the buffered journal units (only
// one of the two holds anything at a time). Runs before anything that reads
// units from the disk, moves them, or writes the sizes, so that the file sees
// the same bytes in the same order as if every piece had been written at once.
int sfsFlushJournal(SfsContext* context);
// Writes the buffered journal units alone, before database blocks are held
// back behind them.
int sfsFlushJournalRun(SfsContext* context);
// Holds back database block `position` (SQLite's bytes; `needsTag` when its
// tag is still to be put in place), to be written through `file`. Blocks are
// held back only while the journal's run is on the file, and any other write
// sends them first.
int sfsHoldBlock(SfsContext* context, sqlite3_file* file, int64_t position, const unsigned char* clear,
                 bool needsTag);
// Encrypts and writes the database blocks held back. A failure keeps them:
// they are the only copy.
int sfsFlushWrites(SfsContext* context);
// Forgets the buffered units, written or not (the journal is gone or moved).
void sfsDropJournalBuffer(SfsContext* context);
// The buffered clear bytes of journal unit q, or null.
unsigned char* sfsJournalUnitInBuffer(SfsContext* context, int64_t unit);
// Forgets what the size record and trailer on file are believed to hold.
void sfsForgetWrittenSizes(SfsContext* context);
int sfsGrow(SfsContext* context, int64_t needed);
int sfsResize(SfsContext* context, int64_t target, bool shrink);
int sfsFillRandom(SfsContext* context, int64_t start, int64_t length);
int sfsApplyUriChanges(SfsContext* context, const char* uriName);

// En- or decrypts one 4096-byte block, or its first `length` bytes, with the
// tweak of `offsetValue`.
int sfsCryptBlock(SfsContext* context, int64_t offsetValue, const unsigned char* in,
                  unsigned char* out, bool encrypt, int length = static_cast<int>(kSfsBlockSize));

// Offset value of the tweak of journal unit q; -1 beyond what the tweak's
// 32-bit arithmetic covers.
int64_t sfsJournalTweakOffset(int64_t unit);

// Physical offset of journal unit q.
inline int64_t sfsJournalUnitPosition(const SfsContext* context, int64_t unit)
{
    return context->physicalSize - kSfsTrailerSize - kSfsBlockSize * (unit + 1);
}

// The progress record fills report to (see sfsRegister).
struct SfsProgress;
void sfsSetProgress(SfsProgress* progress);
void sfsClearProgress(const SfsProgress* progress);
