/*
 * Issues X.509 certificates for tests with OpenSSL and checks signatures made with them. An
 * authority is a key and a matching certificate, either generated and self-signed or loaded from
 * PEM; the constructors store both together or neither. The issuing methods build a certificate,
 * name the authority as issuer, add extensions and sign last, because the signature covers
 * everything set before it. Failures are reported as empty PEM texts or a default result, not as
 * exceptions.
 */
#include "peers/testcertificateauthority.h"

#include <algorithm>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// The caller owns the key; null when it could not be generated.
EVP_PKEY* newKey()
{
    return EVP_EC_gen("P-256");
}

// Takes over the BIO: the text is copied out first, as the memory belongs to the BIO and goes with
// it.
QByteArray bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray text(data, int(size));
    BIO_free(bio);
    return text;
}

QByteArray certificateToPem(X509* certificate)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    return bioText(bio);
}

QByteArray keyToPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio);
}

// The value is in OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context names
// issuer and subject because "hash" is computed from the subject's public key and "keyid" is
// copied from the issuer's certificate. The subject's key must therefore be set before this is
// called.
bool addExtension(X509* certificate, X509* issuer, int nid, const QByteArray& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    if (!extension)
        return false;
    // X509_add_ext() stores a copy at the end of the list, so the extension is freed here whether
    // or not it was added.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

X509* newCertificate(EVP_PKEY* subjectKey, const QString& commonName, int validDays = 1)
{
    X509* certificate = X509_new();
    // The field counts from zero: 2 stands for X.509 version 3, the version that has extensions.
    X509_set_version(certificate, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 16-byte serial below 2^127, so its DER form needs no leading
    // zero byte: a first byte of 0xFF becomes 0x7F.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
    // Starting an hour in the past lets a peer whose clock is slightly behind accept the
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), long(validDays) * 24 * 3600);
    X509_set_pubkey(certificate, subjectKey);
    X509_NAME* name = X509_get_subject_name(certificate);
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Loopback test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
    return certificate;
}

