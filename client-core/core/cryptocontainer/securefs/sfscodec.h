#pragma once

#include <cstdint>

struct evp_md_st;
struct evp_md_ctx_st;

// Sizes and markers on file are 8 bytes big-endian, each byte XORed with the
// mask byte of the same index. A null mask writes the plain value.
void sfsPutBe64(unsigned char* out, int64_t value, const unsigned char* mask);
int64_t sfsGetBe64(const unsigned char* in, const unsigned char* mask);

// The XTS tweak of a block: the first 16 bytes of SHA-256 over the plain
// 8-byte encoding of its offset value. Returns false on a digest failure.
bool sfsBlockTweak(evp_md_ctx_st* digestContext, const evp_md_st* digest, int64_t offsetValue,
                   unsigned char tweak[16]);
