/*
 * Draws the group key and moves it between members under RSA with OAEP padding, using OpenSSL's
 * EVP interface. encryptFor uses the public key in a receiver's certificate, and decrypt reverses
 * it with the PEM private key. Results go into output parameters that are written only on success,
 * while failures leave a text from OpenSSL's error queue.
 */
#include "core/api/calls/groupcallkey.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace {

using GroupKeyPkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using GroupKeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

const unsigned char* groupKeyBytes(const QByteArray& a) { return reinterpret_cast<const unsigned char*>(a.constData()); }

}  // namespace

namespace GroupCallKey {

// Returns the oldest entry of this thread's OpenSSL error queue and discards the rest, so they
// can't turn up in the message of a later, unrelated failure.
QString lastError()
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    ERR_clear_error();
    return QString::fromLatin1(text);
}

QByteArray generate()
{
    QByteArray key(kKeySize, '\0');
    // RAND_bytes reports success with exactly 1. On failure the caller gets an empty array, never
    // the zero-filled buffer.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), key.size()) != 1)
        return QByteArray();
    return key;
}

Outcome encryptFor(X509* certificate, const QByteArray& key, QByteArray& ciphertext, QString& error)
{
    GroupKeyPkey publicKey(certificate ? X509_get_pubkey(certificate) : nullptr, EVP_PKEY_free);
    // A missing certificate, an unreadable public key and a key of another type all end here, with
    // error left untouched.
    if (!publicKey || EVP_PKEY_get_base_id(publicKey.get()) != EVP_PKEY_RSA)
        return Outcome::NotRsa;
    GroupKeyContext context(EVP_PKEY_CTX_new(publicKey.get(), nullptr), EVP_PKEY_CTX_free);
    size_t length = 0;
    // The padding can be set only after the init call. The encrypt call with a null output merely
    // reports the buffer size needed: 256 bytes for a 2048-bit key.
    if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) <= 0
        || EVP_PKEY_encrypt(context.get(), nullptr, &length, groupKeyBytes(key), size_t(key.size())) <= 0) {
        error = lastError();
        return Outcome::Failed;
    }
    QByteArray out(int(length), '\0');
    if (EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length, groupKeyBytes(key),
                         size_t(key.size()))
        <= 0) {
        error = lastError();
        return Outcome::Failed;
    }
    out.resize(int(length));
    ciphertext = out;
    return Outcome::Ok;
}

// Checks neither the size nor the content of what it recovers; the caller compares the length with
// kKeySize.
bool decrypt(const QByteArray& privateKeyPem, const QByteArray& ciphertext, QByteArray& plaintext, QString& error)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(privateKeyPem.constData(), privateKeyPem.size()),
                                                  BIO_free);
    GroupKeyPkey privateKey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr,
                            EVP_PKEY_free);
    if (!privateKey || EVP_PKEY_get_base_id(privateKey.get()) != EVP_PKEY_RSA) {
        // A readable key of another type leaves nothing in the error queue, so it gets a text of
        // its own.
        error = privateKey ? QStringLiteral("not an RSA key") : lastError();
        return false;
    }
    GroupKeyContext context(EVP_PKEY_CTX_new(privateKey.get(), nullptr), EVP_PKEY_CTX_free);
    size_t length = 0;
    if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) <= 0
        || EVP_PKEY_decrypt(context.get(), nullptr, &length, groupKeyBytes(ciphertext), size_t(ciphertext.size()))
               <= 0) {
        error = lastError();
        return false;
    }
    QByteArray out(int(length), '\0');
    if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                         groupKeyBytes(ciphertext), size_t(ciphertext.size()))
        <= 0) {
        error = lastError();
        return false;
    }
    // The first call gave an upper bound, for example 256 for a 2048-bit key, and the second set
    // the true length. Without the cut the key would carry trailing zero bytes and fail the
    // caller's size test.
    out.resize(int(length));
    plaintext = out;
    return true;
}

}  // namespace GroupCallKey
