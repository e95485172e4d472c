#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace CoreApi {

// A credential as the interfaces and the contacts storage take it.
struct Credential
{
    // 0 user name, 1 phone number, 2 e-mail address, 3 unknown.
    int type = 0;
    // The text as entered.
    QString original;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::Credential)
Q_DECLARE_METATYPE(QList<CoreApi::Credential>)
