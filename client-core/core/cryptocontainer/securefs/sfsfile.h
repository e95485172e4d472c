#pragma once

#include <sqlite3.h>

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
};

extern const sqlite3_io_methods kSfsFileMethods;
