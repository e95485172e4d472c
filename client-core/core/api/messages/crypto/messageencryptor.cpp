/*
 * Encrypts the files of one outgoing message with AES-256-GCM through a single reused OpenSSL
 * context. A file takes beginBlock, then its encryptChunk calls, then finishBlock; encryptHeader
 * runs the same steps over a whole buffer. The flag blockOpen_ ties them together: a complete
 * initialisation sets it, and a failed chunk or a finish clears it. The IV and tag have to be read
 * before the next file is encrypted, which replaces them.
 */
#include "core/api/messages/crypto/messageencryptor.h"

#include "core/utils/certificateutils.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace CoreApi {
namespace ApiV2 {

namespace {

QByteArray randomBytesForEncryptor(int size)
{
    QByteArray bytes(size, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), size) != 1)
        return {};
    return bytes;
}

void cleanseEncryptorBytes(QByteArray& bytes)
{
    // OPENSSL_cleanse is used because a plain memset on memory about to be freed may be optimised
    // away.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
}

}  // namespace

MessageEncryptor::MessageEncryptor(QObject* parent)
    : QObject(parent)
    , context_(EVP_CIPHER_CTX_new())
{
    // A failed random source leaves the key empty, so no block can begin.
    aad_ = randomBytesForEncryptor(kAadSize);
    key_ = randomBytesForEncryptor(kKeySize);
}

MessageEncryptor::~MessageEncryptor()
{
    cleanseEncryptorBytes(key_);
    cleanseEncryptorBytes(aad_);
    EVP_CIPHER_CTX_free(context_);
}

bool MessageEncryptor::setEncryptionParams(const QByteArray& key, const QByteArray& aad)
{
    if (key.size() != kKeySize || aad.size() != kAadSize)
        return false;
    cleanseEncryptorBytes(key_);
    key_ = key;
    aad_ = aad;
    return true;
}

bool MessageEncryptor::initialise()
{
    // Closed first, so a failed initialisation cannot leave the previous file's block open.
    blockOpen_ = false;
    // GCM must not see the same IV twice under one key, and the key here serves the whole message,
    // so every start draws a new IV.
    iv_ = randomBytesForEncryptor(kIvSize);
    if (!context_ || iv_.size() != kIvSize || key_.size() != kKeySize || aad_.size() != kAadSize)
        return false;
    int length = 0;
    // The cipher is chosen without key or IV because the IV length has to be set before the
    // 16-byte IV is handed over. The update with a null output then feeds the aad, which must
    // precede the first chunk.
    if (EVP_CIPHER_CTX_reset(context_) != 1
        || EVP_EncryptInit_ex(context_, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_SET_IVLEN, kIvSize, nullptr) != 1
        || EVP_EncryptInit_ex(context_, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key_.constData()),
                              reinterpret_cast<const unsigned char*>(iv_.constData()))
            != 1
        || EVP_EncryptUpdate(context_, nullptr, &length, reinterpret_cast<const unsigned char*>(aad_.constData()),
                             kAadSize)
            != 1)
        return false;
    blockOpen_ = true;
    return true;
}

bool MessageEncryptor::beginBlock()
{
    return initialise();
}

QByteArray MessageEncryptor::encryptChunk(const QByteArray& bytes)
{
    if (!blockOpen_ || bytes.isEmpty())
        return {};
    // GCM adds no padding: 1000 bytes in give exactly 1000 out, so any other length counts as a
    // failure.
    QByteArray out(bytes.size(), '\0');
    int length = 0;
    if (EVP_EncryptUpdate(context_, reinterpret_cast<unsigned char*>(out.data()), &length,
                          reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size())
            != 1
        || length != bytes.size()) {
        blockOpen_ = false;
        return {};
    }
    return out;
}

bool MessageEncryptor::finishBlock()
{
    // Dropped before the checks, so a failed finish does not leave an earlier file's tag to be
    // read.
    tag_.clear();
    if (!blockOpen_)
        return false;
    blockOpen_ = false;
    // GCM has no bytes left to write at the end; the buffer only satisfies the call. The tag can
    // be fetched only after this finalisation.
    unsigned char rest[16];
    int length = 0;
    QByteArray tag(kTagSize, '\0');
    if (EVP_EncryptFinal_ex(context_, rest, &length) != 1
        || EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1)
        return false;
    tag_ = tag;
    return true;
}

QByteArray MessageEncryptor::encryptHeader(const QByteArray& bytes)
{
    tag_.clear();
    if (!initialise())
        return {};
    const QByteArray out = encryptChunk(bytes);
    // An empty input also ends here, since encryptChunk answers it with an empty result.
    if (out.isEmpty() || !finishBlock())
        return {};
    return out;
}

X509* MessageEncryptor::readCertificate(const QByteArray& pem)
{
    X509* certificate = nullptr;
    return CertificateUtils::readPemCertificate(pem, &certificate) ? certificate : nullptr;
}

}  // namespace ApiV2
}  // namespace CoreApi
