#pragma once

#include <openssl/evp.h>

#include <cstdint>

// Database blocks en- or decrypted with contexts of their own, for a thread
// other than the connection's: each direction keyed anew when the key changes.
class SfsBlockCipher
{
public:
    SfsBlockCipher();
    ~SfsBlockCipher();
    SfsBlockCipher(const SfsBlockCipher&) = delete;
    SfsBlockCipher& operator=(const SfsBlockCipher&) = delete;

    // En- or decrypts the block at `position` (its offset in the database)
    // under the 64-byte XTS `key`; false on any cipher failure.
    bool decrypt(const unsigned char key[64], int64_t position, const unsigned char* in, unsigned char* out);
    bool encrypt(const unsigned char key[64], int64_t position, const unsigned char* in, unsigned char* out);

private:
    struct Direction
    {
        EVP_CIPHER_CTX* context = nullptr;
        unsigned char key[64] = {};
        bool keyed = false;
    };
    bool crypt(Direction& direction, int encrypting, const unsigned char key[64], int64_t position,
               const unsigned char* in, unsigned char* out);

    EVP_CIPHER* cipher_ = nullptr;
    EVP_MD* digest_ = nullptr;
    EVP_MD_CTX* digestContext_ = nullptr;
    Direction decrypting_;
    Direction encrypting_;
};
