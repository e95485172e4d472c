/*
 * Makes key pairs with signed certificate requests, converts keys, requests and certificates to
 * and from PEM, reads single fields out of certificates and verifies a certificate against given
 * anchors, all through OpenSSL. Both key kinds share one path: generate the key, build and sign
 * the request, then write both as PEM. Helpers that return Qt values copy the data out of
 * OpenSSL's buffers, so the results outlive the objects they came from. Failures show as status
 * codes, empty arrays, null pointers, zeros or invalid dates, not as exceptions.
 */
#include "core/utils/certificateutils.h"

#include "core/utils/coreconstants.h"

#include <QLoggingCategory>

#include <cctype>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

Q_LOGGING_CATEGORY(lcCertificateUtils, CoreApi::LogCategory::kOtherUt)

namespace certificateutils {

// Deleters for unique_ptr, so that early returns release OpenSSL objects. They differ in depth:
// ExtensionsFree frees the stack together with its elements, while StackFree frees only the stack
// and leaves the certificates to their owners.
struct BioFree { void operator()(BIO* p) const { BIO_free(p); } };
struct PkeyCtxFree { void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); } };
struct NameFree { void operator()(X509_NAME* p) const { X509_NAME_free(p); } };
struct ExtensionsFree { void operator()(STACK_OF(X509_EXTENSION)* p) const { sk_X509_EXTENSION_pop_free(p, X509_EXTENSION_free); } };
struct StoreFree { void operator()(X509_STORE* p) const { X509_STORE_free(p); } };
struct StoreCtxFree { void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); } };
struct StackFree { void operator()(STACK_OF(X509)* p) const { sk_X509_free(p); } };

using BioPtr = std::unique_ptr<BIO, BioFree>;

// The pointer leads into the BIO's own memory, so the bytes are copied before the caller frees the
// BIO.
QByteArray bioContents(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? QByteArray(data, static_cast<int>(length)) : QByteArray();
}

// The BIO reads straight from the array without copying it: bytes must outlive the returned
// pointer and must not be changed meanwhile.
BioPtr readBio(const QByteArray& bytes)
{
    return BioPtr(BIO_new_mem_buf(bytes.constData(), bytes.size()));
}

// Once pushed, the extension belongs to the stack; if the push fails it is still ours and is freed
// here.
bool addExtension(STACK_OF(X509_EXTENSION)* extensions, int nid, const char* value)
{
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, nullptr, nid, value);
    if (!extension)
        return false;
    if (sk_X509_EXTENSION_push(extensions, extension) <= 0) {
        X509_EXTENSION_free(extension);
        return false;
    }
    return true;
}

// The request for a made key: subject commonName "1", serialNumber, description;
// basicConstraints cA false and keyUsage digitalSignature; SHA-256. A request
// that fails on the way is freed rather than handed out unsigned.
int buildRequest(EVP_PKEY* key, const QString& description, const QByteArray& idText, X509_REQ** request)
{
    // Until the end the request belongs to this function, and *request is set only after signing.
    // The key stays with the caller on success and on failure.
    X509_REQ* made = X509_REQ_new();
    if (!made)
        return CertificateUtils::CsrRequestFailed;
    auto fail = [&](int status) {
        X509_REQ_free(made);
        return status;
    };
    // Version 0 is the encoded form of version 1, the one PKCS #10 defines.
    if (X509_REQ_set_version(made, 0) != 1 || X509_REQ_set_pubkey(made, key) != 1)
        return fail(CertificateUtils::CsrPublicKeyFailed);

    // Setting the subject copies the name into the request, so this one is freed here in any case.
    std::unique_ptr<X509_NAME, NameFree> subject(X509_NAME_new());
    const QByteArray descriptionUtf8 = description.toUtf8();
    static const unsigned char kCommonName[] = "1";
    // Position -1 with set 0 appends each entry as a component of its own, so the subject keeps
    // the order commonName, serialNumber, description.
    if (!subject
        || X509_NAME_add_entry_by_NID(subject.get(), NID_commonName, MBSTRING_ASC, kCommonName, 1, -1, 0) != 1
        || X509_NAME_add_entry_by_NID(subject.get(), NID_serialNumber, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(idText.constData()), idText.size(), -1, 0)
            != 1
        || X509_NAME_add_entry_by_NID(subject.get(), NID_description, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(descriptionUtf8.constData()),
                                      descriptionUtf8.size(), -1, 0)
            != 1
        || X509_REQ_set_subject_name(made, subject.get()) != 1)
        return fail(CertificateUtils::CsrSubjectFailed);

    std::unique_ptr<STACK_OF(X509_EXTENSION), ExtensionsFree> extensions(sk_X509_EXTENSION_new_null());
    // Extensions have to be added before signing, because the signature covers them. X509_REQ_sign
    // returns the signature's length rather than 1, hence the different comparison.
    if (!extensions || !addExtension(extensions.get(), NID_basic_constraints, "CA:FALSE")
        || !addExtension(extensions.get(), NID_key_usage, "digitalSignature")
        || X509_REQ_add_extensions(made, extensions.get()) != 1 || X509_REQ_sign(made, key, EVP_sha256()) <= 0)
        return fail(CertificateUtils::CsrSigningFailed);
    *request = made;
    return CertificateUtils::CsrOk;
}

