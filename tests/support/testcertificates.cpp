/*
 * Builds keys and X.509 certificates with OpenSSL at run time and turns them into PEM text. A key
 * is made or read first, then makeCertificate() fills in the fields and signs, either under
 * another certificate as issuer or on its own; passing one result as the issuer of the next builds
 * a chain. Keys and certificates come back wrapped in KeyPtr and CertPtr.
 */
#include "support/testcertificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace TestCertificates {

namespace {

// Takes over the BIO and frees it. The data pointer leads into the BIO's own buffer, so the text
// has to be copied first.
QByteArray testCertBioText(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    QByteArray text(data, static_cast<int>(length));
    BIO_free(bio);
    return text;
}

void testCertAddExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (extension) {
        X509_add_ext(certificate, extension, -1);
        // X509_add_ext stored a copy, so this one is still ours to free.
        X509_EXTENSION_free(extension);
    }
}

}  // namespace

KeyPtr makeEcKey(const char* curve)
{
    return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
}

KeyPtr makeRsaKey(int bits)
{
    return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
}

KeyPtr ecKeyFromScalar(const unsigned char* scalar, size_t length)
{
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    BIGNUM* d = BN_bin2bn(scalar, static_cast<int>(length), nullptr);
    EC_POINT* q = EC_POINT_new(group);
    // The public point is derived as Q = d * G, so the caller needs only the private scalar, read
    // as a big-endian number.
    EC_POINT_mul(group, q, d, nullptr, nullptr, nullptr);
    // An uncompressed P-256 point takes one leading byte and two 32-byte coordinates: 1 + 32 + 32
    // = 65.
    unsigned char octets[65];
    const size_t octetsLength = EC_POINT_point2oct(group, q, POINT_CONVERSION_UNCOMPRESSED, octets, sizeof octets, nullptr);
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PRIV_KEY, d);
    OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, octets, octetsLength);
    // The builder only refers to d and octets until this call copies them, so neither may go
    // earlier.
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata_init(ctx) != 1 || EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params) != 1)
        key = nullptr;
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    EC_POINT_free(q);
    BN_clear_free(d);
    EC_GROUP_free(group);
    return KeyPtr(key);
}

KeyPtr privateKeyFromPem(const QByteArray& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return KeyPtr(key);
}

CertPtr makeCertificate(EVP_PKEY* key, const CertificateFields& fields, X509* issuer, EVP_PKEY* issuerKey)
{
    X509* certificate = X509_new();
    // Versions count from zero: 2 means v3, which extensions need.
    X509_set_version(certificate, 2);
    if (fields.serialBytes.isEmpty()) {
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), fields.serial);
    } else {
        BIGNUM* serial = BN_bin2bn(reinterpret_cast<const unsigned char*>(fields.serialBytes.constData()),
                                   fields.serialBytes.size(), nullptr);
        BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate));
        BN_free(serial);
    }
    // A base of 0 passes null below, and the offsets then count from the current time. Otherwise
    // they count from the base: base 1000 with notBeforeSeconds -60 gives 940.
    time_t base = time_t(fields.base);
    X509_time_adj(X509_getm_notBefore(certificate), fields.notBeforeSeconds, fields.base ? &base : nullptr);
    X509_time_adj(X509_getm_notAfter(certificate), fields.notAfterSeconds, fields.base ? &base : nullptr);
    X509_set_pubkey(certificate, key);

    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(fields.commonName.constData()),
                               fields.commonName.size(), -1, 0);
    if (!fields.subjectSerialNumber.isEmpty())
        X509_NAME_add_entry_by_NID(name, NID_serialNumber, MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(fields.subjectSerialNumber.constData()),
                                   fields.subjectSerialNumber.size(), -1, 0);
    // Without an issuer the certificate names itself as its issuer.
    X509* signer = issuer ? issuer : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));

    testCertAddExtension(certificate, signer, NID_basic_constraints, fields.isCa ? "critical,CA:TRUE" : "CA:FALSE");
    if (fields.keyUsage)
        testCertAddExtension(certificate, signer, NID_key_usage, fields.keyUsage);
    // The hash is taken from the public key, so X509_set_pubkey has to come earlier.
    if (fields.subjectKeyId)
        testCertAddExtension(certificate, signer, NID_subject_key_identifier, "hash");
    // Signed last, since the signature covers everything set above; a later change would break it.
    X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256());
    return CertPtr(certificate);
}

QByteArray toPem(X509* certificate)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    return testCertBioText(bio);
}

QByteArray privateKeyPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is written unencrypted.
    PEM_write_bio_PKCS8PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    return testCertBioText(bio);
}

}  // namespace TestCertificates
