#pragma once

#include <QByteArray>

#include <memory>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

// The two AES-256-CBC chains of one call-server TCP connection, one per
// direction. Neither is ever reset: every record continues the chain where
// the one before it in that direction stopped. A new connection gets a new
// object, so its chains restart from the IVs.
class CallContextCrypto
{
public:
    // Refuses (none) a key that is not 32 bytes long or IVs that are not 16.
    static std::unique_ptr<CallContextCrypto> newCrypto(const QByteArray& key, const QByteArray& encryptIv,
                                                        const QByteArray& decryptIv);
    ~CallContextCrypto();
    CallContextCrypto(const CallContextCrypto&) = delete;
    CallContextCrypto& operator=(const CallContextCrypto&) = delete;

    // Whole 16-byte blocks only; an empty input succeeds and leaves the output
    // unchanged.
    bool encrypt(const QByteArray& input, QByteArray& output);
    bool decrypt(const QByteArray& input, QByteArray& output);

    int blockSize() const { return blockSize_; }

private:
    CallContextCrypto() = default;
    bool run(EVP_CIPHER_CTX* context, const QByteArray& input, QByteArray& output, const char* operation,
             const char* failure);

    int keyLength_ = 0;
    int ivLength_ = 0;
    int blockSize_ = 0;
    EVP_CIPHER_CTX* encryptContext_ = nullptr;
    EVP_CIPHER_CTX* decryptContext_ = nullptr;
};
