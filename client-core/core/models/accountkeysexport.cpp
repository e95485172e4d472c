/*
 * Derives keys from a password and encrypts, decrypts and authenticates byte arrays with Argon2
 * and OpenSSL. encrypt, decrypt and decryptFirstBlock share one cipher routine and differ in
 * direction and padding. Failures are returned as an empty array or as false, so callers must test
 * a result before using it.
 */
#include "core/models/accountkeysexport.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>

namespace {

// Changing any of these gives another key for the same password and salt, so earlier exports could
// no longer be opened.
constexpr uint32_t kAccountKeysExportPasses = 3;
constexpr uint32_t kAccountKeysExportMemoryKib = 4096;
constexpr uint32_t kAccountKeysExportLanes = 1;

struct AccountKeysExportCipherDeleter
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

bool accountKeysExportCipher(bool encrypting, const QByteArray& key, const QByteArray& iv, const QByteArray& input,
                             QByteArray& output, bool padded = true)
{
    // OpenSSL reads fixed lengths from the bare pointers, so a short key or IV would be read past
    // its end. The 64 bytes of deriveKey are refused too: a caller passes one 32-byte half.
    if (key.size() != 32 || iv.size() != AccountKeysExport::kIvSize)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, AccountKeysExportCipherDeleter> context(EVP_CIPHER_CTX_new());
    if (!context
        || EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr,
                             reinterpret_cast<const unsigned char*>(key.constData()),
                             reinterpret_cast<const unsigned char*>(iv.constData()), encrypting ? 1 : 0)
               != 1
        || EVP_CIPHER_CTX_set_padding(context.get(), padded ? 1 : 0) != 1)
        return false;
    // Padding adds 1 to 16 bytes: 20 bytes of input become 32, and 16 also become 32, which just
    // fills the 16 + 16 reserved.
    output.resize(input.size() + 16);
    int written = 0;
    int finalWritten = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(input.constData()),
                         input.size())
            != 1
        || EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1) {
        // A failed decryption may already have written plain bytes, so they are overwritten before
        // the buffer is dropped.
        AccountKeysExport::cleanse(output);
        output.clear();
        return false;
    }
    output.resize(written + finalWritten);
    return true;
}

}  // namespace

namespace AccountKeysExport {

QByteArray deriveKey(const QByteArray& password, const QByteArray& salt)
{
    QByteArray key(kDerivedKeySize, '\0');
    const int result = argon2i_hash_raw(kAccountKeysExportPasses, kAccountKeysExportMemoryKib, kAccountKeysExportLanes,
                                        password.constData(), size_t(password.size()), salt.constData(),
                                        size_t(salt.size()), key.data(), size_t(key.size()));
    if (result != ARGON2_OK)
        return QByteArray();
    return key;
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        return QByteArray();
    return bytes;
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), key.size(), reinterpret_cast<const unsigned char*>(data.constData()),
              size_t(data.size()), mac, &length))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(mac), int(length));
}

bool macsEqual(const QByteArray& a, const QByteArray& b)
{
    // Empty values never match, so two failed hmacSha256 calls do not pass as equal.
    return a.size() == b.size() && !a.isEmpty() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// Padding turns even an empty input into 16 bytes, so an empty result can only mean failure.
QByteArray encrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain)
{
    QByteArray cipher;
    if (!accountKeysExportCipher(true, key, iv, plain, cipher))
        return QByteArray();
    return cipher;
}

bool decrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher, QByteArray& plain)
{
    return accountKeysExportCipher(false, key, iv, cipher, plain);
}

QByteArray decryptFirstBlock(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher)
{
    QByteArray plain;
    // Padding is switched off since the end of the first block is normally ordinary content, and
    // checking it as padding would make the call fail.
    if (cipher.size() < 16 || !accountKeysExportCipher(false, key, iv, cipher.left(16), plain, false))
        return QByteArray();
    return plain;
}

void cleanse(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

}  // namespace AccountKeysExport