// Signs the certificate with the authority's key when ok and returns both
// PEM texts; frees the certificate and the key.
TestCertificateAuthority::Issued signAndRelease(X509* certificate, EVP_PKEY* key, EVP_PKEY* caKey, bool ok)
{
    TestCertificateAuthority::Issued issued;
    // When a step failed, both texts stay empty, and that is what the caller gets to see.
    if (ok && X509_sign(certificate, caKey, EVP_sha256()) > 0) {
        issued.certificatePem = certificateToPem(certificate);
        issued.privateKeyPem = keyToPem(key);
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    return issued;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const QString& commonName, int validDays)
{
    EVP_PKEY* key = newKey();
    if (!key)
        return;
    X509* certificate = newCertificate(key, commonName, validDays);
    // Issuer and subject are the same name and the certificate is signed with its own key, which
    // makes it a root.
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    // The subject key identifier is needed later: issueServerCertificate() asks for
    // "keyid:always", which fails when the authority's certificate has none.
    const bool ok = addExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE")
                    && addExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign")
                    && addExtension(certificate, certificate, NID_subject_key_identifier, "hash")
                    && X509_sign(certificate, key, EVP_sha256()) > 0;
    if (!ok) {
        X509_free(certificate);
        EVP_PKEY_free(key);
        return;
    }
    // Ownership passes to the object here; until this point each failure path frees both.
    key_ = key;
    certificate_ = certificate;
}

// Restores an authority from its PEM texts, as certificatePem() and privateKeyPem() give them.
TestCertificateAuthority::TestCertificateAuthority(const QByteArray& certificatePem, const QByteArray& privateKeyPem)
{
    BIO* bio = BIO_new_mem_buf(certificatePem.constData(), certificatePem.size());
    X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    bio = BIO_new_mem_buf(privateKeyPem.constData(), privateKeyPem.size());
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    // A key that does not belong to the certificate would sign certificates that fail to verify
    // against it, so such a pair is refused. The free functions accept null, which covers the case
    // where one of the two could not be read.
    if (!certificate || !key || X509_check_private_key(certificate, key) != 1) {
        X509_free(certificate);
        EVP_PKEY_free(key);
        return;
    }
    key_ = key;
    certificate_ = certificate;
}

QByteArray TestCertificateAuthority::privateKeyPem() const
{
    return key_ ? keyToPem(static_cast<EVP_PKEY*>(key_)) : QByteArray();
}

TestCertificateAuthority::~TestCertificateAuthority()
{
    X509_free(static_cast<X509*>(certificate_));
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

QByteArray TestCertificateAuthority::certificatePem() const
{
    return certificate_ ? certificateToPem(static_cast<X509*>(certificate_)) : QByteArray();
}

TestCertificateAuthority::Issued TestCertificateAuthority::issueServerCertificate(const QStringList& dnsNames,
                                                                                  const QStringList& ipAddresses) const
{
    Issued issued;
    if (!isValid())
        return issued;
    auto* caCertificate = static_cast<X509*>(certificate_);
    EVP_PKEY* key = newKey();
    if (!key)
        return issued;
    const QString commonName = dnsNames.isEmpty() ? ipAddresses.value(0) : dnsNames.first();
    X509* certificate = newCertificate(key, commonName);
    X509_set_issuer_name(certificate, X509_get_subject_name(caCertificate));
    QStringList altNames;
    for (const QString& dns : dnsNames)
        altNames << QStringLiteral("DNS:") + dns;
    for (const QString& ip : ipAddresses)
        altNames << QStringLiteral("IP:") + ip;
    bool ok = addExtension(certificate, caCertificate, NID_basic_constraints, "critical,CA:FALSE")
              && addExtension(certificate, caCertificate, NID_key_usage, "critical,digitalSignature")
              && addExtension(certificate, caCertificate, NID_ext_key_usage, "serverAuth")
              && addExtension(certificate, caCertificate, NID_authority_key_identifier, "keyid:always");
    if (ok && !altNames.isEmpty())
        ok = addExtension(certificate, caCertificate, NID_subject_alt_name, altNames.join(QLatin1Char(',')).toUtf8());
    // Releases the certificate and the new key in either case; the authority's own key is only
    // borrowed.
    return signAndRelease(certificate, key, static_cast<EVP_PKEY*>(key_), ok);
}

TestCertificateAuthority::Issued TestCertificateAuthority::issueLoginCertificate(quint64 serial,
                                                                                 const QString& subjectSerialNumber) const
{
    Issued issued;
    if (!isValid())
        return issued;
    auto* caCertificate = static_cast<X509*>(certificate_);
    EVP_PKEY* key = newKey();
    if (!key)
        return issued;
    X509* certificate = newCertificate(key, QStringLiteral("1"));
    // Replaces the random serial from newCertificate() with the caller's, which checkSignature()
    // can read back in full from the certificate.
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate), serial);
    const QByteArray serialText = subjectSerialNumber.toUtf8();
    // Appended to the subject after the organization and the common name. This is the subject's
    // serialNumber attribute, separate from the certificate's serial set above.
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "serialNumber", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(serialText.constData()), -1, -1, 0);
    X509_set_issuer_name(certificate, X509_get_subject_name(caCertificate));
    const bool ok = addExtension(certificate, caCertificate, NID_basic_constraints, "critical,CA:FALSE")
                    && addExtension(certificate, caCertificate, NID_key_usage, "critical,digitalSignature");
    return signAndRelease(certificate, key, static_cast<EVP_PKEY*>(key_), ok);
}

