#pragma once

#include <sqlite3.h>

#include <cstdint>

struct SfsContext;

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
    // Blocks read in sequence are read ahead, encrypted as on file, several
    // in one read: [readAheadFirst, readAheadFirst + readAheadCount) by
    // block index, valid while the context's write generation is unchanged.
    unsigned char* readAhead;
    int64_t readAheadFirst;
    int readAheadCount;
    uint64_t readAheadGeneration;
    int64_t lastBlockRead;
};

extern const sqlite3_io_methods kSfsFileMethods;
