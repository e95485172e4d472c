#pragma once

#include "core/storages/_keypair.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

// The own account as stored; all fields at their defaults when there is none.
struct _Account
{
    qint64 id = 0;
    qint64 contactId = 0;
    quint64 deviceHash = 0;
    QString deviceName;
    QByteArray deviceUniqueHash;
    // Same length, same reqId at the same position, New first.
    QList<_KeyPair> loginKeyPairs;
    QList<_KeyPair> encKeyPairs;
    // 0 login name, 1 phone number, 2 e-mail address, 3 unknown.
    quint32 credentialType = 3;
    QString credential;
    quint8 testMark = 0;
};

Q_DECLARE_METATYPE(_Account)
