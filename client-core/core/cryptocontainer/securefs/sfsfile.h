#pragma once

#include "sfspoolchoice.h"

#include <sqlite3.h>

#include <cstdint>

struct SfsContext;
class SfsReadAhead;

// A main database (kind 1) or its journal (kind 2) inside the encrypted file.
struct SfsFile
{
    enum Kind { MainDatabase = 1, MainJournal = 2 };

    sqlite3_file base;
    int kind;
    SfsContext* context;
    // A main database reads and writes blocks through a file of its own; a
    // journal uses the context's file and owns nothing.
    sqlite3_file* wrapped;
    // The lock SQLite holds on it, as it asked for.
    int lockLevel;
    // Blocks read in sequence are read ahead, several in one read, and
    // decrypted ahead by the pool where that pays (see SfsReadAhead and
    // SfsPoolChoice): the window read from and the ones after it, in turn,
    // so that the pool, which reads a window in about the time the reader
    // takes to go through one, is never caught up with by a reader that
    // waited for nothing. Null until first needed.
    static constexpr int kWindows = 4;
    SfsReadAhead* readAhead[kWindows];
    int64_t lastBlockRead;
    // The windows the reader goes through in sequence are timed for the
    // choice of the pool: the window entered last (its start on the steady
    // clock, 0 when none, and where the next one starts) and whether it and
    // the one before it went to the pool.
    SfsPoolChoice poolChoice;
    int64_t windowEnteredAt;
    int64_t windowEnd;
    int windowBlocks;
    bool windowPooled;
    bool beforeKnown;
    bool beforePooled;
};

extern const sqlite3_io_methods kSfsFileMethods;
