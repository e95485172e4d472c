#pragma once

#include <QByteArrayList>
#include <QMetaType>
#include <QtGlobal>

// The certificates the server issued for a certificate request, in the order
// of the result: a value the client does not use, then the encryption and the
// login certificates (PEM). The sign-in takes the first of each list.
struct CertMakeResultParams
{
    qint64 value = 0;
    QByteArrayList encryptionCertificates;
    QByteArrayList loginCertificates;
};

Q_DECLARE_METATYPE(CertMakeResultParams)
