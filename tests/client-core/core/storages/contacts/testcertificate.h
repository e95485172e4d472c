#pragma once

#include "support/testcertificates.h"

#include <QByteArray>

// The DER encoding of a self-signed P-256 certificate with the given serial
// number.
inline QByteArray makeTestCertificateDer(long serial)
{
    TestCertificates::CertificateFields fields;
    fields.commonName = "contact";
    fields.serial = serial;
    const TestCertificates::KeyPtr key = TestCertificates::makeEcKey();
    const TestCertificates::CertPtr certificate = TestCertificates::makeCertificate(key.get(), fields);
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    QByteArray bytes(reinterpret_cast<const char*>(der), length > 0 ? length : 0);
    OPENSSL_free(der);
    return bytes;
}
