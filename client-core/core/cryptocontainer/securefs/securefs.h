#pragma once

#include "sfsprogress.h"

// The encrypting file layer: an SQLite VFS named "securefs" that keeps one
// database and its rollback journal encrypted inside one physical file.
// Only connections that name it use it; it never becomes the default VFS.
extern const char* const kSfsVfsName;

// Registers the layer on first use (wrapping the VFS that is then the process
// default) and makes `progress` the record every later fill reports to; each
// call replaces the previous record. Returns an SQLite result code.
int sfsRegister(SfsProgress* progress);

// Stops reporting to `progress` if it is still the registered record, so its
// owner may be destroyed.
void sfsWithdrawProgress(const SfsProgress* progress);
