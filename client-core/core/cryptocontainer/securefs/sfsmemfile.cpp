/*
 * Implements SQLite's file methods over one heap buffer. Opening resets the fields and installs
 * the method table, writes allocate and grow the buffer, and closing frees it. The size marks what
 * counts as content and never exceeds the capacity, which is what is allocated. Locking and
 * syncing succeed without doing anything.
 */
#include "sfsmemfile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

SfsMemFile* memFile(sqlite3_file* file) { return reinterpret_cast<SfsMemFile*>(file); }

int memClose(sqlite3_file* file)
{
    sqlite3_free(memFile(file)->buffer);
    memFile(file)->buffer = nullptr;
    return SQLITE_OK;
}

int memRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset)
{
    const SfsMemFile* f = memFile(file);
    if (offset < 0 || amount < 0)
        return SQLITE_IOERR_READ;
    // With a size of 100, reading 50 bytes at 80 copies 20, leaves 30 zeros and reports a short
    // read. SQLite relies on that zero fill.
    if (offset + amount > f->size) {
        // What lies before the end is still handed out; the rest reads as zeros.
        const int64_t available = std::max<int64_t>(0, f->size - offset);
        std::memset(out, 0, static_cast<size_t>(amount));
        if (available > 0)
            std::memcpy(out, f->buffer + offset, static_cast<size_t>(available));
        return SQLITE_IOERR_SHORT_READ;
    }
    std::memcpy(out, f->buffer + offset, static_cast<size_t>(amount));
    return SQLITE_OK;
}

int memWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    SfsMemFile* f = memFile(file);
    if (offset < 0 || amount < 0)
        return SQLITE_IOERR_WRITE;
    const int64_t end = offset + amount;
    if (end > std::numeric_limits<int32_t>::max())
        return SQLITE_FULL;  // offsets of a memory file are 32-bit
    if (end > f->capacity) {
        // Growing past the need keeps repeated appends from reallocating each time: a first write
        // ending at 1000 allocates 2000, a later one ending at 3000 gives 2 * (2000 + 3000) =
        // 10000.
        const int64_t wanted = 2 * (static_cast<int64_t>(f->capacity) + end);
        const int64_t capacity = std::min<int64_t>(wanted, std::numeric_limits<int32_t>::max());
        auto* grown = static_cast<unsigned char*>(
            sqlite3_realloc64(f->buffer, static_cast<sqlite3_uint64>(capacity)));
        // A failed realloc leaves the old buffer valid, so the file keeps its contents.
        if (!grown)
            return SQLITE_NOMEM;
        f->buffer = grown;
        f->capacity = static_cast<int32_t>(capacity);
    }
    // The gap may hold uninitialised memory or bytes from before a truncate, so it is cleared to
    // read as zeros.
    if (offset > f->size)
        std::memset(f->buffer + f->size, 0, static_cast<size_t>(offset - f->size));
    std::memcpy(f->buffer + offset, data, static_cast<size_t>(amount));
    f->size = static_cast<int32_t>(std::max<int64_t>(f->size, end));
    return SQLITE_OK;
}

int memTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    SfsMemFile* f = memFile(file);
    // Only shrinks, and keeps the capacity for later writes; a larger size is ignored.
    if (size >= 0 && size < f->size)
        f->size = static_cast<int32_t>(size);
    return SQLITE_OK;
}

int memSync(sqlite3_file*, int) { return SQLITE_OK; }

int memFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    *size = memFile(file)->size;
    return SQLITE_OK;
}

int memLock(sqlite3_file*, int) { return SQLITE_OK; }

int memCheckReservedLock(sqlite3_file*, int* result)
{
    *result = 0;
    return SQLITE_OK;
}

int memFileControl(sqlite3_file*, int, void*) { return SQLITE_OK; }

int memSectorSize(sqlite3_file*) { return 0; }

int memDeviceCharacteristics(sqlite3_file*) { return 0; }

// Version 1 tells SQLite not to call the shared-memory and mapping methods, hence the null
// entries.
const sqlite3_io_methods kMemMethods = {
    1,
    memClose,
    memRead,
    memWrite,
    memTruncate,
    memSync,
    memFileSize,
    memLock,
    memLock,
    memCheckReservedLock,
    memFileControl,
    memSectorSize,
    memDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

void sfsOpenMemFile(sqlite3_file* file)
{
    // Old field values are overwritten unread, so a buffer still held here would leak.
    SfsMemFile* f = memFile(file);
    f->size = 0;
    f->capacity = 0;
    f->buffer = nullptr;
    f->base.pMethods = &kMemMethods;
}