// Certifies the key of a PEM request. The private key stays with the requester, so only a
// certificate is returned; it is empty when the request cannot be read or its signature does not
// match its key.
QByteArray TestCertificateAuthority::issueFromRequest(const QByteArray& requestPem, quint64 serial,
                                                      const QString& commonName, int validDays,
                                                      long extraSeconds) const
{
    if (!isValid())
        return QByteArray();
    BIO* bio = BIO_new_mem_buf(requestPem.constData(), requestPem.size());
    X509_REQ* request = bio ? PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    EVP_PKEY* requestKey = request ? X509_REQ_get0_pubkey(request) : nullptr;
    // The request is signed with the key it carries, so this check shows that the requester holds
    // the private half. The key is borrowed from the request and must not be freed on its own.
    if (!requestKey || X509_REQ_verify(request, requestKey) != 1) {
        X509_REQ_free(request);
        return QByteArray();
    }
    auto* caCertificate = static_cast<X509*>(certificate_);
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate), serial);
    // An already expired certificate still began before it ended.
    const long notAfter = long(validDays) * 24 * 3600 + extraSeconds;
    // For 0 days and -7200 extra seconds the end is two hours ago and the start three hours ago
    // (-10800). For 1 day and no extra seconds the start is the usual hour ago.
    X509_gmtime_adj(X509_getm_notBefore(certificate), std::min(-3600L, notAfter - 3600));
    X509_gmtime_adj(X509_getm_notAfter(certificate), notAfter);
    X509_set_pubkey(certificate, requestKey);
    // Works on a copy, since the name still belongs to the request.
    X509_NAME* subject = X509_NAME_dup(X509_REQ_get_subject_name(request));
    if (!commonName.isEmpty()) {
        const QByteArray name = commonName.toUtf8();
        // A given common name takes the place of the request's first one, at the same position, so
        // the order of the other entries is kept. Without one in the request, at is -1 and the new
        // entry goes to the front.
        const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
        if (at >= 0)
            X509_NAME_ENTRY_free(X509_NAME_delete_entry(subject, at));
        X509_NAME_add_entry_by_NID(subject, NID_commonName, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(name.constData()), name.size(),
                                   at < 0 ? 0 : at, 0);
    }
    // The certificate takes its own copy, so the edited name is freed right after.
    X509_set_subject_name(certificate, subject);
    X509_NAME_free(subject);
    X509_set_issuer_name(certificate, X509_get_subject_name(caCertificate));
    // The allowed usage follows the key type: an RSA key may encipher keys, other types may sign.
    const QByteArray usage = EVP_PKEY_base_id(requestKey) == EVP_PKEY_RSA ? "critical,keyEncipherment"
                                                                          : "critical,digitalSignature";
    // The "hash" identifier comes from the key set above; subjectKeyId() reads it back. Signing
    // stands last in the chain, so it is reached when all extensions are in place.
    const bool ok = addExtension(certificate, caCertificate, NID_basic_constraints, "critical,CA:FALSE")
                    && addExtension(certificate, caCertificate, NID_key_usage, usage)
                    && addExtension(certificate, caCertificate, NID_subject_key_identifier, "hash")
                    && X509_sign(certificate, static_cast<EVP_PKEY*>(key_), EVP_sha256()) > 0;
    const QByteArray pem = ok ? certificateToPem(certificate) : QByteArray();
    X509_free(certificate);
    X509_REQ_free(request);
    return pem;
}

// Answers separately whether this authority issued the certificate and whether the certificate's
// key signed the data. One can hold without the other, so a caller that needs both has to test
// both. Validity dates are not looked at.
TestCertificateAuthority::SignatureCheck TestCertificateAuthority::checkSignature(const QByteArray& certificatePem,
                                                                                  const QByteArray& data,
                                                                                  const QByteArray& signature) const
{
    SignatureCheck check;
    BIO* bio = BIO_new_mem_buf(certificatePem.constData(), certificatePem.size());
    X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!certificate || !isValid()) {
        X509_free(certificate);
        return check;
    }
    // Both the signature by this authority's key and the issuer name have to match.
    check.issuedHere = X509_verify(certificate, static_cast<EVP_PKEY*>(key_)) == 1
                       && X509_NAME_cmp(X509_get_issuer_name(certificate),
                                        X509_get_subject_name(static_cast<X509*>(certificate_))) == 0;
    BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
    if (number) {
        unsigned char bytes[64] = {};
        const int size = BN_num_bytes(number);
        if (size <= int(sizeof bytes)) {
            BN_bn2bin(number, bytes);
            // Keeps the low 64 bits, highest byte first. A 16-byte serial is read from index 8 to
            // 15; for the bytes 01 02 03 the loop starts at 0 and yields 0x010203. A serial longer
            // than 64 bytes is not read at all.
            for (int i = qMax(0, size - 8); i < size; ++i)
                check.serial = (check.serial << 8) | bytes[i];
        }
        BN_free(number);
    }
    EVP_PKEY* publicKey = X509_get0_pubkey(certificate);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Accepts EC keys alone, with SHA-256 over the data and the signature in DER form. The chain
    // stops at the first failure, so the verification never runs on a missing or uninitialized
    // context.
    check.signatureValid = publicKey && context && EVP_PKEY_base_id(publicKey) == EVP_PKEY_EC
                           && EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, publicKey) == 1
                           && EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
                                               size_t(signature.size()),
                                               reinterpret_cast<const unsigned char*>(data.constData()),
                                               size_t(data.size()))
                                  == 1;
    // The public key is not freed here, as it belongs to the certificate.
    EVP_MD_CTX_free(context);
    X509_free(certificate);
    return check;
}

QByteArray TestCertificateAuthority::subjectKeyId(const QByteArray& certificatePem)
{
    BIO* bio = BIO_new_mem_buf(certificatePem.constData(), certificatePem.size());
    X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!certificate)
        return QByteArray();
    QByteArray id;
    // The identifier points into the certificate, so its bytes are copied before the certificate
    // is freed. A certificate without the extension gives an empty result, the same as an
    // unreadable one.
    if (const ASN1_OCTET_STRING* keyId = X509_get0_subject_key_id(certificate))
        id = QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(keyId)), ASN1_STRING_length(keyId));
    X509_free(certificate);
    return id;
}
