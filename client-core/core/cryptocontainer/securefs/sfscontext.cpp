#include "sfscontext.h"
#include "sfscontextlock.h"

#include "sfscodec.h"
#include "sfskeyheader.h"
#include "sfsprogress.h"
#include "sfswritebehind.h"

#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

constexpr int64_t kFillChunk = 8192;
constexpr int64_t kLockWindowStart = 1073741824;
constexpr int64_t kLockWindowEnd = kLockWindowStart + 512;

// Held for the whole of a fill, so a record is never withdrawn while a fill
// may still call it.
std::recursive_mutex g_progressMutex;
SfsProgress* g_progress = nullptr;

const unsigned char* sizeMask(const SfsContext* context) { return context->keyMaterial + 64; }
const unsigned char* trailerMask(const SfsContext* context) { return context->keyMaterial + 72; }

int64_t journalExtent(const SfsContext* context)
{
    return (context->journalSize + kSfsBlockSize - 1) / kSfsBlockSize * kSfsBlockSize;
}

int64_t roundUpToStep(int64_t value, uint32_t step)
{
    const uint64_t v = static_cast<uint64_t>(value);
    const uint64_t remainder = v % step;
    return static_cast<int64_t>(remainder ? v + (step - remainder) : v);
}

int64_t markerFor(int64_t databaseSize, int64_t journalSize)
{
    return journalSize > 0 && databaseSize > 0 ? -databaseSize : databaseSize;
}

// Reads fully; a short read of bookkeeping means the file is damaged.
int readExact(sqlite3_file* file, void* buffer, int length, int64_t offset)
{
    const int rc = file->pMethods->xRead(file, buffer, length, offset);
    return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_CORRUPT : rc;
}

int writeFile(sqlite3_file* file, const void* buffer, int length, int64_t offset)
{
    return file->pMethods->xWrite(file, buffer, length, offset);
}

// Decodes the trailer against a database size: the journal size it implies,
// or -1 when the trailer does not belong to that size.
int64_t journalFromTrailer(const SfsContext* context, const unsigned char trailer[16],
                           int64_t databaseSize)
{
    const int64_t journal = sfsGetBe64(trailer, trailerMask(context));
    const int64_t marker = sfsGetBe64(trailer + 8, trailerMask(context));
    if (marker == databaseSize)
        return 0;
    // A size read from a damaged file may have no negative counterpart.
    if (databaseSize != INT64_MIN && marker == -databaseSize)
        return journal;
    return -1;
}

bool sizesPlausible(int64_t physical, int64_t database, int64_t journal)
{
    return database >= 0 && journal >= 0 && physical >= kSfsMinimumFileSize
           && database <= physical && journal <= physical
           && kSfsBlockSize + database + journal + kSfsTrailerSize <= physical;
}

void computePasswordCheck(const unsigned char salt[16], const char* password, size_t length,
                          unsigned char out[32])
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned int written = 0;
    if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1
        || EVP_DigestUpdate(context, salt, 16) != 1
        || EVP_DigestUpdate(context, password, length) != 1
        || EVP_DigestFinal_ex(context, out, &written) != 1) {
        // An unusable check matches no password.
        std::memset(out, 0, 32);
        RAND_bytes(out, 32);
    }
    EVP_MD_CTX_free(context);
}

SfsArgonCosts readCosts(const char* uriName, const char* t, const char* m, const char* p)
{
    SfsArgonCosts costs;
    costs.timeCost = sqlite3_uri_int64(uriName, t, 3);
    costs.memoryCost = sqlite3_uri_int64(uriName, m, 4096);
    costs.parallelism = sqlite3_uri_int64(uriName, p, 1);
    return costs;
}

bool keyBlockCiphers(SfsContext* context)
{
    return EVP_CipherInit_ex(context->encryptContext, nullptr, nullptr, context->keyMaterial,
                             nullptr, 1)
               == 1
           && EVP_CipherInit_ex(context->decryptContext, nullptr, nullptr, context->keyMaterial,
                                nullptr, 0)
                  == 1;
}