// Takes over both objects and frees them. Either may be null after a failed generation: its PEM is
// then empty, and freeing null does nothing.
void writePems(EVP_PKEY* key, X509_REQ* request, QByteArray& privateKeyPem, QByteArray& requestPem)
{
    privateKeyPem = CertificateUtils::privateKeyToPem(key);
    requestPem = CertificateUtils::csrToPem(request);
    EVP_PKEY_free(key);
    X509_REQ_free(request);
}

// Two decimal digits at `at`, or -1.
int twoDigits(const QByteArray& text, int at)
{
    // The cast matters: isdigit is undefined for negative values, which a plain char above 127 can
    // have.
    if (at + 1 >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))
        || !std::isdigit(static_cast<unsigned char>(text[at + 1])))
        return -1;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Callers pass twoDigits results unchecked, so a -1 from a bad field ends here as an invalid date.
// Values out of range, such as month 13 or second 60, are refused by QDate and QTime.
QDateTime utcDateTime(int year, int month, int day, int hour, int minute, int second)
{
    if (month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return {};
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

// Four-digit years: "20500102030405Z" has the minimum of 15 characters, gives century 20 and year
// 50, and so 2 January 2050, 03:04:05 UTC.
QDateTime generalizedTime(const QByteArray& text)
{
    if (text.size() < 15)
        return {};
    const int century = twoDigits(text, 0);
    const int year = twoDigits(text, 2);
    if (century < 0 || year < 0)
        return {};
    return utcDateTime(century * 100 + year, twoDigits(text, 4), twoDigits(text, 6), twoDigits(text, 8),
                       twoDigits(text, 10), twoDigits(text, 12));
}

// Two-digit years. The shortest form is "YYMMDDHHMMZ" with 11 characters, the longest accepted one
// is "YYMMDDHHMMSS+hhmm" with 17.
QDateTime utcTime(const QByteArray& text)
{
    if (text.size() < 11 || text.size() > 17)
        return {};
    const int shortYear = twoDigits(text, 0);
    if (shortYear < 0)
        return {};
    int at = 10;
    int second = 0;
    // Seconds are optional: when a zone mark stands at position 10, twoDigits gives -1 and second
    // stays 0.
    if (twoDigits(text, at) >= 0) {
        second = twoDigits(text, at);
        at += 2;
    }
    // A fraction is stepped over and does not enter the result.
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            ++at;
    }
    // The century turns at 50: 49 becomes 2049 and 50 becomes 1950.
    QDateTime result = utcDateTime(shortYear < 50 ? 2000 + shortYear : 1900 + shortYear, twoDigits(text, 2),
                                   twoDigits(text, 4), twoDigits(text, 6), twoDigits(text, 8), second);
    // The zone is required. Testing the position here also keeps the next access inside the text.
    if (!result.isValid() || at >= text.size())
        return {};
    const char zone = text[at];
    if (zone == 'Z')
        return at + 1 == text.size() ? result : QDateTime();
    if (zone != '+' && zone != '-')
        return {};
    // For "240101120000+0200" the zone stands at 12 and 12 + 5 is the full length of 17; the
    // result is 10:00 UTC. Anything after the offset makes the time invalid.
    const int offsetHours = twoDigits(text, at + 1);
    const int offsetMinutes = twoDigits(text, at + 3);
    if (offsetHours < 0 || offsetMinutes < 0 || at + 5 != text.size())
        return {};
    // The local time is UTC plus the offset after "+": undo it.
    const qint64 offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60;
    return result.addSecs(zone == '+' ? -offsetSeconds : offsetSeconds);
}

// Gives the first subject entry of this kind as UTF-8, whatever string type the certificate uses.
// A null certificate, a missing entry and a failed conversion all give an empty array.
QByteArray subjectEntryText(const X509* certificate, int nid)
{
    if (!certificate)
        return {};
    const X509_NAME* subject = X509_get_subject_name(certificate);
    // Starting from -1 searches from the first entry on; a negative result means there is none.
    const int index = X509_NAME_get_index_by_NID(subject, nid, -1);
    if (index < 0)
        return {};
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length < 0)
        return {};
    QByteArray text(reinterpret_cast<const char*>(utf8), length);
    // ASN1_STRING_to_UTF8 allocated this buffer. The name and its entry belong to the certificate
    // and are not freed.
    OPENSSL_free(utf8);
    return text;
}

}  // namespace certificateutils

