// The join delay of a group call's key hand-over: the key holder encrypts the
// 48-byte group key to a member's RSA-2048 certificate, the member decrypts it
// with its PEM private key, as the group contexts do it; beside the same two
// steps written directly on OpenSSL's EVP_PKEY (RSA-OAEP, reading the same
// PEM), in the same run. Goal: at most 1.2 times the reference.

#include "ratioreporter.h"

#include "core/api/calls/groupcallkey.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <QString>

namespace {

// Key material both benchmarks work on, so the two time the same key, certificate and PEM text. It
// owns the raw OpenSSL pointers and frees them once in its destructor; a copy would free them
// twice, so it is handed round by reference.
struct GroupKeyMaterial
{
    GroupKeyMaterial()
    {
        key = EVP_RSA_gen(2048);
        certificate = X509_new();
        // X.509 counts versions from zero, so 2 means a version 3 certificate.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
        X509_set_pubkey(certificate, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("member"), -1, -1, 0);
        // Subject and issuer are the same, which makes the certificate self-signed. Every field
        // has to be set before X509_sign, as the signature covers them.
        X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
        X509_sign(certificate, key, EVP_sha256());
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        // data points into the BIO's own buffer, so the bytes are copied out before BIO_free
        // releases it.
        privatePem = QByteArray(data, int(length));
        BIO_free(bio);
        groupKey = GroupCallKey::generate();
    }
    ~GroupKeyMaterial()
    {
        // X509_set_pubkey took its own reference to the key, so the certificate and the key are
        // each released here.
        X509_free(certificate);
        EVP_PKEY_free(key);
    }

    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    QByteArray privatePem;
    QByteArray groupKey;
};

GroupKeyMaterial& material()
{
    // Built on the first call and kept until the process ends. Both benchmarks call this ahead of
    // their loops, which keeps the RSA key generation out of the measured time.
    static GroupKeyMaterial m;
    return m;
}

void BM_GroupKeyHandOver(benchmark::State& state)
{
    GroupKeyMaterial& m = material();
    for (auto _ : state) {
        QByteArray ciphertext;
        QByteArray plain;
        QString error;
        GroupCallKey::encryptFor(m.certificate, m.groupKey, ciphertext, error);
        GroupCallKey::decrypt(m.privatePem, ciphertext, plain, error);
        // The round trip is checked inside the loop, so a failed encryption or decryption ends as
        // an error and not as a fast time.
        if (plain != m.groupKey)
            state.SkipWithError("the key did not come back");
    }
}

void BM_EvpRsaOaepReference(benchmark::State& state)
{
    GroupKeyMaterial& m = material();
    const auto* key = reinterpret_cast<const unsigned char*>(m.groupKey.constData());
    for (auto _ : state) {
        // Returns a new reference, hence the EVP_PKEY_free within each iteration.
        EVP_PKEY* publicKey = X509_get_pubkey(m.certificate);
        EVP_PKEY_CTX* encrypt = EVP_PKEY_CTX_new(publicKey, nullptr);
        EVP_PKEY_encrypt_init(encrypt);
        // Padding can only be set after the init call, and without this line RSA would use PKCS#1
        // v1.5 padding.
        EVP_PKEY_CTX_set_rsa_padding(encrypt, RSA_PKCS1_OAEP_PADDING);
        // RSA output is as long as the modulus: 2048 / 8 = 256 bytes, whatever the input's length.
        unsigned char ciphertext[256];
        // Goes in as the buffer's capacity and comes back as the bytes written, which the
        // decryption below takes as its input length.
        size_t length = sizeof ciphertext;
        EVP_PKEY_encrypt(encrypt, ciphertext, &length, key, size_t(m.groupKey.size()));
        EVP_PKEY_CTX_free(encrypt);
        EVP_PKEY_free(publicKey);

        // The BIO reads the PEM in place, without a copy. The key is parsed anew in each iteration
        // so that parsing counts in the reference too.
        BIO* bio = BIO_new_mem_buf(m.privatePem.constData(), m.privatePem.size());
        EVP_PKEY* privateKey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        EVP_PKEY_CTX* decrypt = EVP_PKEY_CTX_new(privateKey, nullptr);
        EVP_PKEY_decrypt_init(decrypt);
        EVP_PKEY_CTX_set_rsa_padding(decrypt, RSA_PKCS1_OAEP_PADDING);
        unsigned char plain[256];
        size_t plainLength = sizeof plain;
        EVP_PKEY_decrypt(decrypt, plain, &plainLength, ciphertext, length);
        EVP_PKEY_CTX_free(decrypt);
        EVP_PKEY_free(privateKey);
        benchmark::DoNotOptimize(plain);
    }
}

}  // namespace

BENCHMARK(BM_GroupKeyHandOver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvpRsaOaepReference)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_GroupKeyHandOver", "BM_EvpRsaOaepReference");
    return 0;
}