// Copies journal units, in the given order, to end at `newEnd` - 16.
int moveJournal(SfsContext* context, int64_t newEnd, bool highestFirst)
{
    const int flushed = sfsFlushJournal(context);
    if (flushed != SQLITE_OK)
        return flushed;
    const int64_t units = journalExtent(context) / kSfsBlockSize;
    unsigned char buffer[kSfsBlockSize];
    for (int64_t i = 0; i < units; ++i) {
        const int64_t unit = highestFirst ? i : units - 1 - i;
        const int64_t from = sfsJournalUnitPosition(context, unit);
        const int64_t to = newEnd - kSfsTrailerSize - kSfsBlockSize * (unit + 1);
        int rc = readExact(context->file, buffer, kSfsBlockSize, from);
        if (rc == SQLITE_OK)
            rc = writeFile(context->file, buffer, kSfsBlockSize, to);
        if (rc != SQLITE_OK)
            return rc;
    }
    // The copies at the new place are not synced yet.
    sfsForgetJournalUnits(context);
    context->journalOwnUnits = units;
    sfsDropJournalBuffer(context);
    return SQLITE_OK;
}

// The sizes a file of `fileSize` bytes holds, from its size record and its
// last 16 bytes, as an open takes them.
struct FileSizes
{
    int64_t physical = 0;
    int64_t database = 0;
    int64_t journal = 0;
    // What an open writes to make the records agree: a growth that did not
    // finish is cut off, a size record older than the trailer written again.
    enum Repair { None, Truncate, WriteRecord } repair = None;
};

int sizesOnFile(const SfsContext* context, int64_t fileSize, const unsigned char record[16],
                const unsigned char trailer[16], FileSizes* sizes)
{
    if (fileSize < kSfsMinimumFileSize)
        return SQLITE_CORRUPT;
    int64_t database = sfsGetBe64(record, sizeMask(context));
    int64_t journal = journalFromTrailer(context, trailer, database);
    if (journal >= 0) {
        if (!sizesPlausible(fileSize, database, journal))
            return SQLITE_CORRUPT;
        *sizes = {fileSize, database, journal, FileSizes::None};
        return SQLITE_OK;
    }

    // Sizes read from a damaged file may be anything: their sum too.
    int64_t committed = 0;
    if (__builtin_add_overflow(database, sfsGetBe64(record + 8, sizeMask(context)), &committed)
        || committed < kSfsTrailerSize)
        return SQLITE_CORRUPT;
    if (committed != fileSize) {
        // A growth that did not finish: the file ends at the committed size.
        unsigned char committedTrailer[16];
        const int rc = readExact(context->file, committedTrailer, 16, committed - kSfsTrailerSize);
        if (rc != SQLITE_OK)
            return rc;
        journal = journalFromTrailer(context, committedTrailer, database);
        if (journal < 0 || !sizesPlausible(committed, database, journal))
            return SQLITE_CORRUPT;
        *sizes = {committed, database, journal, FileSizes::Truncate};
        return SQLITE_OK;
    }

    // The trailer is written before the size record, so a process stopped
    // between the two leaves the trailer as the newer, authoritative state.
    const int64_t marker = sfsGetBe64(trailer + 8, trailerMask(context));
    if (marker == INT64_MIN)
        return SQLITE_CORRUPT;
    database = marker < 0 ? -marker : marker;
    journal = marker < 0 ? sfsGetBe64(trailer, trailerMask(context)) : 0;
    if (!sizesPlausible(fileSize, database, journal) || database % kSfsBlockSize != 0)
        return SQLITE_CORRUPT;
    *sizes = {fileSize, database, journal, FileSizes::WriteRecord};
    return SQLITE_OK;
}

int openExisting(SfsContext* context, const char* password, int passwordLength,
                 const SfsArgonCosts& costs, int64_t fileSize)
{
    context->physicalSize = fileSize;
    if (fileSize < kSfsMinimumFileSize)
        return SQLITE_CORRUPT;
    int rc = sfsReadKeyHeader(context->file, password, passwordLength, costs, context->keyMaterial);
    if (rc != SQLITE_OK)
        return rc;

    unsigned char record[16];
    unsigned char trailer[16];
    FileSizes sizes;
    if ((rc = readExact(context->file, record, 16, kSfsSizeRecordOffset)) != SQLITE_OK
        || (rc = readExact(context->file, trailer, 16, fileSize - kSfsTrailerSize)) != SQLITE_OK
        || (rc = sizesOnFile(context, fileSize, record, trailer, &sizes)) != SQLITE_OK) {
        return rc;
    }
    if (sizes.repair == FileSizes::Truncate
        && (rc = context->file->pMethods->xTruncate(context->file, sizes.physical)) != SQLITE_OK)
        return rc;
    context->physicalSize = sizes.physical;
    context->syncedPhysicalSize = sizes.physical;
    context->databaseSize = sizes.database;
    context->journalSize = sizes.journal;
    // Bring the size record up to date where the file is writable.
    if (sizes.repair == FileSizes::WriteRecord)
        sfsWriteSizes(context, SQLITE_SYNC_FULL);
    return SQLITE_OK;
}

