/*
 * Encrypts and decrypts single database blocks with AES-256-XTS, using a tweak made from each
 * block's position. Both public calls end in crypt, which keys the context of the wanted direction
 * if necessary, computes the tweak and processes the block. The digest context is shared by both
 * directions, so calls on one object must not overlap, even if one encrypts and the other
 * decrypts.
 */
#include "sfsblockcipher.h"

#include "sfscodec.h"

#include <openssl/crypto.h>

#include <cstring>

SfsBlockCipher::SfsBlockCipher()
    : cipher_(EVP_CIPHER_fetch(nullptr, "AES-256-XTS", nullptr)),
      digest_(EVP_MD_fetch(nullptr, "SHA256", nullptr)),
      digestContext_(EVP_MD_CTX_new())
{
    decrypting_.context = EVP_CIPHER_CTX_new();
    encrypting_.context = EVP_CIPHER_CTX_new();
}

SfsBlockCipher::~SfsBlockCipher()
{
    // The remembered keys are wiped with OPENSSL_cleanse because a plain memset before destruction
    // may be optimized away.
    for (Direction* direction : {&decrypting_, &encrypting_}) {
        OPENSSL_cleanse(direction->key, sizeof direction->key);
        EVP_CIPHER_CTX_free(direction->context);
    }
    EVP_MD_CTX_free(digestContext_);
    EVP_CIPHER_free(cipher_);
    EVP_MD_free(digest_);
}

bool SfsBlockCipher::decrypt(const unsigned char key[64], int64_t position, const unsigned char* in,
                             unsigned char* out)
{
    return crypt(decrypting_, 0, key, position, in, out);
}

bool SfsBlockCipher::encrypt(const unsigned char key[64], int64_t position, const unsigned char* in,
                             unsigned char* out)
{
    return crypt(encrypting_, 1, key, position, in, out);
}

bool SfsBlockCipher::crypt(Direction& direction, int encrypting, const unsigned char key[64], int64_t position,
                           const unsigned char* in, unsigned char* out)
{
    // The constructor cannot report a failed fetch or allocation, so null pointers are caught
    // here.
    if (!cipher_ || !digest_ || !direction.context || !digestContext_)
        return false;
    if (!direction.keyed || CRYPTO_memcmp(key, direction.key, sizeof direction.key) != 0) {
        // The flag falls to false if keying fails, so the next call keys the context again instead
        // of relying on the old key.
        direction.keyed = EVP_CipherInit_ex(direction.context, cipher_, nullptr, key, nullptr, encrypting) == 1;
        if (!direction.keyed)
            return false;
        std::memcpy(direction.key, key, sizeof direction.key);
    }
    unsigned char tweak[16];
    return sfsBlockTweak(digestContext_, digest_, position, tweak) && sfsXtsBlock(direction.context, tweak, in, out);
}
