#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>

// What the two login packets carry, gathered by the connection.
struct FrontLoginFields
{
    qint32 clientBuild = 0;
    quint8 clientKind = 0;
    quint8 clientOs = 2;
    QByteArray deviceName;
    quint8 clientByte1 = 0x58;
    quint8 clientByte2 = 0x58;
    QByteArray loginHash;
    qint64 deviceHash = 0;
    QByteArray deviceUniqueHash;
    QByteArray clientInfo;
    QByteArray passwordProof;
    qint64 clientSettingsHash = 0;
    QByteArray languageCode;
    QByteArray twoFACode;
    qint64 loginCertId = 0;
    QByteArray signature;
    QHostAddress localAddress;
    // Ready-built request packets that travel inside the certificate login.
    QList<QByteArray> embeddedRequests;
};