int createNew(SfsContext* context, const char* uriName, const char* password, int passwordLength,
              const SfsArgonCosts& costs)
{
    int64_t size = sqlite3_uri_int64(uriName, "sfs_size", kSfsDefaultFileSize);
    if (size <= 0)
        return SQLITE_FULL;
    size = std::max(size, kSfsMinimumFileSize);
    int rc = sfsFillRandom(context, 0, size);
    if (rc != SQLITE_OK)
        return rc;
    if (RAND_bytes(context->keyMaterial, kSfsKeyMaterialSize) != 1)
        return SQLITE_IOERR;
    if ((rc = sfsWriteKeyHeader(context->file, password, passwordLength, costs,
                                context->keyMaterial))
        != SQLITE_OK) {
        return rc;
    }
    context->physicalSize = size;
    context->syncedPhysicalSize = size;
    context->databaseSize = 0;
    context->journalSize = 0;
    return sfsWriteSizes(context, SQLITE_SYNC_FULL);
}

}  // namespace

int64_t sfsJournalTweakOffset(int64_t unit)
{
    const int64_t value = kSfsBlockSize * (unit + 1);
    return unit < 0 || value > INT32_MAX ? -1 : value;
}

void sfsSetProgress(SfsProgress* progress)
{
    std::lock_guard<std::recursive_mutex> lock(g_progressMutex);
    g_progress = progress;
}

void sfsClearProgress(const SfsProgress* progress)
{
    std::lock_guard<std::recursive_mutex> lock(g_progressMutex);
    if (g_progress == progress)
        g_progress = nullptr;
}

int sfsCreateContext(sqlite3_vfs* wrappedVfs, const char* name, int nameLength, int flags,
                     int* outFlags, SfsContext** result)
{
    *result = nullptr;
    auto* context = static_cast<SfsContext*>(sqlite3_malloc(sizeof(SfsContext)));
    if (!context)
        return SQLITE_NOMEM;
    new (context) SfsContext();
    context->wrappedVfs = wrappedVfs;
    context->name = static_cast<char*>(sqlite3_malloc(nameLength + 1));
    context->mutex = sqlite3_mutex_alloc(SQLITE_MUTEX_RECURSIVE);
    context->journalBuffer = static_cast<unsigned char*>(sqlite3_malloc(kSfsBlockSize * kSfsJournalRunUnits));
    // Room for the trailer behind the run.
    context->journalRaw =
        static_cast<unsigned char*>(sqlite3_malloc(kSfsBlockSize * kSfsJournalRunUnits + kSfsTrailerSize));
    context->firstBlock = static_cast<unsigned char*>(sqlite3_malloc(kSfsBlockSize));
    if (!context->name || !context->mutex || !context->journalBuffer || !context->journalRaw
        || !context->firstBlock) {
        sfsFreeContext(context);
        return SQLITE_NOMEM;
    }
    std::memcpy(context->name, name, static_cast<size_t>(nameLength));
    context->name[nameLength] = 0;

    context->cipher = EVP_get_cipherbyname(OBJ_nid2sn(NID_aes_256_xts));
    context->digest = EVP_get_digestbyname(OBJ_nid2sn(NID_sha256));
    if (context->digest)
        context->fetchedDigest = EVP_MD_fetch(nullptr, OBJ_nid2sn(NID_sha256), nullptr);
    for (SfsContext::TweakSlot& slot : context->tweaks)
        slot.offsetValue = -1;
    context->encryptContext = EVP_CIPHER_CTX_new();
    context->decryptContext = EVP_CIPHER_CTX_new();
    context->digestContext = EVP_MD_CTX_new();
    if (!context->cipher || !context->digest || !context->encryptContext
        || !context->decryptContext || !context->digestContext
        || EVP_CipherInit_ex(context->encryptContext, context->cipher, nullptr, nullptr, nullptr, 1) != 1
        || EVP_CipherInit_ex(context->decryptContext, context->cipher, nullptr, nullptr, nullptr, 0) != 1
        || EVP_DigestInit_ex(context->digestContext, context->digest, nullptr) != 1) {
        sfsFreeContext(context);
        return SQLITE_ERROR;
    }

    context->file = static_cast<sqlite3_file*>(sqlite3_malloc(wrappedVfs->szOsFile));
    if (!context->file) {
        sfsFreeContext(context);
        return SQLITE_NOMEM;
    }
    std::memset(context->file, 0, static_cast<size_t>(wrappedVfs->szOsFile));
    int rc = wrappedVfs->xOpen(wrappedVfs, name, context->file, flags, outFlags);
    if (rc != SQLITE_OK) {
        sfsFreeContext(context);
        return rc;
    }

    const char* password = sqlite3_uri_parameter(name, "sfs_pass");
    if (!password || !*password) {
        sfsFreeContext(context);
        return SQLITE_MISUSE;
    }
    const int passwordLength = static_cast<int>(std::strlen(password));
    const SfsArgonCosts costs = readCosts(name, "sfs_2t", "sfs_2m", "sfs_2p");
    context->stepSize = static_cast<uint32_t>(sqlite3_uri_int64(name, "sfs_stepsize", 0));
    context->checksums = sqlite3_uri_boolean(name, "sfs_checksums", 0) != 0;
    context->fcntlSync = sqlite3_uri_boolean(name, "sfs_fcntlsync", 0) != 0;

    sqlite3_int64 fileSize = 0;
    rc = context->file->pMethods->xFileSize(context->file, &fileSize);
    if (rc == SQLITE_OK) {
        rc = fileSize != 0 ? openExisting(context, password, passwordLength, costs, fileSize)
                           : createNew(context, name, password, passwordLength, costs);
    }
    if (rc == SQLITE_OK && !keyBlockCiphers(context))
        rc = SQLITE_ERROR;
    if (rc == SQLITE_OK) {
        RAND_bytes(context->passwordCheckSalt, sizeof context->passwordCheckSalt);
        computePasswordCheck(context->passwordCheckSalt, password, std::strlen(password),
                             context->passwordCheck);
    }
    if (rc != SQLITE_OK) {
        sfsFreeContext(context);
        return rc;
    }
    *result = context;
    return SQLITE_OK;
}