namespace CertificateUtils {

// The id goes into the subject in hexadecimal without padding, 255 as "ff", which is how
// subjectSerialNumber reads it back. The status is not passed on: a key failure leaves both PEMs
// empty, while a request failure leaves only the request empty.
void generateEcCsr(quint64 id, const QString& description, QByteArray& privateKeyPem, QByteArray& requestPem)
{
    EVP_PKEY* key = nullptr;
    X509_REQ* request = nullptr;
    makeEcCsr(description, QByteArray::number(id, 16), 0, &key, &request);
    certificateutils::writePems(key, request, privateKeyPem, requestPem);
}

void generateRsaCsr(quint64 id, const QString& description, QByteArray& privateKeyPem, QByteArray& requestPem)
{
    EVP_PKEY* key = nullptr;
    X509_REQ* request = nullptr;
    makeRsaCsr(description, QByteArray::number(id, 16), 0, &key, &request);
    certificateutils::writePems(key, request, privateKeyPem, requestPem);
}

// Both outputs are cleared first, so they can be tested after any status once the pointers
// themselves are valid. A non-null *key is the caller's to free even when building the request
// failed. A curveId of 0 selects prime256v1.
int makeEcCsr(const QString& description, const QByteArray& idText, int curveId, EVP_PKEY** key, X509_REQ** request)
{
    if (!key || !request)
        return CsrKeyFailed;
    *key = nullptr;
    *request = nullptr;
    const char* curveName = OBJ_nid2sn(curveId == 0 ? NID_X9_62_prime256v1 : curveId);
    if (!curveName)
        return CsrKeyFailed;
    std::unique_ptr<EVP_PKEY_CTX, certificateutils::PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    // Plain arrays, because the parameter constructors take a non-const char pointer.
    char encoding[] = OSSL_PKEY_EC_ENCODING_GROUP;
    char format[] = OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED;
    // The named-group encoding makes the key refer to its curve by identifier instead of spelling
    // out the curve's parameters. A size of 0 lets OpenSSL measure each string.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(curveName), 0),
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_EC_ENCODING, encoding, 0),
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, format, 0),
        OSSL_PARAM_construct_end(),
    };
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_params(ctx.get(), params) != 1
        || EVP_PKEY_generate(ctx.get(), key) != 1) {
        // Freeing null is harmless; clearing the pointer afterwards keeps the caller from freeing
        // a dead key.
        EVP_PKEY_free(*key);
        *key = nullptr;
        return CsrKeyFailed;
    }
    return certificateutils::buildRequest(*key, description, idText, request);
}

