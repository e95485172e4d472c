/*
 * Takes the first description entry of a certificate's subject as UTF-8 text, lower-cases it and
 * returns its SHA-256.
 */
#include "core/network/calls/callcertificates.h"

#include <QCryptographicHash>
#include <QString>

#include <openssl/objects.h>
#include <openssl/x509.h>

namespace CallCertificates {

QByteArray subjectLoginHash(X509* certificate)
{
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const int index = X509_NAME_get_index_by_NID(subject, NID_description, -1);
    if (index < 0)
        return QByteArray();
    // OpenSSL allocates the converted text, so it is freed here once QString has copied it; a
    // negative length leaves nothing to free.
    unsigned char* text = nullptr;
    const int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length < 0)
        return QByteArray();
    const QString login = QString::fromUtf8(reinterpret_cast<const char*>(text), length).toLower();
    OPENSSL_free(text);
    return QCryptographicHash::hash(login.toUtf8(), QCryptographicHash::Sha256);
}

}  // namespace CallCertificates
