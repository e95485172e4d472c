/*
 * Decrypts single database blocks with AES-256-XTS, deriving the tweak from each block's position.
 * The context stays keyed between calls, together with a copy of its key, until a different key
 * arrives. Both are changed by decrypt, so calls on one object must not overlap.
 */
#include "sfsblockdecryptor.h"

#include "sfscodec.h"

#include <openssl/crypto.h>

#include <cstring>

SfsBlockDecryptor::SfsBlockDecryptor()
    : cipher_(EVP_CIPHER_fetch(nullptr, "AES-256-XTS", nullptr)),
      digest_(EVP_MD_fetch(nullptr, "SHA256", nullptr)),
      cipherContext_(EVP_CIPHER_CTX_new()),
      digestContext_(EVP_MD_CTX_new())
{
}

SfsBlockDecryptor::~SfsBlockDecryptor()
{
    OPENSSL_cleanse(key_, sizeof key_);
    EVP_CIPHER_CTX_free(cipherContext_);
    EVP_MD_CTX_free(digestContext_);
    EVP_CIPHER_free(cipher_);
    EVP_MD_free(digest_);
}

bool SfsBlockDecryptor::decrypt(const unsigned char key[64], int64_t position, const unsigned char* in,
                                unsigned char* out)
{
    if (!cipher_ || !digest_ || !cipherContext_ || !digestContext_)
        return false;
    // Of three blocks under one key only the first pays for the key setup; the others just bring a
    // new tweak.
    if (!keyed_ || CRYPTO_memcmp(key, key_, sizeof key_) != 0) {
        keyed_ = EVP_CipherInit_ex(cipherContext_, cipher_, nullptr, key, nullptr, 0) == 1;
        if (!keyed_)
            return false;
        std::memcpy(key_, key, sizeof key_);
    }
    unsigned char tweak[16];
    return sfsBlockTweak(digestContext_, digest_, position, tweak) && sfsXtsBlock(cipherContext_, tweak, in, out);
}
