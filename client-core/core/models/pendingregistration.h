#pragma once

#include <QMetaType>
#include <QString>

// A registration the user has begun and not finished: which credential, and
// for how much longer its confirmation code holds.
struct PendingRegistration
{
    bool valid = false;
    int credentialType = 0;
    QString credential;
    qint64 codeValidMsecs = 0;
};

Q_DECLARE_METATYPE(PendingRegistration)
