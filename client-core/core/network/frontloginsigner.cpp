/*
 * Loads a private key from PEM text held in memory and signs the nonce with it through OpenSSL's
 * EVP interface. The signature is written only when the outcome is Signed; key, context and BIO
 * are released on success and failure alike.
 */
#include "core/network/frontloginsigner.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>

FrontLoginSigner::Outcome FrontLoginSigner::signNonce(const QByteArray& privateKeyPem, const QByteArray& nonce,
                                                      QByteArray* signature)
{
    BIO* bio = BIO_new_mem_buf(privateKeyPem.constData(), privateKeyPem.size());
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!key) {
        // Clears what the failed parse queued, so that a later OpenSSL call on this thread does
        // not report it.
        ERR_clear_error();
        return Outcome::KeyUnreadable;
    }
    Outcome outcome = Outcome::SigningFailed;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(nonce.constData());
    // With a null buffer EVP_DigestSign only gives the largest length the signature can have.
    if (context && EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestSign(context, nullptr, &length, data, size_t(nonce.size())) == 1) {
        QByteArray bytes(int(length), '\0');
        if (EVP_DigestSign(context, reinterpret_cast<unsigned char*>(bytes.data()), &length, data,
                           size_t(nonce.size())) == 1) {
            // DER-encoded ECDSA signatures vary in length: for a P-256 key the first call gives 72
            // and the second may write 70, so the surplus is cut off.
            bytes.resize(int(length));
            *signature = bytes;
            outcome = Outcome::Signed;
        }
    }
    if (outcome != Outcome::Signed)
        ERR_print_errors_fp(stderr);
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return outcome;
}