// Follows the same ownership rules as makeEcCsr. A keyBits of 0 selects 2048.
int makeRsaCsr(const QString& description, const QByteArray& idText, int keyBits, EVP_PKEY** key,
               X509_REQ** request)
{
    if (!key || !request)
        return CsrKeyFailed;
    *key = nullptr;
    *request = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, certificateutils::PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), keyBits == 0 ? 2048 : keyBits) != 1
        || EVP_PKEY_generate(ctx.get(), key) != 1) {
        EVP_PKEY_free(*key);
        *key = nullptr;
        return CsrKeyFailed;
    }
    return certificateutils::buildRequest(*key, description, idText, request);
}

// Writes PKCS #8 without a cipher or password, so the returned text holds the key unencrypted.
QByteArray privateKeyToPem(EVP_PKEY* key)
{
    if (!key)
        return {};
    certificateutils::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return certificateutils::bioContents(bio.get());
}

QByteArray csrToPem(X509_REQ* request)
{
    if (!request)
        return {};
    certificateutils::BioPtr bio(BIO_new(BIO_s_mem()));
    // The _NEW variant writes "NEW CERTIFICATE REQUEST" in the PEM header and footer, where the
    // plain one writes "CERTIFICATE REQUEST".
    if (!bio || PEM_write_bio_X509_REQ_NEW(bio.get(), request) != 1)
        return {};
    return certificateutils::bioContents(bio.get());
}

// The block's content is just the DER identifier of prime256v1. It does not follow a curveId given
// to makeEcCsr.
QByteArray ecParametersPem()
{
    unsigned char* der = nullptr;
    // With a null der, OpenSSL allocates the output; it is freed below whether or not the PEM was
    // written.
    const int length = i2d_ASN1_OBJECT(OBJ_nid2obj(NID_X9_62_prime256v1), &der);
    if (length <= 0)
        return {};
    certificateutils::BioPtr bio(BIO_new(BIO_s_mem()));
    const bool written = bio && PEM_write_bio(bio.get(), "EC PARAMETERS", "", der, length) > 0;
    OPENSSL_free(der);
    return written ? certificateutils::bioContents(bio.get()) : QByteArray();
}

// Takes the first certificate in the text and skips any lines before its header, unlike
// readPemCertificate.
X509Ptr x509FromPem(const QByteArray& pem)
{
    if (pem.isEmpty())
        return {};
    certificateutils::BioPtr bio = certificateutils::readBio(pem);
    X509* certificate = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!certificate)
        return {};
    return X509Ptr(certificate, X509_free);
}

// Stricter than x509FromPem: the text must start with the certificate header itself. On success
// the caller owns *certificate and frees it with X509_free.
bool readPemCertificate(const QByteArray& pem, X509** certificate)
{
    if (!certificate)
        return false;
    *certificate = nullptr;
    if (!pem.startsWith("-----BEGIN CERTIFICATE-----"))
        return false;
    certificateutils::BioPtr bio = certificateutils::readBio(pem);
    *certificate = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    return *certificate != nullptr;
}