int sfsFreeContext(SfsContext* context)
{
    if (!context)
        return SQLITE_OK;
    int rc = SQLITE_OK;
    if (context->file) {
        // The last connection is gone; what it journaled still belongs on disk.
        if (context->file->pMethods
            && (context->journalDirtyFirst >= 0 || (context->writeBehind && !context->writeBehind->empty())))
            rc = sfsFlushJournal(context);
        // A backstop: the sync at each commit and the unlock after each
        // transaction have written, and reported, all that was held. A
        // failure here goes to SQLite's error log, which reaches nothing
        // unless the application installs one (SQLITE_CONFIG_LOG; this one
        // does not), and to the closing file's xClose, which SQLite ignores.
        if (rc != SQLITE_OK)
            sqlite3_log(rc, "securefs: blocks of %s could not be written at its close", context->name);
        if (context->file->pMethods)
            context->file->pMethods->xClose(context->file);
        sqlite3_free(context->file);
    }
    EVP_CIPHER_CTX_free(context->encryptContext);
    EVP_CIPHER_CTX_free(context->decryptContext);
    EVP_MD_CTX_free(context->digestContext);
    EVP_MD_free(context->fetchedDigest);
    if (context->mutex)
        sqlite3_mutex_free(context->mutex);
    // Journal units hold former page contents; the first block is a page.
    if (context->journalBuffer) {
        OPENSSL_cleanse(context->journalBuffer, kSfsBlockSize * kSfsJournalRunUnits);
        sqlite3_free(context->journalBuffer);
    }
    if (context->journalRaw)
        sqlite3_free(context->journalRaw);
    if (context->writeBehind)
        context->writeBehind->destroy();
    if (context->firstBlock) {
        OPENSSL_cleanse(context->firstBlock, kSfsBlockSize);
        sqlite3_free(context->firstBlock);
    }
    sqlite3_free(context->name);
    OPENSSL_cleanse(context, sizeof(SfsContext));
    context->~SfsContext();
    sqlite3_free(context);
    return rc;
}

int sfsCheckPassword(SfsContext* context, const char* uriName)
{
    const char* password = sqlite3_uri_parameter(uriName, "sfs_pass");
    if (!password || !*password)
        return SQLITE_MISUSE;
    unsigned char check[32];
    computePasswordCheck(context->passwordCheckSalt, password, std::strlen(password), check);
    return CRYPTO_memcmp(check, context->passwordCheck, sizeof check) == 0 ? SQLITE_OK
                                                                           : SQLITE_CORRUPT;
}

