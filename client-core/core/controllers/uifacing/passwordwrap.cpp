/*
 * Seals a short text under a key derived from a secret, and opens it again. Both directions take
 * the same path: Argon2id turns the secret and the salt into a 32-byte key, passwordWrapCipher
 * sets up AES-256-GCM with it, and the text passes through in one update and one final step. Salt,
 * nonce and tag travel inside the wrapped value, but the costs do not, so unwrap needs the same
 * costs that wrap was given. Each failure ends in an empty result, and keys and plain bytes are
 * overwritten on the way out.
 */
#include "core/controllers/uifacing/passwordwrap.h"

#include "core/cryptocontainer/securefs/sfskeyheader.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

constexpr int kPasswordWrapKeySize = 32;

// The default wrapping key costs no more and no less than the container's own.
constexpr SfsArgonCosts kPasswordWrapContainerCosts{};
constexpr PasswordWrapCosts kPasswordWrapDefaultCosts{};
// The build stops here when one set of default costs is changed without the other.
static_assert(kPasswordWrapDefaultCosts.timeCost == kPasswordWrapContainerCosts.timeCost
                  && kPasswordWrapDefaultCosts.memoryCostKiB == kPasswordWrapContainerCosts.memoryCost
                  && kPasswordWrapDefaultCosts.parallelism == kPasswordWrapContainerCosts.parallelism,
              "wrapping costs follow the container's");

struct PasswordWrapCipherFree
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using PasswordWrapCipher = std::unique_ptr<EVP_CIPHER_CTX, PasswordWrapCipherFree>;

// A byte buffer cleansed when it goes.
class PasswordWrapSecret
{
public:
    explicit PasswordWrapSecret(QByteArray bytes)
        : bytes_(std::move(bytes))
    {
        // Takes a buffer of its own now. If it were still shared at destruction, the non-const
        // data() would detach and the cleansing would hit a fresh copy instead of these bytes. For
        // the same reason nobody should keep a copy of bytes().
        bytes_.detach();
    }
    ~PasswordWrapSecret()
    {
        if (!bytes_.isEmpty())
            OPENSSL_cleanse(bytes_.data(), static_cast<size_t>(bytes_.size()));
    }
    PasswordWrapSecret(const PasswordWrapSecret&) = delete;
    PasswordWrapSecret& operator=(const PasswordWrapSecret&) = delete;

    QByteArray& bytes() { return bytes_; }

private:
    QByteArray bytes_;
};

// Fills out with the Argon2id hash of the secret's UTF-8 bytes. The salt must hold saltSize bytes.
// False when Argon2 reports an error, for instance for costs it does not accept; out must not be
// used then.
bool passwordWrapDeriveKey(const QString& key, const unsigned char* salt, const PasswordWrapCosts& costs,
                           unsigned char out[kPasswordWrapKeySize])
{
    PasswordWrapSecret secret(key.toUtf8());
    return argon2id_hash_raw(costs.timeCost, costs.memoryCostKiB, costs.parallelism, secret.bytes().constData(),
                             static_cast<size_t>(secret.bytes().size()), salt, PasswordWrap::saltSize, out,
                             kPasswordWrapKeySize)
           == ARGON2_OK;
}

// A cipher keyed for one direction; null when OpenSSL refuses.
PasswordWrapCipher passwordWrapCipher(const unsigned char* key, const unsigned char* nonce, bool encrypt)
{
    PasswordWrapCipher cipher(EVP_CIPHER_CTX_new());
    const int direction = encrypt ? 1 : 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce given, because the length decides how many nonce bytes are read. The && chain
    // stops at the first refusal.
    const bool ok = cipher
                    && EVP_CipherInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, direction) == 1
                    && EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_IVLEN, PasswordWrap::nonceSize, nullptr) == 1
                    && EVP_CipherInit_ex(cipher.get(), nullptr, nullptr, key, nonce, direction) == 1;
    return ok ? std::move(cipher) : PasswordWrapCipher();
}

}  // namespace

