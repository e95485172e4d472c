#pragma once

#include "sfscontext.h"

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class SfsBlockCipher;

// Database blocks SQLite wrote that have not reached the file yet, in the
// clear, each once with its latest bytes. While SQLite fills one half, the
// other (a full one) is encrypted and written by the writer thread, helped by
// the connection when it has filled the next one first; everything else that
// touches the file waits for both and writes the rest first. So every sync,
// journal write and read finds the blocks written before it on the file, as
// SQLite wrote them; only writes with no sync or read between them may reach
// the file in another order, which SQLite never relies on. Owned by the
// context, used under its lock.
class SfsWriteBehind
{
public:
    // Null without memory.
    static SfsWriteBehind* create();
    void destroy();

    // Holds back block `position` with SQLite's bytes; `needsTag` when its
    // tag is still to be put in place. `file` is the writing connection's own
    // file, which the block is written through.
    int hold(SfsContext* context, sqlite3_file* file, int64_t position, const unsigned char* clear, bool needsTag);
    // Every block held reaches the file before this returns SQLITE_OK. A
    // failure keeps them: they are the only copy.
    int flush(SfsContext* context);
    bool empty() const { return inFlight_ < 0 && halves_[filling_].count == 0; }
    // Whether blocks written through `file` are held.
    bool holdsFor(const sqlite3_file* file) const;
    // Sends what is held through `file` instead (the connection's own file is
    // about to close).
    void redirect(const sqlite3_file* from, sqlite3_file* to);

    // On the writer thread.
    void writeInFlight(SfsContext* context, SfsBlockCipher& cipher);

private:
    struct Half
    {
        unsigned char clear[kSfsBlockSize * kSfsWriteBehindBlocks];
        unsigned char raw[kSfsBlockSize * kSfsWriteBehindBlocks];
        int64_t positions[kSfsWriteBehindBlocks];
        bool needsTag[kSfsWriteBehindBlocks];
        int count;
        sqlite3_file* file;
        // Blocks are encrypted and written a few at a time by whoever comes
        // first: the writer thread, and the connection while it waits for
        // the half.
        std::atomic<int> next;
        std::atomic<int> done;
        // The first failure, SQLITE_OK for none.
        std::atomic<int> error;
    };

    SfsWriteBehind() = default;
    // Encrypts and writes what is left of the half (with `cipher`, or the
    // context's own when null) and waits for the blocks others took.
    static int write(SfsContext* context, Half& half, SfsBlockCipher* cipher);
    static void encryptAndWrite(SfsContext* context, Half& half, SfsBlockCipher* cipher);
    static void rewind(Half& half);
    // Writes the half on the connection's thread and empties it.
    static int writeHere(SfsContext* context, Half& half);
    int waitInFlight(SfsContext* context);

    Half halves_[2];
    int filling_ = 0;
    // The half handed to the writer thread, -1 for none; changed only by the
    // connection's thread.
    int inFlight_ = -1;
    std::mutex mutex_;
    std::condition_variable done_;
    std::atomic<bool> busy_{false};
    // Written by the writer thread before it clears `busy_`.
    int result_ = SQLITE_OK;
};
