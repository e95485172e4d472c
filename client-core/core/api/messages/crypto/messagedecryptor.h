#pragma once

#include <QByteArray>
#include <QObject>

#include <openssl/evp.h>

namespace CoreApi {
namespace ApiV2 {

// The AES-256-GCM decryption context and key material of one received
// message. The header reader gives it the own private key, the header's
// ephemeral point and this device's wrapped entry, or a cached key and aad;
// every file then gets its IV and a fresh initialisation. Used on one thread.
class MessageDecryptor : public QObject
{
    Q_OBJECT

public:
    static constexpr int kKeySize = 32;
    static constexpr int kAadSize = 16;
    static constexpr int kIvSize = 16;
    static constexpr int kTagSize = 16;

    explicit MessageDecryptor(QObject* parent = nullptr);
    ~MessageDecryptor() override;

    void setPrivateKey(const QByteArray& pem);
    const QByteArray& privateKey() const { return privateKey_; }
    void setWrappedEntry(const QByteArray& entry) { wrappedEntry_ = entry; }
    const QByteArray& wrappedEntry() const { return wrappedEntry_; }
    void setEphemeralPoint(const QByteArray& point) { ephemeralPoint_ = point; }
    const QByteArray& ephemeralPoint() const { return ephemeralPoint_; }

    // False, keeping the old values, unless the IV is 16 bytes, or the key 32
    // and the aad 16 bytes.
    bool setIv(const QByteArray& iv);
    bool setKeyMaterial(const QByteArray& key, const QByteArray& aad);
    const QByteArray& iv() const { return iv_; }
    const QByteArray& key() const { return key_; }
    const QByteArray& aad() const { return aad_; }

    // Unwraps the 48 bytes of key material with the private key; logs
    // "ZRV_ECDH_decrypt_internal failed" on any failure.
    bool unwrapKey();
    // Starts decrypting a file with the key, aad and IV.
    bool beginDecrypt();
    bool unwrapAndBegin();

    // The whole buffer; with a non-empty tag it is checked and a mismatch (or
    // a tag that is not 16 bytes) gives an empty result.
    QByteArray decryptAndVerify(const QByteArray& ciphertext, const QByteArray& tag);
    // Plaintext of the same length, unchecked; empty on failure.
    QByteArray decryptChunk(const QByteArray& ciphertext);
    // Checks the file's tag; false on a mismatch, or when no file was begun
    // or a chunk failed.
    bool finishAndVerify(const QByteArray& tag);

private:
    EVP_CIPHER_CTX* context_ = nullptr;
    QByteArray privateKey_;
    QByteArray wrappedEntry_;
    QByteArray ephemeralPoint_;
    QByteArray iv_;
    QByteArray key_;
    QByteArray aad_;
    bool fileOpen_ = false;
};

}  // namespace ApiV2
}  // namespace CoreApi