int sfsCryptBlock(SfsContext* context, int64_t offsetValue, const unsigned char* in,
                  unsigned char* out, bool encrypt, int length)
{
    SfsContext::TweakSlot& slot =
        context->tweaks[static_cast<uint64_t>(offsetValue / kSfsBlockSize) % SfsContext::kTweakSlots];
    if (slot.offsetValue != offsetValue || offsetValue < 0) {
        const EVP_MD* digest = context->fetchedDigest ? context->fetchedDigest : context->digest;
        if (!sfsBlockTweak(context->digestContext, digest, offsetValue, slot.tweak)) {
            slot.offsetValue = -1;
            return SQLITE_ERROR;
        }
        slot.offsetValue = offsetValue;
    }
    EVP_CIPHER_CTX* cipher = encrypt ? context->encryptContext : context->decryptContext;
    return sfsXtsBlock(cipher, slot.tweak, in, out, length) ? SQLITE_OK : SQLITE_ERROR;
}

int sfsFlushJournal(SfsContext* context)
{
    SfsContextLock lock(context);
    const int rc = sfsFlushWrites(context);
    return rc == SQLITE_OK ? sfsFlushJournalRun(context) : rc;
}

int sfsHoldBlock(SfsContext* context, sqlite3_file* file, int64_t position, const unsigned char* clear,
                 bool needsTag)
{
    SfsContextLock lock(context);
    if (!context->writeBehind) {
        context->writeBehind = SfsWriteBehind::create();
        if (!context->writeBehind)
            return SQLITE_NOMEM;
    }
    return context->writeBehind->hold(context, file, position, clear, needsTag);
}

int sfsFlushWrites(SfsContext* context)
{
    SfsContextLock lock(context);
    return context->writeBehind ? context->writeBehind->flush(context) : SQLITE_OK;
}

int sfsFlushJournalRun(SfsContext* context)
{
    SfsContextLock lock(context);
    if (context->journalDirtyFirst < 0)
        return SQLITE_OK;
    const int64_t first = context->journalDirtyFirst;
    const int64_t end = context->journalDirtyEnd;
    // Unit q lies below unit q - 1 in the file: the run is written from its
    // highest unit down, in one piece.
    for (int64_t unit = first; unit < end; ++unit) {
        const int rc = sfsCryptBlock(context, sfsJournalTweakOffset(unit),
                                     context->journalBuffer + kSfsBlockSize * (unit - context->journalRunFirst),
                                     context->journalRaw + kSfsBlockSize * (end - 1 - unit), true);
        if (rc != SQLITE_OK)
            return rc;
    }
    const int64_t length = kSfsBlockSize * (end - first);
    const int rc = writeFile(context->file, context->journalRaw, static_cast<int>(length),
                             sfsJournalUnitPosition(context, end - 1));
    // A failed write keeps the bytes buffered: they are the only copy.
    if (rc == SQLITE_OK) {
        context->journalDirtyFirst = context->journalDirtyEnd = -1;
        if (first <= context->journalOwnUnits)
            context->journalOwnUnits = std::max(context->journalOwnUnits, end);
    }
    return rc;
}

void sfsDropJournalBuffer(SfsContext* context)
{
    SfsContextLock lock(context);
    context->journalRunFirst = -1;
    context->journalRunCount = 0;
    context->journalDirtyFirst = context->journalDirtyEnd = -1;
}

unsigned char* sfsJournalUnitInBuffer(SfsContext* context, int64_t unit)
{
    if (context->journalRunFirst < 0 || unit < context->journalRunFirst
        || unit >= context->journalRunFirst + context->journalRunCount)
        return nullptr;
    return context->journalBuffer + kSfsBlockSize * (unit - context->journalRunFirst);
}

void sfsForgetWrittenSizes(SfsContext* context)
{
    context->writtenRecordKnown = false;
    context->writtenTrailerOffset = -1;
}

