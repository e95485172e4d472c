#pragma once

#include <cstddef>
#include <cstdint>

struct evp_cipher_ctx_st;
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

// En- or decrypts one 4096-byte block, or the first `length` bytes of one (a
// multiple of 16), with a context keyed for its direction and the block's
// tweak. Returns false on a cipher failure.
bool sfsXtsBlock(evp_cipher_ctx_st* cipherContext, const unsigned char tweak[16], const unsigned char* in,
                 unsigned char* out, int length = 4096);

// The tag of a block: CityHash128 of `data`, its low half, then its high
// half, each big-endian.
void sfsPutTag(const unsigned char* data, size_t length, unsigned char tag[16]);
bool sfsTagMatches(const unsigned char* data, size_t length, const unsigned char* stored);
