#pragma once

#include <QMetaType>
#include <QString>

// A new two-factor secret and the URI an authenticator application reads.
// Neither is stored nor logged.
struct TwoFAKeyData
{
    QString secretKey;
    QString uri;
};

Q_DECLARE_METATYPE(TwoFAKeyData)