int sfsWriteSizes(SfsContext* context, int syncFlags)
{
    SfsContextLock lock(context);
    // The blocks held back change none of the sizes written here.
    unsigned char trailer[16];
    sfsPutBe64(trailer, context->journalSize, trailerMask(context));
    sfsPutBe64(trailer + 8, markerFor(context->databaseSize, context->journalSize),
               trailerMask(context));
    unsigned char record[16];
    sfsPutBe64(record, context->databaseSize, sizeMask(context));
    sfsPutBe64(record + 8, context->physicalSize - context->databaseSize, sizeMask(context));
    // The trailer first: it is what an open trusts when the two disagree.
    // What the file already holds is not written again; the sync still is.
    const int64_t trailerOffset = context->physicalSize - kSfsTrailerSize;
    const bool trailerChanged = context->writtenTrailerOffset != trailerOffset
                                || std::memcmp(context->writtenTrailer, trailer, sizeof trailer) != 0;
    if (trailerChanged)
        context->writtenTrailerOffset = -1;
    // The blocks held back and the journal's units.
    int rc = sfsFlushJournal(context);
    if (rc != SQLITE_OK)
        return rc;
    // The journal units a changed trailer claims reach the disk before it: a
    // power cut may leave any part of one sync's writes, and where the new
    // units go the file still holds the last journal's, valid under the same
    // tweaks, which SQLite would play back under the new size. While nothing
    // but the journal changed, the trailer waits for the next sync (SQLite's
    // second journal sync, or the first database block); else the units are
    // synced first.
    const bool recordChanged =
        !context->writtenRecordKnown || std::memcmp(context->writtenRecord, record, sizeof record) != 0;
    const int64_t claimedUnits = (context->journalSize + kSfsBlockSize - 1) / kSfsBlockSize;
    const bool claimUnsynced =
        trailerChanged && context->journalSize > 0 && claimedUnits > context->journalSyncedUnits;
    const bool holdClaim = claimUnsynced && !recordChanged && !context->landingClaim;
    if (claimUnsynced && !holdClaim) {
        rc = context->file->pMethods->xSync(context->file, syncFlags & ~SQLITE_SYNC_DATAONLY);
        if (rc != SQLITE_OK)
            return rc;
        context->journalSyncedUnits = context->journalOwnUnits;
    }
    context->journalClaimPending = holdClaim;
    if (trailerChanged && !holdClaim) {
        rc = writeFile(context->file, trailer, 16, trailerOffset);
        if (rc == SQLITE_OK) {
            std::memcpy(context->writtenTrailer, trailer, sizeof trailer);
            context->writtenTrailerOffset = trailerOffset;
        }
    }
    // A record that points to a new end comes after the trailer there: a
    // power cut may leave either write without the other.
    if (rc == SQLITE_OK && recordChanged && context->physicalSize != context->syncedPhysicalSize)
        rc = context->file->pMethods->xSync(context->file, syncFlags & ~SQLITE_SYNC_DATAONLY);
    if (rc == SQLITE_OK && recordChanged) {
        context->writtenRecordKnown = false;
        rc = writeFile(context->file, record, 16, kSfsSizeRecordOffset);
        if (rc == SQLITE_OK) {
            std::memcpy(context->writtenRecord, record, sizeof record);
            context->writtenRecordKnown = true;
        }
    }
    if (rc == SQLITE_OK)
        rc = context->file->pMethods->xSync(context->file, syncFlags & ~SQLITE_SYNC_DATAONLY);
    if (rc == SQLITE_OK) {
        context->journalSyncedUnits = context->journalOwnUnits;
        context->syncedPhysicalSize = context->physicalSize;
    }
    return rc;
}

int sfsLandJournalClaim(SfsContext* context)
{
    SfsContextLock lock(context);
    if (!context->journalClaimPending)
        return SQLITE_OK;
    context->landingClaim = true;
    const int rc = sfsWriteSizes(context, SQLITE_SYNC_FULL);
    context->landingClaim = false;
    return rc;
}

void sfsForgetJournalUnits(SfsContext* context, int64_t keptUnits)
{
    context->journalOwnUnits = std::min(context->journalOwnUnits, keptUnits);
    context->journalSyncedUnits = std::min(context->journalSyncedUnits, keptUnits);
    context->journalClaimPending = false;
}

