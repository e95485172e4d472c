#pragma once

#include <QByteArray>
#include <QtGlobal>

typedef struct x509_st X509;

// Fields by which the system identifies device certificates.
class CertificateUtils
{
public:
    // The serial number as a big-endian integer, of which the last 8 bytes
    // form the result; 0 for an empty serial or no certificate.
    static quint64 certificateSerialNumber(const X509* certificate);
    // The subject's serialNumber attribute read as hexadecimal; 0 when there
    // is no certificate or attribute or the text is not hexadecimal.
    static quint64 subjectSerialNumber(const X509* certificate);
    // A PEM certificate, or null; the caller frees it with X509_free.
    static X509* certificateFromPem(const QByteArray& pem);
};
