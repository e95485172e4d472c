#pragma once

#include <openssl/evp.h>

#include <cstdint>

// A decryption of database blocks with a context of its own, for a thread
// other than the connection's: keyed anew when the key changes.
class SfsBlockDecryptor
{
public:
    SfsBlockDecryptor();
    ~SfsBlockDecryptor();
    SfsBlockDecryptor(const SfsBlockDecryptor&) = delete;
    SfsBlockDecryptor& operator=(const SfsBlockDecryptor&) = delete;

    // Decrypts the block at `position` (its offset in the database) under
    // the 64-byte XTS `key`; false on any cipher failure.
    bool decrypt(const unsigned char key[64], int64_t position, const unsigned char* in, unsigned char* out);

private:
    EVP_CIPHER* cipher_ = nullptr;
    EVP_MD* digest_ = nullptr;
    EVP_CIPHER_CTX* cipherContext_ = nullptr;
    EVP_MD_CTX* digestContext_ = nullptr;
    unsigned char key_[64] = {};
    bool keyed_ = false;
};