int sfsCatchUpWithFile(SfsContext* context)
{
    SfsContextLock lock(context);
    // Nothing is held after an unlock; what is still held is ours and belongs
    // on the file before it is compared.
    int rc = sfsFlushJournal(context);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_int64 fileSize = 0;
    if ((rc = context->file->pMethods->xFileSize(context->file, &fileSize)) != SQLITE_OK)
        return rc;
    if (fileSize < kSfsMinimumFileSize)
        return SQLITE_CORRUPT;
    // The size record and the head of block 0 in one read: XTS leaves each
    // 16 bytes of a block to their own position, so the first 32 decrypt by
    // themselves (the change counter is at 24).
    constexpr int kHeadBytes = 32;
    unsigned char span[kSfsBlockSize + kHeadBytes - kSfsSizeRecordOffset];
    unsigned char trailer[16];
    if ((rc = readExact(context->file, span, sizeof span, kSfsSizeRecordOffset)) != SQLITE_OK
        || (rc = readExact(context->file, trailer, 16, fileSize - kSfsTrailerSize)) != SQLITE_OK) {
        return rc;
    }
    const unsigned char* record = span;
    // The file still holds the records this context wrote last: nobody else
    // has changed a size since (and the sizes here may be ahead of them,
    // where SQLite does not sync). Else they are compared as an open takes
    // them.
    bool sizesSame = context->writtenRecordKnown && context->writtenTrailerOffset == fileSize - kSfsTrailerSize
                     && std::memcmp(record, context->writtenRecord, sizeof context->writtenRecord) == 0
                     && std::memcmp(trailer, context->writtenTrailer, sizeof trailer) == 0;
    FileSizes sizes;
    if (!sizesSame) {
        if ((rc = sizesOnFile(context, fileSize, record, trailer, &sizes)) != SQLITE_OK)
            return rc;
        sizesSame = sizes.physical == context->physicalSize && sizes.database == context->databaseSize
                    && sizes.journal == context->journalSize;
        if (sizesSame && sizes.repair == FileSizes::None) {
            // What the file holds, for the next look.
            std::memcpy(context->writtenRecord, record, sizeof context->writtenRecord);
            context->writtenRecordKnown = true;
            std::memcpy(context->writtenTrailer, trailer, sizeof trailer);
            context->writtenTrailerOffset = fileSize - kSfsTrailerSize;
        }
    }
    // Without block 0 kept there is nothing to compare the blocks read ahead
    // by.
    bool headSame = context->databaseSize == 0;
    if (sizesSame && !headSame && context->firstBlockKnown) {
        unsigned char head[kHeadBytes];
        headSame = sfsCryptBlock(context, 0, span + kSfsBlockSize - kSfsSizeRecordOffset, head, false, kHeadBytes)
                       == SQLITE_OK
                   && std::memcmp(head, context->firstBlock, kHeadBytes) == 0;
    }
    if (sizesSame && headSame)
        return SQLITE_OK;
    if (!sizesSame) {
        context->physicalSize = sizes.physical;
        context->syncedPhysicalSize = sizes.physical;
        context->databaseSize = sizes.database;
        context->journalSize = sizes.journal;
        sfsForgetWrittenSizes(context);
    }
    context->firstBlockKnown = false;
    ++context->writeGeneration;
    sfsDropJournalBuffer(context);
    sfsForgetJournalUnits(context);
    return SQLITE_OK;
}

int sfsFillRandom(SfsContext* context, int64_t start, int64_t length)
{
    std::lock_guard<std::recursive_mutex> progressLock(g_progressMutex);
    SfsProgress* progress = g_progress;
    const bool reporting = progress && progress->callback && progress->count != 0;
    int64_t interval = 1;
    if (reporting) {
        const int64_t chunks = length / kFillChunk;
        interval = std::max<int64_t>(1, (chunks + progress->count - 1) / progress->count);
    }
    int64_t calls = 0;
    int64_t counter = 0;
    int rc = SQLITE_OK;
    unsigned char chunk[kFillChunk];
    for (int64_t done = 0; done < length;) {
        const int size = static_cast<int>(std::min(kFillChunk, length - done));
        sqlite3_randomness(size, chunk);
        rc = writeFile(context->file, chunk, size, start + done);
        if (rc != SQLITE_OK)
            break;
        done += size;
        if (reporting) {
            if (counter == 0 && progress->callback(progress->user, static_cast<int>(calls++)) != 0) {
                rc = SQLITE_ABORT;
                break;
            }
            counter = (counter + 1) % interval;
        }
    }
    if (rc != SQLITE_OK)
        context->file->pMethods->xTruncate(context->file, start);
    if (reporting && calls <= progress->count)
        progress->callback(progress->user, progress->count);
    return rc;
}

