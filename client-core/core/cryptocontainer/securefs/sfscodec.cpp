/*
 * Converts sizes, block offsets and block contents to and from the bytes kept on file. An offset
 * goes through sfsBlockTweak first, and the tweak it yields feeds sfsXtsBlock. The functions keep
 * no state of their own, but each call changes the OpenSSL context passed in, so concurrent calls
 * need separate contexts.
 */
#include "sfscodec.h"

#include "core/utils/cityhash.h"
#include "sfscontext.h"

#include <openssl/evp.h>

#include <cstring>

void sfsPutBe64(unsigned char* out, int64_t value, const unsigned char* mask)
{
    // Unsigned, so negative markers shift in zeros: -4096 is stored as FF FF FF FF FF FF F0 00
    // before masking.
    const uint64_t bits = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bits >> (56 - 8 * i));
        out[i] = mask ? static_cast<unsigned char>(byte ^ mask[i]) : byte;
    }
}

int64_t sfsGetBe64(const unsigned char* in, const unsigned char* mask)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        const unsigned char byte = mask ? static_cast<unsigned char>(in[i] ^ mask[i]) : in[i];
        bits = (bits << 8) | byte;
    }
    return static_cast<int64_t>(bits);
}

bool sfsBlockTweak(EVP_MD_CTX* digestContext, const EVP_MD* digest, int64_t offsetValue,
                   unsigned char tweak[16])
{
    unsigned char encoded[8];
    sfsPutBe64(encoded, offsetValue, nullptr);
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashLength = 0;
    // The init restarts the digest, so one context serves many blocks; on failure `tweak` is left
    // untouched.
    if (EVP_DigestInit_ex(digestContext, digest, nullptr) != 1
        || EVP_DigestUpdate(digestContext, encoded, sizeof encoded) != 1
        || EVP_DigestFinal_ex(digestContext, hash, &hashLength) != 1 || hashLength != 32) {
        return false;
    }
    for (int i = 0; i < 16; ++i)
        tweak[i] = hash[i];
    return true;
}

bool sfsXtsBlock(EVP_CIPHER_CTX* cipherContext, const unsigned char tweak[16], const unsigned char* in,
                 unsigned char* out, int length)
{
    int written = 0;
    int finalWritten = 0;
    // Null cipher and key with direction -1 keep what the context was set up with; only the tweak
    // changes, sparing a new key schedule per block.
    return EVP_CipherInit_ex(cipherContext, nullptr, nullptr, nullptr, tweak, -1) == 1
           && EVP_CipherUpdate(cipherContext, out, &written, in, length) == 1
           && EVP_CipherFinal_ex(cipherContext, out + written, &finalWritten) == 1
           && written + finalWritten == length;
}

void sfsPutTag(const unsigned char* data, size_t length, unsigned char tag[16])
{
    const CityHash128Value hash = cityHash128(reinterpret_cast<const char*>(data), length);
    sfsPutBe64(tag, static_cast<int64_t>(hash.low), nullptr);
    sfsPutBe64(tag + 8, static_cast<int64_t>(hash.high), nullptr);
}

bool sfsTagMatches(const unsigned char* data, size_t length, const unsigned char* stored)
{
    unsigned char tag[16];
    sfsPutTag(data, length, tag);
    // Compares the encoded bytes, so `stored` must hold 16 of them.
    return std::memcmp(tag, stored, sizeof tag) == 0;
}
