/*
 * Wraps two OpenSSL contexts, one encrypting and one decrypting, that share a key but start from
 * separate IVs. newCrypto checks the lengths and builds both or returns null; encrypt and decrypt
 * then differ only in the context they pass to run(). Each context keeps its chaining state
 * between calls, so data must be passed in stream order, without gaps or repeats.
 */
#include "core/network/calls/callcontextcrypto.h"

#include "core/network/calls/calllogging.h"

#include <openssl/evp.h>

std::unique_ptr<CallContextCrypto> CallContextCrypto::newCrypto(const QByteArray& key, const QByteArray& encryptIv,
                                                                const QByteArray& decryptIv)
{
    const EVP_CIPHER* cipher = EVP_aes_256_cbc();
    std::unique_ptr<CallContextCrypto> crypto(new CallContextCrypto);
    // Sizes come from the cipher itself: 32-byte key, 16-byte IV and 16-byte block for
    // AES-256-CBC.
    crypto->keyLength_ = EVP_CIPHER_get_key_length(cipher);
    crypto->ivLength_ = EVP_CIPHER_get_iv_length(cipher);
    crypto->blockSize_ = EVP_CIPHER_get_block_size(cipher);
    // Slicing a longer array or reading past a shorter one would hide a
    // mistake in the call definitions; lengths only, never the bytes.
    if (key.size() != crypto->keyLength_ || encryptIv.size() != crypto->ivLength_
        || decryptIv.size() != crypto->ivLength_) {
        qCCritical(lcCallsAp) << "newCrypto" << "Wrong key or IV length!" << key.size() << encryptIv.size()
                              << decryptIv.size();
        return nullptr;
    }
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    crypto->encryptContext_ = EVP_CIPHER_CTX_new();
    if (!crypto->encryptContext_
        || EVP_EncryptInit_ex(crypto->encryptContext_, cipher, nullptr, keyBytes,
                              reinterpret_cast<const unsigned char*>(encryptIv.constData()))
               != 1) {
        qCCritical(lcCallsAp) << "newCrypto" << "Failed to init encrypt context!";
        // Returning here destroys the half-built object, and its destructor frees whatever
        // contexts exist.
        return nullptr;
    }
    crypto->decryptContext_ = EVP_CIPHER_CTX_new();
    if (!crypto->decryptContext_
        || EVP_DecryptInit_ex(crypto->decryptContext_, cipher, nullptr, keyBytes,
                              reinterpret_cast<const unsigned char*>(decryptIv.constData()))
               != 1) {
        qCCritical(lcCallsAp) << "newCrypto" << "Failed to init decrypt context!";
        return nullptr;
    }
    // Records are padded by their writer; the cipher's own padding would hold
    // back the last block of every chunk.
    EVP_CIPHER_CTX_set_padding(crypto->encryptContext_, 0);
    // With padding on, decrypting a single 16-byte block would write 0 bytes at first, and run()
    // would take that for a failure.
    EVP_CIPHER_CTX_set_padding(crypto->decryptContext_, 0);
    return crypto;
}

CallContextCrypto::~CallContextCrypto()
{
    qCDebug(lcCallsAp) << "~CallContextCrypto";
    // Freeing a null context does nothing, so this also suits an object whose setup stopped early.
    EVP_CIPHER_CTX_free(encryptContext_);
    EVP_CIPHER_CTX_free(decryptContext_);
}

bool CallContextCrypto::encrypt(const QByteArray& input, QByteArray& output)
{
    return run(encryptContext_, input, output, "encrypt", "Encryption failed!");
}

bool CallContextCrypto::decrypt(const QByteArray& input, QByteArray& output)
{
    return run(decryptContext_, input, output, "decrypt", "Decryption failed!");
}

bool CallContextCrypto::run(EVP_CIPHER_CTX* context, const QByteArray& input, QByteArray& output,
                            const char* operation, const char* failure)
{
    if (input.isEmpty())
        return true;
    // For example, 48 bytes are three blocks and pass, while 40 leave a remainder of 8 and are
    // refused before the chain moves.
    if (input.size() < blockSize_ || input.size() % blockSize_ != 0) {
        qCCritical(lcCallsAp) << operation << "Input data block alignment mismatch!";
        return false;
    }
    // Without padding, whole blocks give exactly as many bytes as went in, so this size suffices
    // and any other written count is an error.
    QByteArray result(input.size(), Qt::Uninitialized);
    int written = 0;
    // EVP_CipherUpdate follows the context's direction.
    if (EVP_CipherUpdate(context, reinterpret_cast<unsigned char*>(result.data()), &written,
                         reinterpret_cast<const unsigned char*>(input.constData()), input.size())
            != 1
        || written != input.size()) {
        qCCritical(lcCallsAp) << operation << failure;
        return false;
    }
    // Assigned only on success, so a failed call leaves the caller's output as it was. The
    // separate buffer also lets input and output be the same array.
    output = result;
    return true;
}
