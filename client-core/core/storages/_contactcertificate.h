#pragma once

#include <QByteArray>
#include <QMetaType>

#include <memory>

#include <openssl/x509.h>

// One row of ContactCertificates with its certificate parsed. The handle is
// shared by the copies of the record and freed with the last of them.
struct _ContactCertificate
{
    qint64 id = 0;
    // DER encoding.
    QByteArray certificate;
    qint64 serialNumber = 0;
    bool confirmed = false;
    std::shared_ptr<X509> x509;
};

Q_DECLARE_METATYPE(_ContactCertificate)
