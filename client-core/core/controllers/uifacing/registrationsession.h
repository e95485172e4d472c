#pragma once

#include <QMetaType>
#include <QString>

namespace CoreApi {

// A registration or repeat authorisation in progress.
struct RegistrationSession
{
    // 0 login, 1 phone number, 2 e-mail address.
    int credentialType = 0;
    QString credential;
    // Until the verification code expires; 0 once it has.
    qint64 codeValidMsecs = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::RegistrationSession)
