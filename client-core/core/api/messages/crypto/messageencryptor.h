#pragma once

#include <QByteArray>
#include <QObject>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace CoreApi {
namespace ApiV2 {

// The AES-256-GCM context of one outgoing message: one random 32-byte key and
// 16-byte aad for the whole message, a fresh random 16-byte IV for every file
// (the IV length is set to 16, not GCM's default 12), the aad fed once at the
// start of every file. Used on one thread.
class MessageEncryptor : public QObject
{
public:
    static constexpr int kKeySize = 32;
    static constexpr int kAadSize = 16;
    static constexpr int kIvSize = 16;
    static constexpr int kTagSize = 16;

    explicit MessageEncryptor(QObject* parent = nullptr);
    ~MessageEncryptor() override;

    // Replaces key and aad; false, keeping both, unless they are 32 and 16
    // bytes long.
    bool setEncryptionParams(const QByteArray& key, const QByteArray& aad);

    // Starts a file: new IV, fresh context, aad fed.
    bool beginBlock();
    // Ciphertext of the same length; empty on failure, after which the block
    // cannot be finished.
    QByteArray encryptChunk(const QByteArray& bytes);
    // Finalises the file and keeps its tag; false when the block was not begun
    // or a chunk failed.
    bool finishBlock();

    // A whole buffer as one file with its own IV; the IV and tag are read from
    // the encryptor afterwards. Empty on failure.
    QByteArray encryptHeader(const QByteArray& bytes);

    // The certificate of a text that begins with the certificate PEM boundary;
    // null otherwise. The caller frees it with X509_free.
    static X509* readCertificate(const QByteArray& pem);

    const QByteArray& key() const { return key_; }
    const QByteArray& aad() const { return aad_; }
    const QByteArray& iv() const { return iv_; }
    const QByteArray& tag() const { return tag_; }

private:
    bool initialise();

    QByteArray key_;
    QByteArray iv_;
    QByteArray aad_;
    QByteArray tag_;
    EVP_CIPHER_CTX* context_ = nullptr;
    bool blockOpen_ = false;
};

}  // namespace ApiV2
}  // namespace CoreApi
