#pragma once

#include <sqlite3.h>

#include <cstdint>

// Every file that is neither a main database nor its journal (temporary
// databases, statement journals, ...) lives in memory and never reaches disk.
struct SfsMemFile
{
    sqlite3_file base;
    int32_t size;
    int32_t capacity;
    unsigned char* buffer;
};

// Makes `file` an empty memory file.
void sfsOpenMemFile(sqlite3_file* file);
