/*
 * Reduces the two serial numbers of an X.509 certificate to 64-bit values and parses such a
 * certificate from PEM. The serial readers borrow OpenSSL's inner pointers and free just the
 * copies they had made. A result of 0 can mean failure as well as a real zero.
 */
#include "core/network/certificateutils.h"

#include <QString>

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

quint64 CertificateUtils::certificateSerialNumber(const X509* certificate)
{
    if (!certificate)
        return 0;
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
    BIGNUM* number = serial ? ASN1_INTEGER_to_BN(serial, nullptr) : nullptr;
    if (!number)
        return 0;
    const int size = BN_num_bytes(number);
    QByteArray bytes(size, '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(number);
    quint64 value = 0;
    // Starts at the low 8 bytes: a 10-byte serial begins at index 2. The quint8 cast keeps bytes
    // from 0x80 up from sign-extending over the value.
    for (int i = qMax(0, size - 8); i < size; ++i)
        value = (value << 8) | quint8(bytes.at(i));
    return value;
}

quint64 CertificateUtils::subjectSerialNumber(const X509* certificate)
{
    if (!certificate)
        return 0;
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const int index = subject ? X509_NAME_get_index_by_NID(subject, NID_serialNumber, -1) : -1;
    if (index < 0)
        return 0;
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    const int length = data ? ASN1_STRING_to_UTF8(&utf8, data) : -1;
    if (length < 0)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    bool ok = false;
    // "1F" gives 31; more than 64 bits of digits clears ok and yields 0.
    const quint64 value = text.toULongLong(&ok, 16);
    return ok ? value : 0;
}

X509* CertificateUtils::certificateFromPem(const QByteArray& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    if (!bio)
        return nullptr;
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return certificate;
}
