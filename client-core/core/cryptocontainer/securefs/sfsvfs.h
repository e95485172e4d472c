#pragma once

#include <sqlite3.h>

struct SfsContext;

// The layer's VFS record, followed by what the layer keeps process-wide.
struct SfsVfs
{
    sqlite3_vfs base;
    sqlite3_mutex* mutex;
    sqlite3_vfs* wrapped;
    SfsContext* contexts;
};

// Drops one reference of a context; the last one frees it, and the result is
// that of writing out what it still held. Takes the global mutex.
int sfsReleaseContext(SfsContext* context);