QByteArray PasswordWrap::wrap(const QString& text, const QString& key, const PasswordWrapCosts& costs)
{
    if (text.isEmpty())
        return {};
    PasswordWrapSecret plain(text.toUtf8());
    // The layout is salt, nonce, ciphertext, tag. GCM does not pad, so the ciphertext is as long
    // as the UTF-8 text: 8 bytes of text give 16 + 12 + 8 + 16 = 52 bytes.
    QByteArray out(saltSize + nonceSize + plain.bytes().size() + tagSize, Qt::Uninitialized);
    auto* salt = reinterpret_cast<unsigned char*>(out.data());
    unsigned char* nonce = salt + saltSize;
    unsigned char* body = nonce + nonceSize;
    unsigned char* tag = body + plain.bytes().size();
    // Salt and nonce lie next to each other, so one call fills both with 28 random bytes.
    if (RAND_bytes(salt, saltSize + nonceSize) != 1)
        return {};

    unsigned char derived[kPasswordWrapKeySize];
    PasswordWrapCipher cipher;
    if (passwordWrapDeriveKey(key, salt, costs, derived))
        cipher = passwordWrapCipher(derived, nonce, true);
    // The context holds its own key schedule by now, so the raw key can go before the encryption
    // starts. This runs on the failure path as well.
    OPENSSL_cleanse(derived, sizeof derived);
    const auto* in = reinterpret_cast<const unsigned char*>(plain.bytes().constData());
    int length = 0;
    // The tag can be read only after the final step. That step adds no bytes in GCM; it merely
    // overwrites length, which is why length is compared before it.
    const bool ok = cipher && EVP_EncryptUpdate(cipher.get(), body, &length, in, plain.bytes().size()) == 1
                    && length == plain.bytes().size()
                    && EVP_EncryptFinal_ex(cipher.get(), body + length, &length) == 1
                    && EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag) == 1;
    return ok ? out : QByteArray();
}

QString PasswordWrap::unwrap(const QByteArray& wrapped, const QString& key, const PasswordWrapCosts& costs)
{
    // What remains after the 44 bytes of salt, nonce and tag: 52 bytes leave a body of 8. With 44
    // bytes or fewer there is nothing to open, and the pointers below would leave the buffer.
    const int bodySize = wrapped.size() - saltSize - nonceSize - tagSize;
    if (bodySize <= 0)
        return {};
    const auto* salt = reinterpret_cast<const unsigned char*>(wrapped.constData());
    const unsigned char* nonce = salt + saltSize;
    const unsigned char* body = nonce + nonceSize;
    const unsigned char* tag = body + bodySize;

    unsigned char derived[kPasswordWrapKeySize];
    PasswordWrapCipher cipher;
    if (passwordWrapDeriveKey(key, salt, costs, derived))
        cipher = passwordWrapCipher(derived, nonce, false);
    OPENSSL_cleanse(derived, sizeof derived);
    // Decrypted bytes land here before the tag is checked, so even those of a failed attempt are
    // held in a buffer that is cleansed.
    PasswordWrapSecret plain(QByteArray(bodySize, Qt::Uninitialized));
    auto* out = reinterpret_cast<unsigned char*>(plain.bytes().data());
    int length = 0;
    // OpenSSL's control call takes a non-const pointer, though it only reads the tag when setting
    // it.
    auto* expectedTag = const_cast<unsigned char*>(tag);
    // The expected tag must be set before the final step, which compares it. Until that step
    // succeeds the output is unproven, so the text is built only when ok is true.
    const bool ok = cipher && EVP_DecryptUpdate(cipher.get(), out, &length, body, bodySize) == 1 && length == bodySize
                    && EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, tagSize, expectedTag) == 1
                    && EVP_DecryptFinal_ex(cipher.get(), out + length, &length) == 1;
    return ok ? QString::fromUtf8(plain.bytes()) : QString();
}

void PasswordWrap::cleanse(QString& text)
{
    // A shared copy would only be detached and cleansed in vain.
    if (text.isDetached() && !text.isEmpty())
        OPENSSL_cleanse(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    // Done in both cases, so the caller's string ends up empty even when its characters were
    // shared and stay with the other holders.
    text.clear();
}