// The bytes are big-endian: 01 02 gives 258. Serials may be longer than 64 bits, and then only the
// last 8 bytes count, so different long serials can give the same number.
quint64 certificateSerialNumber(const X509* certificate)
{
    if (!certificate)
        return 0;
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
    const unsigned char* bytes = ASN1_STRING_get0_data(serial);
    const int length = ASN1_STRING_length(serial);
    quint64 value = 0;
    for (int i = length > 8 ? length - 8 : 0; i < length; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Reads the serialNumber entry of the subject, not the certificate's own serial. A missing entry,
// text that is not hexadecimal and a number beyond 64 bits all give 0.
quint64 subjectSerialNumber(const X509* certificate)
{
    const QByteArray text = certificateutils::subjectEntryText(certificate, NID_serialNumber);
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 16);
    return ok ? value : 0;
}

QByteArray subjectCommonName(const X509* certificate)
{
    return certificateutils::subjectEntryText(certificate, NID_commonName);
}

// Gives the raw bytes of the identifier, not a hexadecimal text; empty when the certificate has no
// such extension.
QByteArray subjectKeyId(const X509* certificate)
{
    if (!certificate)
        return {};
    // Reading the extension caches it inside the certificate, under the
    // certificate's own lock; the certificate does not change.
    const ASN1_OCTET_STRING* keyId = X509_get0_subject_key_id(const_cast<X509*>(certificate));
    if (!keyId)
        return {};
    return QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(keyId)), ASN1_STRING_length(keyId));
}

QDateTime certificateNotBefore(const X509* certificate)
{
    return certificate ? asn1TimeToDateTime(X509_get0_notBefore(certificate)) : QDateTime();
}

QDateTime certificateNotAfter(const X509* certificate)
{
    return certificate ? asn1TimeToDateTime(X509_get0_notAfter(certificate)) : QDateTime();
}

QDateTime asn1TimeToDateTime(const ASN1_TIME* time)
{
    if (!time)
        return {};
    // Built with an explicit length, so the parsers can check their positions against the size.
    const QByteArray text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)), ASN1_STRING_length(time));
    switch (ASN1_STRING_type(time)) {
    case V_ASN1_GENERALIZEDTIME:
        return certificateutils::generalizedTime(text);
    case V_ASN1_UTCTIME:
        return certificateutils::utcTime(text);
    default:
        qCWarning(lcCertificateUtils) << "unsupported date format detected";
        return {};
    }
}

}  // namespace CertificateUtils

// Returns X509_V_OK only for a verified certificate, otherwise an OpenSSL verification error code.
// Certificates in chain can only help to build the path; the path has to end at one from trusted.
int validateCertificate(X509* certificate, const QList<X509*>& trusted, const QList<X509*>& chain)
{
    if (!certificate)
        return X509_V_ERR_UNSPECIFIED;
    // The stacks borrow the certificates without taking references. The context is declared last
    // and so destroyed first, while the stacks and the store it points to still exist.
    std::unique_ptr<STACK_OF(X509), certificateutils::StackFree> trustedStack(sk_X509_new_null());
    std::unique_ptr<STACK_OF(X509), certificateutils::StackFree> chainStack(sk_X509_new_null());
    std::unique_ptr<X509_STORE, certificateutils::StoreFree> store(X509_STORE_new());
    std::unique_ptr<X509_STORE_CTX, certificateutils::StoreCtxFree> ctx(X509_STORE_CTX_new());
    if (!trustedStack || !chainStack || !store || !ctx)
        return X509_V_ERR_OUT_OF_MEM;
    for (X509* item : trusted) {
        if (item)
            sk_X509_push(trustedStack.get(), item);
    }
    for (X509* item : chain) {
        if (item)
            sk_X509_push(chainStack.get(), item);
    }
    if (X509_STORE_CTX_init(ctx.get(), store.get(), certificate, chainStack.get()) != 1)
        return X509_V_ERR_UNSPECIFIED;
    // Has to follow the init call, which resets the context. The store stays empty: anchors come
    // from this stack alone, and the context does not take ownership of it.
    X509_STORE_CTX_set0_trusted_stack(ctx.get(), trustedStack.get());
    if (X509_verify_cert(ctx.get()) == 1)
        return X509_V_OK;
    const int error = X509_STORE_CTX_get_error(ctx.get());
    qCDebug(lcCertificateUtils) << "validateCertificate" << X509_STORE_CTX_get_error_depth(ctx.get())
                                << "certificate in chain caused an error: " << X509_verify_cert_error_string(error);
    // An internal failure leaves no error set; it must not read as verified.
    return error == X509_V_OK ? X509_V_ERR_UNSPECIFIED : error;
}
