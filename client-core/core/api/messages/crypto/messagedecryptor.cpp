/*
 * Recovers the AES-256-GCM key of a message with the recipient's EC private key and decrypts data
 * with it, in one go or in chunks. The private key, ephemeral point and wrapped entry feed
 * unwrapKey, which stores the key and the aad; together with an IV these let beginDecrypt prepare
 * the shared cipher context. Chunks then pass through that context in ciphertext order, and the
 * tag check ends the run. fileOpen_ ties the steps together: chunks and tag are refused unless a
 * start has succeeded.
 */
#include "core/api/messages/crypto/messagedecryptor.h"

#include "core/utils/coreconstants.h"
#include "core/utils/zrvecdh.h"

#include <QLoggingCategory>

#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <memory>

Q_LOGGING_CATEGORY(lcMessageDecryptor, CoreApi::LogCategory::kMesgsAp)

namespace CoreApi {
namespace ApiV2 {

namespace {

void cleanseDecryptorBytes(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
}

struct DecryptorKeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct DecryptorGroupFree { void operator()(EC_GROUP* p) const { EC_GROUP_free(p); } };
struct DecryptorPointFree { void operator()(EC_POINT* p) const { EC_POINT_free(p); } };

std::unique_ptr<EVP_PKEY, DecryptorKeyFree> readPrivateKeyForDecryptor(const QByteArray& pem)
{
    // The BIO reads straight from the memory of pem without copying it, so pem has to outlive the
    // BIO.
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return std::unique_ptr<EVP_PKEY, DecryptorKeyFree>(key);
}

}  // namespace

MessageDecryptor::MessageDecryptor(QObject* parent)
    : QObject(parent)
    , context_(EVP_CIPHER_CTX_new())
{
}

MessageDecryptor::~MessageDecryptor()
{
    cleanseDecryptorBytes(privateKey_);
    cleanseDecryptorBytes(key_);
    cleanseDecryptorBytes(aad_);
    EVP_CIPHER_CTX_free(context_);
}

void MessageDecryptor::setPrivateKey(const QByteArray& pem)
{
    cleanseDecryptorBytes(privateKey_);
    privateKey_ = pem;
}

// A wrong size leaves the earlier IV in place. A new IV takes effect at the next beginDecrypt,
// which loads it into the context.
bool MessageDecryptor::setIv(const QByteArray& iv)
{
    if (iv.size() != kIvSize)
        return false;
    iv_ = iv;
    return true;
}

// Both sizes are checked before either field changes, so a rejected call keeps the old pair
// intact.
bool MessageDecryptor::setKeyMaterial(const QByteArray& key, const QByteArray& aad)
{
    if (key.size() != kKeySize || aad.size() != kAadSize)
        return false;
    cleanseDecryptorBytes(key_);
    key_ = key;
    aad_ = aad;
    return true;
}

bool MessageDecryptor::unwrapKey()
{
    const auto fail = [this] {
        qCCritical(lcMessageDecryptor) << objectName() << "ZRV_ECDH_decrypt_internal failed";
        return false;
    };
    const auto ownKey = readPrivateKeyForDecryptor(privateKey_);
    if (!ownKey)
        return fail();
    std::unique_ptr<EC_GROUP, DecryptorGroupFree> curve(ecdhKeyCurve(ownKey.get()));
    // The ephemeral point is decoded on the curve of the own key; a missing curve gives a null
    // point, which the next test catches before decoding.
    std::unique_ptr<EC_POINT, DecryptorPointFree> point(curve ? EC_POINT_new(curve.get()) : nullptr);
    if (!point
        || ecdhOctetsToPoint(reinterpret_cast<const unsigned char*>(ephemeralPoint_.constData()),
                             static_cast<size_t>(ephemeralPoint_.size()), curve.get(), point.get())
            != ZRV_ECDH_OK)
        return fail();
    QByteArray material(static_cast<int>(kZrvEcdhKeyMaterialSize), '\0');
    // Passed in as the buffer's capacity and read back as the number of bytes unwrapped.
    size_t length = kZrvEcdhKeyMaterialSize;
    const int status = ZRV_ECDH_decrypt_internal(
        ownKey.get(), point.get(), EVP_sha512(), reinterpret_cast<const unsigned char*>(wrappedEntry_.constData()),
        static_cast<size_t>(wrappedEntry_.size()), reinterpret_cast<unsigned char*>(material.data()), &length);
    // The key comes first and the aad follows: with the 32-byte key of AES-256, the aad starts at
    // byte 32.
    const bool unwrapped = status == ZRV_ECDH_OK && length == kZrvEcdhKeyMaterialSize
        && setKeyMaterial(material.left(kKeySize), material.mid(kKeySize, kAadSize));
    cleanseDecryptorBytes(material);
    return unwrapped || fail();
}

bool MessageDecryptor::beginDecrypt()
{
    // Cleared first, so that a failed start also blocks later chunks.
    fileOpen_ = false;
    if (!context_ || key_.size() != kKeySize || aad_.size() != kAadSize || iv_.size() != kIvSize)
        return false;
    int length = 0;
    // The order matters: the cipher is chosen first, the IV length is set before the IV is loaded,
    // and the aad (null output) goes in before any ciphertext.
    if (EVP_CIPHER_CTX_reset(context_) != 1
        || EVP_DecryptInit_ex(context_, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_SET_IVLEN, kIvSize, nullptr) != 1
        || EVP_DecryptInit_ex(context_, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key_.constData()),
                              reinterpret_cast<const unsigned char*>(iv_.constData()))
            != 1
        || EVP_DecryptUpdate(context_, nullptr, &length, reinterpret_cast<const unsigned char*>(aad_.constData()),
                             kAadSize)
            != 1)
        return false;
    fileOpen_ = true;
    return true;
}

bool MessageDecryptor::unwrapAndBegin()
{
    // A failed unwrap stops here, so decryption doesn't start with a key left from an earlier
    // message.
    return unwrapKey() && beginDecrypt();
}

// An empty result means failure or empty input. GCM adds no padding, so each chunk yields as many
// bytes as it takes in.
QByteArray MessageDecryptor::decryptChunk(const QByteArray& ciphertext)
{
    if (!fileOpen_ || ciphertext.isEmpty())
        return {};
    QByteArray out(ciphertext.size(), '\0');
    int length = 0;
    if (EVP_DecryptUpdate(context_, reinterpret_cast<unsigned char*>(out.data()), &length,
                          reinterpret_cast<const unsigned char*>(ciphertext.constData()), ciphertext.size())
            != 1
        || length != ciphertext.size()) {
        fileOpen_ = false;
        return {};
    }
    return out;
}

bool MessageDecryptor::finishAndVerify(const QByteArray& tag)
{
    if (!fileOpen_ || tag.size() != kTagSize)
        return false;
    // One attempt per start: whatever the outcome, beginDecrypt is needed before more data. A tag
    // of the wrong size returns earlier and leaves the run open.
    fileOpen_ = false;
    unsigned char rest[16];
    int length = 0;
    QByteArray expected = tag;
    return EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_SET_TAG, kTagSize, expected.data()) == 1
        && EVP_DecryptFinal_ex(context_, rest, &length) == 1;
}

QByteArray MessageDecryptor::decryptAndVerify(const QByteArray& ciphertext, const QByteArray& tag)
{
    QByteArray plaintext = decryptChunk(ciphertext);
    if (plaintext.isEmpty())
        return {};
    // With an empty tag the run stays open and the plaintext is returned unverified;
    // finishAndVerify can still check it afterwards.
    if (!tag.isEmpty() && !finishAndVerify(tag)) {
        cleanseDecryptorBytes(plaintext);
        return {};
    }
    return plaintext;
}

}  // namespace ApiV2
}  // namespace CoreApi