int sfsGrow(SfsContext* context, int64_t needed)
{
    SfsContextLock lock(context);
    if (needed <= 0 || context->stepSize == 0)
        return SQLITE_FULL;
    // The moved journal must not land on its old place or on the old
    // trailer: until the new trailer is written, they are what an open uses.
    const int64_t added = roundUpToStep(std::max(needed, journalExtent(context) + kSfsTrailerSize),
                                        context->stepSize);
    const int64_t start = context->physicalSize;
    const int64_t end = start + added;
    int rc;
    if (start < kLockWindowEnd && end > kLockWindowStart) {
        rc = SQLITE_OK;
        if (start < kLockWindowStart)
            rc = sfsFillRandom(context, start, kLockWindowStart - start);
        if (rc == SQLITE_OK && end > kLockWindowEnd) {
            const int64_t from = std::max(start, kLockWindowEnd);
            rc = sfsFillRandom(context, from, end - from);
        }
    } else {
        rc = sfsFillRandom(context, start, added);
    }
    if (rc == SQLITE_OK)
        rc = moveJournal(context, end, true);
    if (rc != SQLITE_OK)
        return rc;
    context->physicalSize = end;
    return sfsWriteSizes(context, SQLITE_SYNC_FULL);
}

int sfsResize(SfsContext* context, int64_t target, bool shrink)
{
    if (target == context->physicalSize)
        return SQLITE_OK;
    SfsContextLock lock(context);
    if (target > context->physicalSize)
        return sfsGrow(context, target - context->physicalSize);
    if (!shrink)
        return SQLITE_OK;
    const int64_t bound = context->databaseSize + context->journalSize + kSfsMinimumFileSize;
    if (target < bound) {
        if (context->stepSize == 0)
            return SQLITE_FULL;
        target = roundUpToStep(bound, context->stepSize);
        if (target >= context->physicalSize)
            return SQLITE_OK;
    }
    int rc = moveJournal(context, target, false);
    if (rc != SQLITE_OK)
        return rc;
    // Sizes before the truncation: a process stopped in between keeps the
    // longer file with its old, intact trailer.
    context->physicalSize = target;
    rc = sfsWriteSizes(context, SQLITE_SYNC_FULL);
    if (rc == SQLITE_OK)
        rc = context->file->pMethods->xTruncate(context->file, target);
    return rc;
}

int sfsApplyUriChanges(SfsContext* context, const char* uriName)
{
    const char* newPassword = sqlite3_uri_parameter(uriName, "sfs_newpass");
    if (newPassword && *newPassword) {
        const char* password = sqlite3_uri_parameter(uriName, "sfs_pass");
        if (!password || !*password)
            return SQLITE_MISUSE;
        const SfsArgonCosts costs = readCosts(uriName, "sfs_2t", "sfs_2m", "sfs_2p");
        const SfsArgonCosts newCosts = readCosts(uriName, "sfs_new2t", "sfs_new2m", "sfs_new2p");
        const int length = static_cast<int>(std::strlen(password));
        const int newLength = static_cast<int>(std::strlen(newPassword));
        SfsContextLock lock(context);
        unsigned char material[kSfsKeyMaterialSize];
        unsigned char previous[kSfsKeyHeaderSize];
        sqlite3_file* file = context->file;
        int rc = sfsReadKeyHeader(file, password, length, costs, material);
        if (rc == SQLITE_OK)
            rc = file->pMethods->xRead(file, previous, sizeof previous, kSfsKeyHeaderOffset);
        if (rc != SQLITE_OK) {
            OPENSSL_cleanse(material, sizeof material);
            return rc;
        }
        // Once the header is written the old password no longer reads it, so
        // a second try writes it again from the key already read.
        for (int attempt = 0; attempt < 2; ++attempt) {
            rc = sfsWriteKeyHeader(file, newPassword, newLength, newCosts, material);
            if (rc == SQLITE_OK)
                rc = sfsWriteSizes(context, SQLITE_SYNC_FULL);
            if (rc == SQLITE_OK)
                break;
        }
        OPENSSL_cleanse(material, sizeof material);
        if (rc != SQLITE_OK) {
            // A change reported as failed must leave the old password working.
            if (file->pMethods->xWrite(file, previous, sizeof previous, kSfsKeyHeaderOffset) == SQLITE_OK)
                file->pMethods->xSync(file, SQLITE_SYNC_FULL);
            return rc;
        }
        computePasswordCheck(context->passwordCheckSalt, newPassword,
                             static_cast<size_t>(newLength), context->passwordCheck);
    }
    const int64_t size = sqlite3_uri_int64(uriName, "sfs_size", -1);
    if (size < 0)
        return SQLITE_OK;
    return sfsResize(context, size, sqlite3_uri_boolean(uriName, "sfs_shrink", 0) != 0);
}
