#pragma once

#include <sqlite3.h>

#include <cstdint>

// Argon2i costs of a password key.
struct SfsArgonCosts
{
    int64_t timeCost = 3;
    int64_t memoryCost = 4096;
    int64_t parallelism = 1;
};

// The 193-byte key header at offset 16: salt, verification bytes, tweak, the
// verification digest under the master key and the master key material under
// the password key.
int sfsReadKeyHeader(sqlite3_file* file, const char* password, int passwordLength,
                     const SfsArgonCosts& costs, unsigned char keyMaterial[80]);
int sfsWriteKeyHeader(sqlite3_file* file, const char* password, int passwordLength,
                      const SfsArgonCosts& costs, const unsigned char keyMaterial[80]);

// The 64-byte password key; false when Argon2 fails.
bool sfsDerivePasswordKey(const char* password, int passwordLength, const unsigned char salt[32],
                          const SfsArgonCosts& costs, unsigned char key[64]);
